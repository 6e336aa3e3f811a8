// Everything start-up makes, in start-up order; it lives until the process ends. The callbacks
// hold references into this record, so it is made once on the heap and never moved or copied.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <glm/glm.hpp>

#include "game/best_level.hpp"
#include "game/game_states.hpp"
#include "game/pause.hpp"
#include "game/playing_state.hpp"
#include "input/device_keys.hpp"
#include "input/keyboard_state.hpp"
#include "platform/scene/scene.hpp"
#include "platform/shell/shell.hpp"
#include "platform/text/text.hpp"
#include "playfield/playing_step.hpp"
#include "playfield/snake_body.hpp"
#include "playfield/tile_field.hpp"
#include "presentation/sound_effects.hpp"
#include "presentation/text_overlay.hpp"

namespace coilrun {

struct Game {
  explicit Game(platform::Shell& shell) : shell(shell) {}
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  platform::Shell& shell;      // 1. window, renderer, audio
  platform::NodePtr scene;     // 2. root of everything drawn
  glm::vec2 windowSize{0.0f};  // 3. windowWidth, windowHeight, kept current, window units
  // 4. text overlay
  std::unique_ptr<platform::Font> font;
  PlaceUIElementFn placeUIElement;
  platform::NodePtr mainText;
  platform::NodePtr subText;
  platform::NodePtr statusText;
  platform::NodePtr bestText;
  TextSetterFn setMainText;
  TextSetterFn setSubText;
  TextSetterFn setStatusText;
  TextSetterFn setBestText;
  platform::ResizeHandler onWindowSizeChange;  // reads the size, re-places the centred labels
  // 5. camera
  platform::NodePtr cam;
  platform::ResizeHandler onResize;
  // 6-7. tile field and body colours
  TileField tileField{};
  int64_t bodyColorAlternate = 0;  // index of the body colour given last
  BodyColors bodyColors{};
  // 8-10. playfield, snake models, food
  platform::NodePtr playfieldMesh;
  SnakeModels snakeModels;
  platform::NodePtr foodMesh;
  std::function<void()> spawnNewFood;
  // 11. lights and grid
  platform::NodePtr ambientLight;
  platform::NodePtr pointLight;
  platform::NodePtr grid;
  // 12. sound
  SoundEffects soundEffects;
  bool sound_muted = false;  // M or --mute: no sound is started while true
  PlaySfxFn playSfx;
  // 13. keys
  KeyboardState keys;
  std::unique_ptr<DeviceKeys> deviceKeys;  // taps and gamepads, as keys
  std::function<void()> onEscapeReleased;
  std::function<void()> emptyHeldKeys;  // run by the transition phase after an ender
  // 15-16. the snake and the state data
  SnakeList snake;
  bool titleSeq_subtitle_blink = false;   // the subtitle shows exactly while this is true
  const char* titleSeq_startPrompt = "";  // the subtitle's text: how to begin
  PlayingState playing;
  // 17. the best level and where it is kept
  BestLevel bestLevel;
};

}  // namespace coilrun
