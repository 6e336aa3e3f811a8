// Writes the three snake models (head, body, tail) as glTF under <assets>/mesh/snake/. Each is a
// loft: rings of ellipses along +Z, the direction the snake moves, one tile (1/15 unit) long so
// that the game's scale of 15 fills a tile. Vertex data is rounded to a fixed grid so the bytes
// written are the same on every machine; a test compares them with the committed files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

constexpr float kPi = 3.14159265f;
constexpr float kFileScale = 1.0f / 15.0f;  // shapes are drawn in tiles, stored in file units

// --- shapes --------------------------------------------------------------------------------

// A loft ring at parameter t: its centre and half-extents across (x) and up (y), in tiles.
struct Ring {
  glm::vec3 centre;
  float halfWidth;
  float halfHeight;
};
using Profile = std::function<Ring(float t)>;

struct Primitive {
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> normals;
  std::vector<uint16_t> indices;
};

glm::vec3 RingPoint(const Ring& r, float angle) {
  return r.centre + glm::vec3(r.halfWidth * std::cos(angle), r.halfHeight * std::sin(angle), 0.0f);
}

// Outward normal from the surface's two tangents: around the ring, then along the loft.
glm::vec3 LoftNormal(const Profile& profile, float t, float angle) {
  const float dt = 1e-3f, da = 1e-3f;
  const glm::vec3 around = RingPoint(profile(t), angle + da) - RingPoint(profile(t), angle - da);
  const glm::vec3 along = RingPoint(profile(std::min(t + dt, 1.0f)), angle) -
                          RingPoint(profile(std::max(t - dt, 0.0f)), angle);
  return glm::normalize(glm::cross(around, along));
}

// Rings from t0 to t1 (cosine-spaced, so ends get more rings); a ring of zero size is a pole,
// closed by a fan. Triangles wind counter-clockwise seen from outside.
Primitive Loft(const Profile& profile, float t0, float t1, int rings, int sides) {
  Primitive out;
  std::vector<std::vector<uint16_t>> ringIndices;
  for (int i = 0; i <= rings; ++i) {
    const float spaced = t0 + (t1 - t0) * 0.5f * (1.0f - std::cos(kPi * float(i) / float(rings)));
    const float t = i == 0 ? t0 : i == rings ? t1 : spaced;
    const Ring ring = profile(t);
    std::vector<uint16_t>& ids = ringIndices.emplace_back();
    if (ring.halfWidth <= 0.0f) {
      const float axis = i == 0 ? -1.0f : 1.0f;  // a pole faces back at the start, ahead at the end
      ids.assign(size_t(sides + 1), uint16_t(out.positions.size()));
      out.positions.push_back(ring.centre);
      out.normals.emplace_back(0.0f, 0.0f, axis);
      continue;
    }
    for (int j = 0; j <= sides; ++j) {
      const float angle = 2.0f * kPi * float(j % sides) / float(sides);
      if (j == sides) {
        ids.push_back(ids.front());
        break;
      }
      ids.push_back(uint16_t(out.positions.size()));
      out.positions.push_back(RingPoint(ring, angle));
      out.normals.push_back(LoftNormal(profile, t, angle));
    }
  }
  for (int i = 0; i < rings; ++i) {
    for (int j = 0; j < sides; ++j) {
      const uint16_t a = ringIndices[i][j], b = ringIndices[i][j + 1];
      const uint16_t c = ringIndices[i + 1][j + 1], d = ringIndices[i + 1][j];
      if (a != b) out.indices.insert(out.indices.end(), {a, b, c});
      if (c != d) out.indices.insert(out.indices.end(), {a, c, d});
    }
  }
  return out;
}

// 1 in the middle, closing to 0 at both ends with a rounded (superellipse) shoulder.
float RoundedEnds(float t, float exponent) {
  const float u = std::abs(2.0f * t - 1.0f);
  return std::pow(std::max(0.0f, 1.0f - std::pow(u, exponent)), 1.0f / exponent);
}

Profile Sphere(glm::vec3 centre, float radius) {
  return [centre, radius](float t) {
    const float a = kPi * t;
    const float r = t <= 0.0f || t >= 1.0f ? 0.0f : radius * std::sin(a);
    return Ring{centre + glm::vec3(0, 0, -radius * std::cos(a)), r, r};
  };
}

// Head: flat and broad behind the eyes, narrowing to a rounded snout at +Z.
Ring HeadRing(float t) {
  const float narrowing = 1.0f - 0.38f * glm::smoothstep(0.3f, 1.0f, t);
  const float halfWidth = 0.40f * RoundedEnds(t, 2.6f) * narrowing;
  return {{0.0f, -0.02f * t, t - 0.5f}, halfWidth, 0.62f * halfWidth};
}

Ring BodyRing(float t) {
  const float halfWidth = 0.36f * RoundedEnds(t, 2.5f);
  return {{0.0f, 0.0f, t - 0.5f}, halfWidth, 0.8f * halfWidth};
}

