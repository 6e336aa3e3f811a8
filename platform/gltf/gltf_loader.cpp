// Parsing: a look at the raw JSON first (nesting depth, image byte ranges, which material keys
// exist), then tinygltf with our own file access and image decoding. tinygltf reads images out of
// buffers while it parses, before we could check their ranges, so those are checked beforehand.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/base/utf8_path.hpp"
#include "platform/gltf/gltf_document.hpp"
#include "platform/image/rgba_image.hpp"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr uintmax_t kMaxFileBytes = 64u << 20;    // any one file: the .gltf, a .bin, an image
constexpr uintmax_t kMaxTotalBytes = 256u << 20;  // all files one document reads
constexpr int kMaxJsonDepth = 64;                 // tinygltf walks extras recursively
constexpr int kMaxImageSide = 8192;
constexpr uint64_t kMaxImagePixels = 16u << 20;  // one image
constexpr uint64_t kMaxTotalPixels = 64u << 20;  // all images of one document

// Where a document's relative URIs lead, and what reading them has cost so far.
struct UriSource {
  fs::path folder;                   // the model file's folder, as named (disk documents)
  const GltfFiles* files = nullptr;  // in-memory documents
  uintmax_t bytesRead = 0;
  uint64_t pixelsDecoded = 0;
  std::string refusal;  // the first refused URI; reported as the parse error
};

// --- URIs ----------------------------------------------------------------------------------

// Empty when uri is a plain relative path that stays below its folder, else why it is refused.
std::string UriRefusal(std::string_view uri) {
  if (uri.empty()) return "an empty URI";
  if (uri.find('\0') != std::string_view::npos) return "a URI with a NUL character";
  if (uri.starts_with("data:")) return "a data URI with an unsupported media type or encoding";
  const size_t segmentEnd = uri.find_first_of("/\\?#");
  if (uri.substr(0, segmentEnd).find(':') != std::string_view::npos) {
    return "a URI with a scheme (only relative paths and data: URIs are read)";
  }
  if (uri.front() == '/' || uri.front() == '\\') return "an absolute path";
  size_t start = 0;
  while (start <= uri.size()) {
    const size_t end = std::min(uri.find_first_of("/\\", start), uri.size());
    if (uri.substr(start, end - start) == "..") return "a path with a \"..\" segment";
    start = end + 1;
  }
  return {};
}

// tinygltf tries the URI as given and again prefixed with "./"; both mean the same file.
std::string_view StripDotSlash(std::string_view path) {
  while (path.starts_with("./")) path.remove_prefix(2);
  return path;
}

void Refuse(UriSource& source, std::string_view uri, const std::string& why) {
  if (source.refusal.empty()) source.refusal = "refused " + why + ": \"" + std::string(uri) + "\"";
}

// The file on disk that uri names, or an empty path when it does not exist. Confinement is a
// matter of the URI's text, already checked: a symbolic link inside the folder was put there by
// whoever installed the files, so where it leads is followed, not judged.
fs::path ResolveOnDisk(const UriSource& source, std::string_view uri) {
  std::error_code ec;
  const fs::path path = source.folder / platform::PathFromUtf8(uri);
  return fs::is_regular_file(path, ec) ? path : fs::path();
}

bool CheckUri(UriSource& source, std::string_view uri) {
  const std::string why = UriRefusal(uri);
  if (why.empty()) return true;
  Refuse(source, uri, why);
  return false;
}

bool ReadDiskFile(const fs::path& path, uintmax_t budget, std::vector<unsigned char>& out,
                  std::string& error) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(path, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  if (size > std::min(kMaxFileBytes, budget)) {
    error = "file of " + std::to_string(size) + " bytes is larger than a model may read";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  out.resize(static_cast<size_t>(size));
  if (!in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size))) {
    error = "read error";
    return false;
  }
  return true;
}

// --- tinygltf's file callbacks -------------------------------------------------------------

bool FileExistsCallback(const std::string& path, void* user) {
  auto& source = *static_cast<UriSource*>(user);
  const std::string_view uri = StripDotSlash(path);
  if (!CheckUri(source, uri)) return false;
  if (source.files != nullptr) return source.files->contains(uri);
  return !ResolveOnDisk(source, uri).empty();
}

std::string ExpandFilePathCallback(const std::string& path, void*) {
  return path;
}

