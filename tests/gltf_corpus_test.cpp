// The loader against glTF files nobody on the team wrote (tests/data/gltf/corpus): each either
// loads or gives an error, never a crash, and matches the outcome its INDEX.tsv row expects.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/gltf/gltf_loader.hpp"
#include "presentation/models.hpp"

namespace {

const std::filesystem::path kCorpus = std::filesystem::path(COILRUN_TEST_DATA) / "gltf" / "corpus";

// One INDEX.tsv row, by column name.
using Row = std::map<std::string, std::string>;

std::vector<Row> ReadIndex(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> columns;
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::stringstream cellStream(line);
    for (std::string cell; std::getline(cellStream, cell, '\t');) cells.push_back(cell);
    if (columns.empty()) {
      columns = cells;
      continue;
    }
    Row row;
    for (size_t i = 0; i < columns.size() && i < cells.size(); ++i) row[columns[i]] = cells[i];
    rows.push_back(row);
  }
  return rows;
}

struct Outcome {
  std::string stage;  // "loads", "gltf-error" or "scene-error"
  std::string error;
  std::string tintError;
};

// What LoadModel would do with the file, without stopping the program.
Outcome Load(const std::filesystem::path& path) {
  Outcome out;
  const platform::GltfDocumentPtr doc = platform::ParseGltfFile(path.string(), out.error);
  if (!doc) return {"gltf-error", out.error, {}};
  const int scene = platform::DefaultSceneIndex(*doc);
  const platform::NodePtr root = platform::BuildGltfScene(*doc, scene < 0 ? 0 : scene, out.error);
  if (!root) return {"scene-error", out.error, {}};
  return {"loads", {}, coilrun::TintableShapeError(*root)};
}

// Where this game's loading rules decide differently from the index, and why.
const std::map<std::string, std::string> kOverrides = {
    {"base/data/root/named_objects.gltf",
     "gltf-error: buffer 0 has no uri, material 0 no pbrMetallicRoughness"},
    {"base/data/root/unused_objects.gltf",
     "gltf-error: buffer 0 has no uri, material 0 no pbrMetallicRoughness"},
};

TEST(GltfCorpus, EveryFileLoadsOrGivesTheExpectedError) {
  for (const char* set : {"gltf-invalid", "gltf-valid"}) {
    const std::vector<Row> rows = ReadIndex(kCorpus / set / "INDEX.tsv");
    ASSERT_FALSE(rows.empty()) << set;
    for (const Row& row : rows) {
      const std::string& file = row.at("file");
      SCOPED_TRACE(std::string(set) + "/" + file);
      const Outcome out = Load(kCorpus / set / file);
      EXPECT_EQ(out.stage == "loads", out.error.empty()) << out.error;

      std::string expect = row.at("expect");
      if (const auto it = kOverrides.find(file); it != kOverrides.end()) {
        expect = it->second.substr(0, it->second.find(':'));
      }
      if (expect == "glb") expect = "gltf-error";  // only the JSON form is read
      if (expect == "loads" || expect == "gltf-error") {
        EXPECT_EQ(out.stage, expect) << out.error;
      } else if (expect == "scene-error") {
        EXPECT_NE(out.stage, "loads");
        if (out.stage == "scene-error" && row.at("scene_name") == "-") {
          EXPECT_EQ(out.error, "invalid scene index");
        }
      }
      const std::string& tint = row.at("tint");
      if (out.stage == "loads" && tint != "-") {
        EXPECT_EQ(out.tintError.empty(), tint.starts_with("yes")) << tint << " / " << out.tintError;
      }
    }
  }
}

}  // namespace
