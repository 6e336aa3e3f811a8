/*
 * Checks scene geometry and textures, copies them into GL objects and hands those out by id. A
 * mesh is checked, bounded, interleaved and uploaded once, and the result is kept even when its
 * data was refused; a texture goes through again when its version differs from the recorded one.
 * Uploads bind objects directly and raise a flag for whoever records GL bindings. Init must run
 * before the first texture lookup, since it reads the size limit and makes the fallback.
 */
#include "platform/gl/gl_resources.hpp"

#include <vector>

#include "platform/gl/gl_programs.hpp"

namespace platform::gl {
namespace {

constexpr int kFloatsPerVertex = 8;  // position, normal, uv

// Normals and uvs may be missing, but when present they need one entry per position; an index past
// the last position would read outside the vertex buffer. The limit on positions keeps the float
// count within an int: 268435455 * 8 is 2147483640, just under INT32_MAX.
bool IsConsistent(const Geometry& g) {
  const size_t n = g.positions.size();
  if (n == 0 || n > static_cast<size_t>(INT32_MAX / kFloatsPerVertex)) return false;
  if (!g.normals.empty() && g.normals.size() != n) return false;
  if (!g.uvs.empty() && g.uvs.size() != n) return false;
  if (g.indices.size() > static_cast<size_t>(INT32_MAX)) return false;
  for (uint32_t index : g.indices) {
    if (index >= n) return false;
  }
  return true;
}

std::vector<float> Interleave(const Geometry& g) {
  std::vector<float> vertices;
  vertices.reserve(g.positions.size() * kFloatsPerVertex);
  for (size_t i = 0; i < g.positions.size(); ++i) {
    const glm::vec3 p = g.positions[i];
    const glm::vec3 n = g.normals.empty() ? glm::vec3(0.0f, 0.0f, 1.0f) : g.normals[i];
    const glm::vec2 uv = g.uvs.empty() ? glm::vec2(0.0f) : g.uvs[i];
    vertices.insert(vertices.end(), {p.x, p.y, p.z, n.x, n.y, n.z, uv.x, uv.y});
  }
  return vertices;
}

void LocalBounds(const Geometry& g, GpuMesh& mesh) {
  // front() needs at least one position, which IsConsistent has established by now. Starting from
  // a real point keeps the origin out of the box of a mesh that lies away from it.
  mesh.boundsMin = mesh.boundsMax = g.positions.front();
  for (const glm::vec3& p : g.positions) {
    mesh.boundsMin = glm::min(mesh.boundsMin, p);
    mesh.boundsMax = glm::max(mesh.boundsMax, p);
  }
}

// Position starts at byte 0, normal at 12 and uv at 24, with 32 bytes from one vertex to the next.
// The vertex array and its GL_ARRAY_BUFFER must already be bound, because glVertexAttribPointer
// stores the buffer bound at that moment.
void SetVertexLayout() {
  constexpr GLsizei stride = kFloatsPerVertex * sizeof(float);
  glEnableVertexAttribArray(kPositionSlot);
  glVertexAttribPointer(kPositionSlot, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
  glEnableVertexAttribArray(kNormalSlot);
  glVertexAttribPointer(kNormalSlot, 3, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(3 * sizeof(float)));
  glEnableVertexAttribArray(kUvSlot);
  glVertexAttribPointer(kUvSlot, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(6 * sizeof(float)));
}

GpuMesh UploadMesh(const Geometry& g) {
  GpuMesh mesh;
  mesh.mode = g.primitive == Geometry::Primitive::Lines ? GL_LINES : GL_TRIANGLES;
  if (!IsConsistent(g)) return mesh;
  LocalBounds(g, mesh);
  const std::vector<float> vertices = Interleave(g);

  glGenVertexArrays(1, &mesh.vao);
  glBindVertexArray(mesh.vao);
  glGenBuffers(1, &mesh.vertexBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, mesh.vertexBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
               vertices.data(), GL_STATIC_DRAW);
  SetVertexLayout();
  mesh.indexed = !g.indices.empty();
  if (mesh.indexed) {
    glGenBuffers(1, &mesh.indexBuffer);
    // The bound vertex array stores this binding, so it must be made before the unbind below;
    // drawing then needs the vertex array alone.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mesh.indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(g.indices.size() * sizeof(uint32_t)), g.indices.data(),
                 GL_STATIC_DRAW);
  }
  glBindVertexArray(0);
  mesh.count = static_cast<GLsizei>(mesh.indexed ? g.indices.size() : g.positions.size());
  mesh.valid = true;
  return mesh;
}

GLint FilterOf(Texture::Filter filter) {
  switch (filter) {
    case Texture::Filter::Nearest:
      return GL_NEAREST;
    case Texture::Filter::Linear:
      return GL_LINEAR;
    case Texture::Filter::LinearMipmapLinear:
      return GL_LINEAR_MIPMAP_LINEAR;
  }
  return GL_LINEAR;
}

GLint WrapOf(Texture::Wrap wrap) {
  switch (wrap) {
    case Texture::Wrap::Repeat:
      return GL_REPEAT;
    case Texture::Wrap::ClampToEdge:
      return GL_CLAMP_TO_EDGE;
    case Texture::Wrap::MirroredRepeat:
      return GL_MIRRORED_REPEAT;
  }
  return GL_REPEAT;
}

bool HasUsablePixels(const Texture& t, GLint maxSize) {
  if (t.width <= 0 || t.height <= 0 || t.width > maxSize || t.height > maxSize) return false;
  // The factors are widened before multiplying so that a large image cannot overflow an int; a 2 x
  // 3 image needs exactly 24 bytes.
  return t.rgba.size() == static_cast<size_t>(t.width) * static_cast<size_t>(t.height) * 4;
}

// Sends the pixels, reusing the storage when the size is unchanged. Rows go up in the order
// they are stored, so texture coordinate v = 0 is the image's top row, as glTF expects.
void SendPixels(const Texture& t, GpuTexture& gpu) {
  if (gpu.id == 0) glGenTextures(1, &gpu.id);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, gpu.id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // A new entry has size 0 x 0, which no usable image has, so the first upload allocates storage.
  if (gpu.width == t.width && gpu.height == t.height) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, t.width, t.height, GL_RGBA, GL_UNSIGNED_BYTE,
                    t.rgba.data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t.width, t.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 t.rgba.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, FilterOf(t.minFilter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER,
                  t.magFilter == Texture::Filter::Nearest ? GL_NEAREST : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, WrapOf(t.wrapS));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, WrapOf(t.wrapT));
  // Only level 0 was sent, so the smaller levels are rebuilt after each upload or they would keep
  // showing the old pixels.
  if (t.minFilter == Texture::Filter::LinearMipmapLinear) glGenerateMipmap(GL_TEXTURE_2D);
  gpu.width = t.width;
  gpu.height = t.height;
}

}  // namespace