bool ReadWholeFileCallback(std::vector<unsigned char>* out, std::string* err,
                           const std::string& path, void* user) {
  auto& source = *static_cast<UriSource*>(user);
  const std::string_view uri = StripDotSlash(path);
  if (!CheckUri(source, uri)) return false;
  const uintmax_t budget = kMaxTotalBytes - source.bytesRead;
  if (source.files != nullptr) {
    const auto it = source.files->find(uri);
    if (it == source.files->end()) return false;
    if (it->second.size() > std::min(kMaxFileBytes, budget)) {
      *err = "file is larger than a model may read";
      return false;
    }
    out->assign(it->second.begin(), it->second.end());
  } else {
    const fs::path real = ResolveOnDisk(source, uri);
    if (real.empty() || !ReadDiskFile(real, budget, *out, *err)) return false;
  }
  source.bytesRead += out->size();
  return true;
}

bool WriteWholeFileCallback(std::string* err, const std::string&, const std::vector<unsigned char>&,
                            void*) {
  *err = "writing is not supported";
  return false;
}

// --- images --------------------------------------------------------------------------------

// stb_image copies an empty first IDAT chunk of a PNG from a null pointer: harmless, but
// undefined behaviour that the sanitizers stop on. Such chunks hold nothing, so out they go.
// False when there is none to drop; a malformed chunk list is left for stb_image to refuse.
bool DropEmptyPngData(const unsigned char* bytes, size_t size, std::vector<unsigned char>& out) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size < 8 || std::memcmp(bytes, kSignature, 8) != 0) return false;
  out.assign(bytes, bytes + 8);
  bool dropped = false;
  size_t pos = 8;
  while (size - pos >= 12) {
    const size_t length = size_t(bytes[pos]) << 24 | size_t(bytes[pos + 1]) << 16 |
                          size_t(bytes[pos + 2]) << 8 | size_t(bytes[pos + 3]);
    if (length > size - pos - 12) break;
    const bool emptyData = length == 0 && std::memcmp(bytes + pos + 4, "IDAT", 4) == 0;
    if (!emptyData) out.insert(out.end(), bytes + pos, bytes + pos + 12 + length);
    dropped |= emptyData;
    pos += 12 + length;
  }
  out.insert(out.end(), bytes + pos, bytes + size);
  return dropped;
}

// tinygltf's image callback: PNG or JPEG into RGBA8, refusing sizes a game model has no use for.
bool DecodeImageCallback(tinygltf::Image* image, const int index, std::string* err, std::string*,
                         int, int, const unsigned char* bytes, int size, void* user) {
  std::vector<unsigned char> cleaned;
  if (size > 0 && DropEmptyPngData(bytes, size_t(size), cleaned)) {
    bytes = cleaned.data();
    size = int(cleaned.size());
  }
  auto& source = *static_cast<UriSource*>(user);
  const std::string what = "image " + std::to_string(index);
  const std::span<const unsigned char> data(bytes, size > 0 ? size_t(size) : 0);
  const std::optional<ImageSize> header = ReadImageSize(data);
  if (!header) {
    *err += what + " is not a PNG or JPEG image that can be read\n";
    return false;
  }
  const uint64_t pixels = uint64_t(header->width) * uint64_t(header->height);
  if (header->width > kMaxImageSide || header->height > kMaxImageSide || pixels > kMaxImagePixels ||
      source.pixelsDecoded + pixels > kMaxTotalPixels) {
    *err += what + " is " + std::to_string(header->width) + " x " + std::to_string(header->height) +
            " pixels, more than a model may use\n";
    return false;
  }
  DecodedImage decoded = DecodeImage(data);
  if (!decoded.image) {
    *err += what + " cannot be decoded: " + decoded.error + "\n";
    return false;
  }
  source.pixelsDecoded += pixels;
  image->width = decoded.image->width;
  image->height = decoded.image->height;
  image->component = 4;
  image->bits = 8;
  image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
  image->image = std::move(decoded.image->rgba);
  return true;
}

// --- the raw JSON --------------------------------------------------------------------------

// Stops a parse as soon as nesting passes the limit, before anything deep is built.
struct DepthLimit : nlohmann::json_sax<Json> {
  int depth = 0;
  bool tooDeep = false;
  std::string syntaxError;

