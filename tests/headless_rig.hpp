// The real game started on a headless shell, driven frame by frame with a scripted frame time and
// scripted keys, its diagnostic lines captured. Tests read the game's own objects through Game.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.hpp"
#include "game/state_machine.hpp"
#include "input/keyboard_state.hpp"
#include "platform/base/diag.hpp"
#include "platform/shell/headless_shell.hpp"
#include "playfield/food_placement.hpp"
#include "playfield/movement_tweens.hpp"
#include "snake/desktop_lookups.hpp"
#include "snake/startup.hpp"

namespace headless {

inline int64_t Nanoseconds(double seconds) {
  return static_cast<int64_t>(seconds * 1e9 + 0.5);
}

struct HeadlessGame : ::testing::Test {
  std::ostringstream out;
  platform::HeadlessShell shell{1280, 720};
  coilrun::StartupSettings options =
      coilrun::DesktopStartupSettings();  // a fixture may set these in its constructor
  coilrun::GamePtr game;

  void SetUp() override { Start(); }
  void TearDown() override {
    game.reset();
    coilrun::positionTweens.clear();  // they point into the game just released
    platform::SetDiagnosticStream(nullptr);
  }
  void Start() {
    platform::SetDiagnosticStream(&out);
    coilrun::SeedRandom(20240601);
    game = coilrun::StartGame(shell, options);
  }

  // The game's frame through the step every shell runs, as the real loop calls it.
  const platform::FrameCallback frameUpdate = [this](platform::Renderer& renderer, int64_t ns) {
    return coilrun::FrameUpdate(*game, renderer, ns);
  };
  void Frame(double seconds = 0.25) { shell.StepFrame(frameUpdate, Nanoseconds(seconds)); }
  void Frames(int count, double seconds = 0.25) {
    for (int i = 0; i < count; ++i) Frame(seconds);
  }
  // Runs frames until the state machine has entered state (its transition done); false when it
  // does not happen within limit frames.
  bool RunUntilIn(coilrun::EGameState state, int limit = 1000, double seconds = 0.25) {
    for (int i = 0; i < limit; ++i) {
      Frame(seconds);
      if (coilrun::gameSession.fsm.prevState == state) return true;
    }
    return false;
  }
  void Tap(int key) {
    shell.PressKey(key);
    shell.ReleaseKey(key);
  }
  // From start-up to the first frame of play, in which the first step is made.
  bool StartPlaying() {
    Frame();
    Tap(coilrun::kKeySpace);
    return RunUntilIn(coilrun::GState_Playing);
  }

  coilrun::EGameState State() const { return coilrun::gameSession.fsm.state; }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : Lines()) {
      if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }
};

}  // namespace headless
