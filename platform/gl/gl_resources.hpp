// GPU copies of the scene's geometry and textures, made the first time the renderer meets them
// and keyed by their never-reused ids. Geometry is taken as fixed once drawn; a texture is sent
// again when its version changes. Entries whose scene object has gone are swept now and then.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include <glm/glm.hpp>

#include "platform/gl/gl_api.hpp"
#include "platform/scene/scene.hpp"

namespace platform::gl {

struct GpuMesh {
  GLuint vao = 0;
  GLuint vertexBuffer = 0;
  GLuint indexBuffer = 0;
  GLenum mode = GL_TRIANGLES;
  GLsizei count = 0;  // indices, or vertices when not indexed
  bool indexed = false;
  bool valid = false;         // false: the geometry's data is inconsistent and it is never drawn
  glm::vec3 boundsMin{0.0f};  // local bounds, from the uploaded positions
  glm::vec3 boundsMax{0.0f};
  std::weak_ptr<const Geometry> source;
};

struct GpuTexture {
  GLuint id = 0;
  uint64_t version = 0;  // the version last sent
  int width = 0;
  int height = 0;
  bool valid = false;  // false: no pixels (yet); the caller draws with its fallback
  std::weak_ptr<const Texture> source;
};

class ResourceCache {
 public:
  // Needs a current context; makes the 1x1 white texture that stands in for missing ones.
  void Init();
  // Deletes every GL object; needs the context still current.
  void Release();

  const GpuMesh& Mesh(const std::shared_ptr<Geometry>& geometry);
  // The texture's GL name, uploaded or updated as needed; the white texture when there are no
  // usable pixels (or no texture at all).
  GLuint TextureName(const std::shared_ptr<Texture>& texture);
  // The texture's GPU copy, uploaded or updated as needed.
  const GpuTexture& Upload(const std::shared_ptr<Texture>& texture);

  // Frees the GPU copies of geometry and textures that no longer exist.
  void SweepExpired();

  // True once after an upload changed the bound vertex array, active unit or texture, so that
  // the renderer's record of bindings must be forgotten.
  bool TakeBindingsChanged() {
    const bool changed = bindingsChanged_;
    bindingsChanged_ = false;
    return changed;
  }

 private:
  std::unordered_map<uint64_t, GpuMesh> meshes_;
  std::unordered_map<uint64_t, GpuTexture> textures_;
  GLuint white_ = 0;
  GLint maxTextureSize_ = 0;
  bool bindingsChanged_ = false;
};

}  // namespace platform::gl
