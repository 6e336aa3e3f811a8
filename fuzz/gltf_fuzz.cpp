// Fuzz target: a glTF document and its buffers, all in memory, through parsing, scene building
// and the tint check. The input is the document's text, then a NUL byte, then the bytes that
// every relative URI named in the text resolves to. Any input either loads or gives an error.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gltf/gltf_loader.hpp"
#include "presentation/models.hpp"

namespace {

// Every string value that follows a "uri" key, found by a plain scan (the parser itself decides
// what the document means; this only decides which names get the payload).
std::vector<std::string> UrisIn(std::string_view text) {
  std::vector<std::string> uris;
  const std::string_view key = "\"uri\"";
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    const size_t open = text.find('"', at + key.size());
    if (open == std::string_view::npos) break;
    const size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) break;
    uris.emplace_back(text.substr(open + 1, close - open - 1));
  }
  return uris;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  const std::string_view text = input.substr(0, split);
  const std::string_view payload =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  platform::GltfFiles files;
  for (const std::string& uri : UrisIn(text)) {
    files[uri] = std::vector<uint8_t>(payload.begin(), payload.end());
  }
  std::string error;
  platform::GltfDocumentPtr doc = platform::ParseGltfText(text, files, error);
  if (!doc) return 0;
  const int defaultScene = platform::DefaultSceneIndex(*doc);
  platform::NodePtr root =
      platform::BuildGltfScene(*doc, defaultScene < 0 ? 0 : defaultScene, error);
  if (root && coilrun::TintableShapeError(*root).empty()) {
    platform::NodePtr copy = platform::CopyTree(*root);
    coilrun::CloneModelMaterial(*root, *copy);
    coilrun::SetModelColor(*copy, {1.0f, 0.5f, 0.25f});
  }
  return 0;
}