void ResourceCache::Init() {
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
  const uint8_t white[4] = {255, 255, 255, 255};
  glGenTextures(1, &white_);
  glBindTexture(GL_TEXTURE_2D, white_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
  // GL's default minifying filter expects mipmaps, and with level 0 alone the texture would count
  // as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
}

void ResourceCache::Release() {
  for (auto& [id, mesh] : meshes_) {
    glDeleteBuffers(1, &mesh.vertexBuffer);
    glDeleteBuffers(1, &mesh.indexBuffer);
    glDeleteVertexArrays(1, &mesh.vao);
  }
  for (auto& [id, texture] : textures_) glDeleteTextures(1, &texture.id);
  glDeleteTextures(1, &white_);
  meshes_.clear();
  textures_.clear();
  white_ = 0;
}

const GpuMesh& ResourceCache::Mesh(const std::shared_ptr<Geometry>& geometry) {
  auto found = meshes_.find(geometry->id);
  if (found != meshes_.end()) return found->second;
  GpuMesh mesh = UploadMesh(*geometry);
  bindingsChanged_ = true;
  // A weak reference lets SweepExpired see when the geometry has gone without keeping it alive.
  mesh.source = geometry;
  return meshes_.emplace(geometry->id, mesh).first->second;
}

const GpuTexture& ResourceCache::Upload(const std::shared_ptr<Texture>& texture) {
  auto [entry, isNew] = textures_.try_emplace(texture->id);
  GpuTexture& gpu = entry->second;
  // A new entry's version is 0, which a texture may carry too, so isNew is what forces its first
  // upload.
  if (!isNew && gpu.version == texture->version) return gpu;
  gpu.source = texture;
  // Recorded even when the pixels turn out unusable, so the texture is not examined again until
  // its version changes.
  gpu.version = texture->version;
  gpu.valid = HasUsablePixels(*texture, maxTextureSize_);
  if (gpu.valid) {
    SendPixels(*texture, gpu);
    bindingsChanged_ = true;
  }
  return gpu;
}

GLuint ResourceCache::TextureName(const std::shared_ptr<Texture>& texture) {
  if (!texture) return white_;
  const GpuTexture& gpu = Upload(texture);
  return gpu.valid ? gpu.id : white_;
}

void ResourceCache::SweepExpired() {
  for (auto it = meshes_.begin(); it != meshes_.end();) {
    if (!it->second.source.expired()) {
      ++it;
      continue;
    }
    glDeleteBuffers(1, &it->second.vertexBuffer);
    glDeleteBuffers(1, &it->second.indexBuffer);
    glDeleteVertexArrays(1, &it->second.vao);
    // erase returns the next entry, so the loop must not advance the iterator as well.
    it = meshes_.erase(it);
  }
  for (auto it = textures_.begin(); it != textures_.end();) {
    if (!it->second.source.expired()) {
      ++it;
      continue;
    }
    glDeleteTextures(1, &it->second.id);
    it = textures_.erase(it);
  }
}

}  // namespace platform::gl