  bool Enter() {
    tooDeep = ++depth > kMaxJsonDepth;
    return !tooDeep;
  }
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return Enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return --depth, true; }
  bool start_array(std::size_t) override { return Enter(); }
  bool end_array() override { return --depth, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    syntaxError = e.what();
    return false;
  }
};

// A JSON integer that tinygltf would read as the same int and that indexes an array of size.
bool IsIndex(const Json& value, size_t size) {
  if (!value.is_number_unsigned()) return false;
  const uint64_t i = value.get<uint64_t>();
  return i <= uint64_t(INT_MAX) && i < size;
}

bool IsUnsigned(const Json& object, const char* key, uint64_t fallback, uint64_t& out) {
  const auto it = object.find(key);
  if (it == object.end()) {
    out = fallback;
    return true;
  }
  if (!it->is_number_unsigned()) return false;
  out = it->get<uint64_t>();
  return true;
}

const Json& ArrayOf(const Json& root, const char* key) {
  static const Json empty = Json::array();
  const auto it = root.find(key);
  return it != root.end() && it->is_array() ? *it : empty;
}

// Images kept in buffers must lie inside them: tinygltf reads them without looking.
std::string CheckImageRanges(const Json& root) {
  const Json& images = ArrayOf(root, "images");
  const Json& views = ArrayOf(root, "bufferViews");
  const Json& buffers = ArrayOf(root, "buffers");
  for (size_t i = 0; i < images.size(); ++i) {
    const Json& image = images[i];
    if (!image.is_object() || !image.contains("bufferView") || image.contains("uri")) continue;
    const std::string what = "image " + std::to_string(i) + ": ";
    if (!IsIndex(image["bufferView"], views.size()))
      return what + "bufferView is not a valid index";
    const Json& view = views[image["bufferView"].get<size_t>()];
    if (!view.is_object() || !view.contains("buffer") || !IsIndex(view["buffer"], buffers.size())) {
      return what + "its bufferView has no valid buffer";
    }
    const Json& buffer = buffers[view["buffer"].get<size_t>()];
    uint64_t offset = 0, length = 0, bufferLength = 0;
    if (!IsUnsigned(view, "byteOffset", 0, offset) || !view.contains("byteLength") ||
        !IsUnsigned(view, "byteLength", 0, length) || !buffer.is_object() ||
        !buffer.contains("byteLength") || !IsUnsigned(buffer, "byteLength", 0, bufferLength)) {
      return what + "its bufferView or buffer has no valid byteOffset / byteLength";
    }
    if (offset > bufferLength || length > bufferLength - offset) {
      return what + "its bufferView runs past the end of its buffer";
    }
  }
  return {};
}

// The bytes tinygltf's base64 decoder makes of a payload: it stops at '=' or any stray character.
uint64_t Base64DecodedSize(std::string_view payload) {
  const auto isBase64 = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
  };
  const size_t n = std::find_if_not(payload.begin(), payload.end(), isBase64) - payload.begin();
  return n / 4 * 3 + (n % 4 == 0 ? 0 : n % 4 - 1);
}

// Every buffer of a .gltf file needs a URI, and an embedded one must hold exactly byteLength bytes.
std::string CheckBuffers(const Json& root) {
  const Json& buffers = ArrayOf(root, "buffers");
  for (size_t i = 0; i < buffers.size(); ++i) {
    const Json& buffer = buffers[i];
    const std::string what = "buffer " + std::to_string(i);
    if (!buffer.is_object() || !buffer.contains("uri") || !buffer["uri"].is_string()) {
      return what + " has no uri (a .gltf file keeps its data in files beside it or in data URIs)";
    }
    const std::string& uri = buffer["uri"].get_ref<const std::string&>();
    const size_t comma = uri.find(',');
    if (!uri.starts_with("data:") || comma == std::string::npos ||
        !std::string_view(uri).substr(0, comma).ends_with(";base64")) {
      continue;
    }
    uint64_t length = 0;
    if (!buffer.contains("byteLength") || !IsUnsigned(buffer, "byteLength", 0, length)) {
      return what + " has no valid byteLength";
    }
    const uint64_t held = Base64DecodedSize(std::string_view(uri).substr(comma + 1));
    if (held != length) {
      return what + " holds " + std::to_string(held) +
             " bytes in its data URI but its byteLength is " + std::to_string(length);
    }
  }
  return {};
}