// Tail: rounded where it meets the body at +Z, tapering to a point at -Z.
Ring TailRing(float t) {
  const float front = std::clamp((t - 0.7f) / 0.3f, 0.0f, 1.0f);
  const float shoulder = std::pow(std::max(0.0f, 1.0f - std::pow(front, 2.5f)), 0.4f);
  const float halfWidth = t <= 0.0f ? 0.0f : 0.36f * shoulder * std::pow(t, 0.75f);
  return {{0.0f, 0.0f, t - 0.5f}, halfWidth, 0.8f * halfWidth};
}

Primitive Merge(Primitive a, const Primitive& b) {
  const auto base = uint16_t(a.positions.size());
  a.positions.insert(a.positions.end(), b.positions.begin(), b.positions.end());
  a.normals.insert(a.normals.end(), b.normals.begin(), b.normals.end());
  for (uint16_t i : b.indices) a.indices.push_back(uint16_t(base + i));
  return a;
}

// Eye whites and pupils on the upper sides of the head, mirrored across X.
std::pair<Primitive, Primitive> Eyes() {
  const float t = 0.62f;
  const Ring ring = HeadRing(t);
  Primitive whites, pupils;
  for (float side : {-1.0f, 1.0f}) {
    const glm::vec3 eye(side * 0.62f * ring.halfWidth, ring.centre.y + 0.62f * ring.halfHeight,
                        ring.centre.z);
    const glm::vec3 look = glm::normalize(glm::vec3(side * 0.55f, 0.75f, 0.45f));
    whites = Merge(whites, Loft(Sphere(eye, 0.085f), 0.0f, 1.0f, 6, 8));
    pupils = Merge(pupils, Loft(Sphere(eye + 0.058f * look, 0.048f), 0.0f, 1.0f, 4, 8));
  }
  return {whites, pupils};
}

// --- glTF ----------------------------------------------------------------------------------

// Multiples of 2^-bits: identical bytes whatever the last bit of the maths library's results.
float Snap(float v, int bits) {
  return std::ldexp(std::round(std::ldexp(v, bits)), -bits);
}

struct Material {
  const char* name;
  glm::dvec3 color;  // doubles, so the file shows the decimals written here
  double roughness;
};

// Accumulates buffer bytes and the accessors, views and meshes that describe them.
class GltfWriter {
 public:
  void AddPrimitives(const char* meshName, const std::vector<Primitive>& primitives,
                     const std::vector<Material>& materials) {
    Json prims = Json::array();
    for (size_t p = 0; p < primitives.size(); ++p) {
      const int material = AddMaterial(materials[p]);
      const Primitive& in = primitives[p];
      std::vector<glm::vec3> positions, normals;
      for (const glm::vec3& v : in.positions) positions.push_back(Snapped(v * kFileScale, 20));
      for (const glm::vec3& n : in.normals) normals.push_back(Snapped(n, 16));
      Json attributes;
      attributes["POSITION"] = AddVec3(positions, true);
      attributes["NORMAL"] = AddVec3(normals, false);
      Json prim;
      prim["attributes"] = attributes;
      prim["indices"] = AddIndices(in.indices);
      prim["material"] = material;
      prim["mode"] = 4;
      prims.push_back(prim);
    }
    Json mesh;
    mesh["name"] = meshName;
    mesh["primitives"] = prims;
    meshes_.push_back(mesh);
  }

  // The document, its buffer given by uri (empty: embed the bytes as a data URI).
  Json Document(const char* sceneName, Json nodes, const std::string& uri) const {
    Json doc;
    doc["asset"] = {{"version", "2.0"}, {"generator", "Coilrun make_models"}};
    doc["scene"] = 0;
    doc["scenes"] = Json::array({{{"name", sceneName}, {"nodes", {0}}}});
    doc["nodes"] = std::move(nodes);
    doc["meshes"] = meshes_;
    doc["materials"] = materials_;
    doc["accessors"] = accessors_;
    doc["bufferViews"] = views_;
    const std::string bufferUri =
        uri.empty() ? "data:application/octet-stream;base64," + Base64(bytes_) : uri;
    doc["buffers"] = Json::array({{{"byteLength", bytes_.size()}, {"uri", bufferUri}}});
    return doc;
  }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  static glm::vec3 Snapped(glm::vec3 v, int bits) {
    return {Snap(v.x, bits), Snap(v.y, bits), Snap(v.z, bits)};
  }

  int AddMaterial(const Material& m) {
    Json pbr;
    pbr["baseColorFactor"] = {m.color.r, m.color.g, m.color.b, 1.0};
    pbr["metallicFactor"] = 0.0;
    pbr["roughnessFactor"] = m.roughness;
    Json material;
    material["name"] = m.name;
    material["pbrMetallicRoughness"] = pbr;
    materials_.push_back(material);
    return int(materials_.size()) - 1;
  }

