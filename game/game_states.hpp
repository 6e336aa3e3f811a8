// What the game states do on entry, every frame and on exit, except the frame of play itself.
// Each function takes exactly the objects its state works on; start-up wraps each in a callback
// holding references to them. The countdowns use the raw frame time and are set, never increased,
// when they restart, so a long frame's excess is dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "game/state_machine.hpp"
#include "input/keyboard_state.hpp"
#include "platform/scene/scene.hpp"
#include "playfield/snake_body.hpp"
#include "playfield/tile_field.hpp"
#include "presentation/sound_effects.hpp"
#include "presentation/text_overlay.hpp"

namespace coilrun {

using PlaySfxFn = std::function<void(ESound sound)>;

// The models every game reuses for its first three segments, and the holder of grown copies.
struct SnakeModels {
  platform::NodePtr head;           // snake_head
  platform::NodePtr body;           // snake_body, also the template growth copies
  platform::NodePtr tail;           // snake_tail
  platform::NodePtr bodyContainer;  // snake_body_container
};

inline constexpr glm::vec3 kTitleHeadPosition{4.0f, 0.5f, -3.0f};
inline constexpr glm::vec3 kTitleBodyPosition{3.0f, 0.8f, -3.0f};
inline constexpr glm::vec3 kTitleTailPosition{2.0f, 1.0f, -3.0f};
inline constexpr glm::vec3 kFoodRestPosition{-2.0f, 0.5f, 3.0f};  // a tile corner, never marked

// One frame: the title arrangement, a fresh three-segment snake heading right, then the title.
void InitUpdate(FSM& fsm, const TextSetterFn& setMainText, const SnakeModels& models,
                platform::Node& foodMesh, SnakeList& snake, int64_t& bodyColorAlternate);
void InitEnd(FSM& fsm);

// startPrompt: the subtitle, which tells the player how to begin ("Press SPACE to begin").
void TitleSequenceStart(FSM& fsm, bool& titleSeq_subtitle_blink, const TextSetterFn& setSubText,
                        platform::Node& subText, const PlaySfxFn& playSfx,
                        std::string_view startPrompt);
// Blinks the subtitle once a second; a released Space starts placement.
void TitleSequenceUpdate(FSM& fsm, float dt, bool& titleSeq_subtitle_blink, platform::Node& subText,
                         const KeyboardState& keys);
void TitleSequenceEnd(FSM& fsm, platform::Node& mainText, platform::Node& subText);

// Lays the snake out leftwards from tile (8, 4), places the food away from it and resets the
// level; afterwards the field holds exactly the three snake tiles and the food tile.
void PlacementStart(FSM& fsm, const TextSetterFn& setMainText, const TextSetterFn& setStatusText,
                    const PlaySfxFn& playSfx, TileField& tileField, SnakeList& snake,
                    platform::Node& foodMesh);
void PlacementUpdate(FSM& fsm, float dt);
void PlacementEnd(FSM& fsm, platform::Node& mainText, const TileField& tileField);

// The first step comes on the first frame of play.
void PlayingStart(FSM& fsm, float& playing_stepTimer);
// Drops the glides in flight; models stay where the last update put them.
void PlayingEnd(FSM& fsm);

void GameOverStart(FSM& fsm, const TextSetterFn& setMainText, const PlaySfxFn& playSfx);
void GameOverUpdate(FSM& fsm, float dt);

// Once this frame's transition and update have run: seconds from the frame's start until the
// state next changes the picture by itself. The countdown of the title (its next blink), the
// placement and the game over; infinity while play is paused, since only a key or the focus
// resumes it; 0 in play and while a change of state waits for the next frame.
float SecondsToNextChange(const FSM& fsm, bool paused);

}  // namespace coilrun
