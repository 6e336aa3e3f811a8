// A scene-less playfield for the playfield tests: hand-built models of the tintable shape, a tile
// field, the snake list, keys, and the PlayingStep wired to callbacks that record what play asks
// for (sounds, status texts, printed lines).
#pragma once

#include <initializer_list>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/state_machine.hpp"
#include "input/keyboard_state.hpp"
#include "platform/base/diag.hpp"
#include "platform/scene/scene.hpp"
#include "playfield/food_placement.hpp"
#include "playfield/movement_tweens.hpp"
#include "playfield/playing_step.hpp"
#include "playfield/snake_body.hpp"
#include "playfield/tile_field.hpp"

namespace glm {
inline void PrintTo(const vec3& v, std::ostream* os) {
  *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
}  // namespace glm

namespace coilrun {

inline void PrintTo(const TileIndex& t, std::ostream* os) {
  *os << "(" << t.ix << ", " << t.iy << ")";
}

namespace testing_rig {

// Group -> Group -> Mesh with one metallic-roughness material: the shape the model colouring
// works on.
inline platform::NodePtr MakeTintableModel(const std::string& name) {
  auto root = platform::MakeNode(platform::NodeKind::Group, name);
  auto inner = platform::MakeNode(platform::NodeKind::Group, name + "_node");
  auto material = std::make_shared<platform::Material>();
  material->kind = platform::Material::Kind::MetallicRoughness;
  auto mesh = platform::MakeMesh(platform::MakeSphereGeometry(0.4f, 4, 4), material);
  mesh->materials[0] = material;
  platform::AddChild(*inner, mesh);
  platform::AddChild(*root, inner);
  return root;
}

inline platform::Material& ModelMaterial(const platform::Node& model) {
  return *model.children.at(0)->children.at(0)->materials.at(0);
}

inline glm::vec3 ModelColor(const platform::Node& model) {
  return glm::vec3(ModelMaterial(model).baseColorFactor);
}

inline glm::vec3 Centre(TileIndex t, float y = 0.5f) {
  return {static_cast<float>(t.ix) - 7.5f, y, static_cast<float>(t.iy) - 3.5f};
}

inline TileIndex TileOf(const platform::Node& node) {
  return WorldToTile(node.position.x, node.position.z);
}

struct PlacedSegment {
  TileIndex tile;
  int64_t direction;
};

class PlayfieldRig {
 public:
  platform::NodePtr head = MakeTintableModel("snake_head");
  platform::NodePtr body = MakeTintableModel("snake_body");
  platform::NodePtr tail = MakeTintableModel("snake_tail");
  platform::NodePtr container = platform::MakeNode(platform::NodeKind::Group, "container");
  platform::NodePtr food = platform::MakeNode(platform::NodeKind::Group, "food_mesh");
  TileField field{};
  SnakeList snake;
  KeyboardState keys;
  float stepTimer = 0.0f;
  int64_t bufferDirection = -1;
  BodyColors colors = MakeBodyColors();
  int64_t colorAlternate = 0;
  SnakeGrowth growth{snake, *body, *container, colors, colorAlternate};
  std::vector<ESound> sounds;
  std::vector<std::string> statusTexts;
  std::ostringstream printed;
  FSM fsm;
  PlayingStep step{field,
                   snake,
                   *food,
                   keys,
                   stepTimer,
                   bufferDirection,
                   [this] { insertBodySegment(growth); },
                   [this] { spawnNewFood(*food, field); },
                   [this](ESound sound) { sounds.push_back(sound); },
                   [this](std::string_view text) { statusTexts.emplace_back(text); }};

  // A new game as the placement pause leaves it: head (8, 4), body (7, 4), tail (6, 4), all
  // heading right, food on (12, 1).
  PlayfieldRig() {
    platform::SetDiagnosticStream(&printed);
    DropAllTweens();
    gameSession = NewGame();
    fsm.state = fsm.prevState = GState_Playing;
    PlaceSnake({{{8, 4}, 1}, {{7, 4}, 1}, {{6, 4}, 1}});
    PutFood({12, 1});
    ModelMaterial(*body).baseColorFactor = glm::vec4(colors[0], 1.0f);  // gold, as at start-up
  }
  ~PlayfieldRig() {
    platform::SetDiagnosticStream(nullptr);
    DropAllTweens();
  }
  PlayfieldRig(const PlayfieldRig&) = delete;
  PlayfieldRig& operator=(const PlayfieldRig&) = delete;

  // Head first; each segment's direction is the one it moves at its next step (the head's: the
  // one it moved last). Rebuilds the list and the field's snake marks.
  void PlaceSnake(std::initializer_list<PlacedSegment> segments) {
    snake.clear();
    ClearTileField(field);
    size_t i = 0;
    for (const PlacedSegment& s : segments) {
      const bool last = i + 1 == segments.size();
      platform::NodePtr model = i == 0 ? head : last ? tail : i == 1 ? body : MakeBodyCopy();
      platform::SetPosition(*model, Centre(s.tile));
      snake.push_back({i == 0 ? 0 : last ? 2 : 1, model, s.direction, false});
      SetTileInField(model->position.x, model->position.z, TileSnake, field);
      ++i;
    }
  }

  // Moves the food, and its mark in the field, to another tile.
  void PutFood(TileIndex t) {
    if (!isTileOutside(food->position.x, food->position.z) &&
        getTileInField(food->position.x, food->position.z, field) == TileFood) {
      SetTileInField(food->position.x, food->position.z, TileBlank, field);
    }
    platform::SetPosition(*food, Centre(t));
    SetTileInField(food->position.x, food->position.z, TileFood, field);
  }

  // One frame of play: the update, then the keyboard bookkeeping of the frame's end.
  void Frame(float dt = 1.0f / 60.0f) {
    PlayingUpdate(step, fsm, dt);
    EndFrameKeys(keys);
  }
  // A frame in which the step timer has run out.
  void StepNow(float dt = 1.0f / 60.0f) {
    stepTimer = 0.0f;
    Frame(dt);
  }
  // Frames until every glide has landed, without a step.
  void Settle() {
    stepTimer = 100.0f;
    for (int i = 0; i < 200 && !positionTweens.empty(); ++i) Frame(0.05f);
  }

  std::vector<TileIndex> SnakeTiles() const {
    std::vector<TileIndex> tiles;
    for (const SnakeSegment& s : snake) tiles.push_back(TileOf(*s.model));
    return tiles;
  }
  std::vector<int64_t> SnakeDirections() const {
    std::vector<int64_t> directions;
    for (const SnakeSegment& s : snake) directions.push_back(s.direction);
    return directions;
  }
  std::vector<TileIndex> MarkedTiles(uint8_t code) const {
    std::vector<TileIndex> tiles;
    for (int iy = 0; iy < 8; ++iy) {
      for (int ix = 0; ix < 16; ++ix) {
        if (field[ix][iy] == code) tiles.push_back({ix, iy});
      }
    }
    return tiles;
  }

 private:
  platform::NodePtr MakeBodyCopy() {
    platform::NodePtr copy = platform::CopyTree(*body);
    platform::AddChild(*container, copy);
    return copy;
  }
};

}  // namespace testing_rig
}  // namespace coilrun