  int AddView(const void* data, size_t size, int target) {
    const size_t offset = bytes_.size();
    bytes_.resize(offset + size);
    std::memcpy(bytes_.data() + offset, data, size);
    bytes_.resize((bytes_.size() + 3) / 4 * 4, 0);  // keep every view 4-byte aligned
    views_.push_back(
        {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}, {"target", target}});
    return int(views_.size()) - 1;
  }

  int AddVec3(const std::vector<glm::vec3>& values, bool withBounds) {
    Json accessor;
    accessor["bufferView"] = AddView(values.data(), values.size() * sizeof(glm::vec3), 34962);
    accessor["componentType"] = 5126;
    accessor["count"] = values.size();
    accessor["type"] = "VEC3";
    if (withBounds) {
      glm::vec3 lo = values.front(), hi = values.front();
      for (const glm::vec3& v : values) lo = glm::min(lo, v), hi = glm::max(hi, v);
      accessor["min"] = {lo.x, lo.y, lo.z};
      accessor["max"] = {hi.x, hi.y, hi.z};
    }
    accessors_.push_back(accessor);
    return int(accessors_.size()) - 1;
  }

  int AddIndices(const std::vector<uint16_t>& indices) {
    Json accessor;
    accessor["bufferView"] = AddView(indices.data(), indices.size() * sizeof(uint16_t), 34963);
    accessor["componentType"] = 5123;
    accessor["count"] = indices.size();
    accessor["type"] = "SCALAR";
    accessors_.push_back(accessor);
    return int(accessors_.size()) - 1;
  }

  static std::string Base64(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
      const uint32_t n = uint32_t(bytes[i]) << 16 |
                         (i + 1 < bytes.size() ? uint32_t(bytes[i + 1]) << 8 : 0) |
                         (i + 2 < bytes.size() ? uint32_t(bytes[i + 2]) : 0);
      out += kDigits[n >> 18 & 63];
      out += kDigits[n >> 12 & 63];
      out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
      out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
  }

  Json meshes_ = Json::array(), materials_ = Json::array(), accessors_ = Json::array(),
       views_ = Json::array();
  std::vector<uint8_t> bytes_;
};

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), std::streamsize(size));
  if (!out) std::fprintf(stderr, "make_models: cannot write %s\n", path.c_str());
  return bool(out);
}

bool WriteGltf(const std::filesystem::path& path, const Json& doc) {
  const std::string text = doc.dump(2) + "\n";
  return WriteFile(path, text.data(), text.size());
}

// --- the three models ----------------------------------------------------------------------

// Never tinted: several primitives with their own colours, its buffer in head.bin beside it.
bool WriteHead(const std::filesystem::path& folder) {
  auto [whites, pupils] = Eyes();
  GltfWriter writer;
  writer.AddPrimitives("Head", {Loft(HeadRing, 0.0f, 1.0f, 14, 16), whites, pupils},
                       {{"HeadSkin", {0.42, 0.68, 0.15}, 0.45},
                        {"EyeWhite", {0.95, 0.95, 0.88}, 0.25},
                        {"Pupil", {0.02, 0.02, 0.02}, 0.15}});
  const Json nodes = Json::array({{{"name", "Head"}, {"mesh", 0}}});
  return WriteFile(folder / "head.bin", writer.Bytes().data(), writer.Bytes().size()) &&
         WriteGltf(folder / "head.gltf", writer.Document("SnakeHead", nodes, "head.bin"));
}

// Tintable, first layout: a root node without a mesh over a node with a one-primitive mesh.
bool WriteBody(const std::filesystem::path& folder) {
  GltfWriter writer;
  writer.AddPrimitives("Body", {Loft(BodyRing, 0.0f, 1.0f, 14, 16)},
                       {{"BodySkin", glm::dvec3(1.0), 0.45}});
  const Json nodes =
      Json::array({{{"name", "Body"}, {"children", {1}}}, {{"name", "BodySegment"}, {"mesh", 0}}});
  return WriteGltf(folder / "body.gltf", writer.Document("SnakeBody", nodes, ""));
}

// Tintable, second layout: a root node whose mesh has two primitives, the tinted one first.
bool WriteTail(const std::filesystem::path& folder) {
  GltfWriter writer;
  writer.AddPrimitives("Tail",
                       {Loft(TailRing, 0.25f, 1.0f, 12, 16), Loft(TailRing, 0.0f, 0.25f, 4, 16)},
                       {{"TailSkin", glm::dvec3(1.0), 0.45}, {"TailTip", {0.80, 0.62, 0.18}, 0.5}});
  const Json nodes = Json::array({{{"name", "Tail"}, {"mesh", 0}}});
  return WriteGltf(folder / "tail.gltf", writer.Document("SnakeTail", nodes, ""));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_models <assets-dir>\n");
    return 2;
  }
  const std::filesystem::path folder = std::filesystem::path(argv[1]) / "mesh" / "snake";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "make_models: cannot create %s: %s\n", folder.c_str(),
                 ec.message().c_str());
    return 1;
  }
  return WriteHead(folder) && WriteBody(folder) && WriteTail(folder) ? 0 : 1;
}