std::vector<GltfMaterialFacts> MaterialFacts(const Json& root) {
  std::vector<GltfMaterialFacts> facts;
  for (const Json& material : ArrayOf(root, "materials")) {
    GltfMaterialFacts& f = facts.emplace_back();
    if (!material.is_object()) continue;
    const auto pbr = material.find("pbrMetallicRoughness");
    f.hasPbrBlock = pbr != material.end() && pbr->is_object();
    f.hasMetallicFactor =
        f.hasPbrBlock && pbr->contains("metallicFactor") && (*pbr)["metallicFactor"].is_number();
    f.hasEmissiveFactor =
        material.contains("emissiveFactor") && material["emissiveFactor"].is_array();
  }
  return facts;
}

// tinygltf's messages end in line breaks, may come several at once and may quote a whole data
// URI: one line for ours, each message cut short.
std::string OneLine(std::string_view text) {
  constexpr size_t kMaxMessage = 200;
  std::string line;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view message = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (message.empty()) continue;
    if (!line.empty()) line += "; ";
    line += message.substr(0, kMaxMessage);
    if (message.size() > kMaxMessage) line += "...";
  }
  return line;
}

// --- the parse -----------------------------------------------------------------------------

GltfDocumentPtr Parse(std::string_view text, UriSource& source, std::string& error) {
  if (text.starts_with("glTF")) {
    error = "binary glTF (.glb) is not supported; use the JSON form (.gltf)";
    return nullptr;
  }
  DepthLimit depth;
  Json::sax_parse(text, &depth);
  if (depth.tooDeep) {
    error = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    return nullptr;
  }
  if (!depth.syntaxError.empty()) {
    error = "invalid JSON: " + depth.syntaxError;
    return nullptr;
  }
  const Json root = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) {
    error = "the file is not a JSON object";
    return nullptr;
  }
  if (error = CheckBuffers(root); !error.empty()) return nullptr;
  if (error = CheckImageRanges(root); !error.empty()) return nullptr;

  GltfDocumentPtr doc(new GltfDocument);
  doc->materialFacts = MaterialFacts(root);
  tinygltf::TinyGLTF parser;
  parser.SetFsCallbacks({&FileExistsCallback, &ExpandFilePathCallback, &ReadWholeFileCallback,
                         &WriteWholeFileCallback, &source});
  parser.SetImageLoader(&DecodeImageCallback, &source);
  std::string err, warn;
  const bool ok = parser.LoadASCIIFromString(&doc->model, &err, &warn, text.data(),
                                             static_cast<unsigned>(text.size()), "");
  if (!source.refusal.empty()) {
    error = source.refusal;
    return nullptr;
  }
  if (!ok) {
    error = OneLine(err.empty() ? "the file is not valid glTF" : err);
    return nullptr;
  }
  for (size_t i = 0; i < doc->model.images.size(); ++i) {
    if (doc->model.images[i].image.empty()) {
      error = "image " + std::to_string(i) + " could not be read: " + OneLine(warn);
      return nullptr;
    }
  }
  if (doc->materialFacts.size() != doc->model.materials.size()) {
    error = "materials could not be read";
    return nullptr;
  }
  return doc;
}

}  // namespace

void GltfDocumentDeleter::operator()(GltfDocument* doc) const {
  delete doc;
}

GltfDocumentPtr ParseGltfFile(const std::string& path, std::string& error) {
  std::error_code ec;
  UriSource source;
  const fs::path file = platform::PathFromUtf8(path);
  source.folder = fs::absolute(file, ec).lexically_normal().parent_path();
  std::vector<unsigned char> text;
  std::string readError;
  if (ec || !ReadDiskFile(file, kMaxTotalBytes, text, readError)) {
    error = "cannot read " + path + ": " + (ec ? ec.message() : readError);
    return nullptr;
  }
  source.bytesRead = text.size();
  return Parse(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), source,
               error);
}

GltfDocumentPtr ParseGltfText(std::string_view text, const GltfFiles& files, std::string& error) {
  if (text.size() > kMaxFileBytes) {
    error = "the text is larger than a model may be";
    return nullptr;
  }
  UriSource source;
  source.files = &files;
  source.bytesRead = text.size();
  return Parse(text, source, error);
}

int DefaultSceneIndex(const GltfDocument& doc) {
  return doc.model.defaultScene;
}

}  // namespace platform
