// One frameUpdate of play through the real start-up on a headless shell: the renderer's transform
// pass, the state machine, the Playing updater with its glides and steps, and the key bookkeeping.
// A game that ends is played again with the timing paused, so every timed frame is a frame of play.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>

#include "game/state_machine.hpp"
#include "input/keyboard_state.hpp"
#include "platform/base/diag.hpp"
#include "platform/shell/headless_shell.hpp"
#include "playfield/movement_tweens.hpp"
#include "snake/desktop_lookups.hpp"
#include "snake/startup.hpp"

namespace {

constexpr int64_t kFrameNs = 16'666'667;  // 60 frames a second

bool InPlay() {
  return coilrun::gameSession.fsm.state == coilrun::GState_Playing &&
         coilrun::gameSession.fsm.prevState == coilrun::GState_Playing;
}

void BM_FrameOfPlay(benchmark::State& state) {
  std::filesystem::current_path(COILRUN_SOURCE_DIR);
  std::ostringstream sink;
  platform::SetDiagnosticStream(&sink);
  platform::HeadlessShell shell(1280, 720);
  coilrun::GamePtr game = coilrun::StartGame(shell, coilrun::DesktopStartupSettings());
  platform::Renderer& renderer = shell.Renderer3D();

  for (auto _ : state) {
    if (!InPlay()) {
      state.PauseTiming();
      while (!InPlay()) {
        if (coilrun::gameSession.fsm.prevState == coilrun::GState_TitleSequence) {
          shell.PressKey(coilrun::kKeySpace);
          shell.ReleaseKey(coilrun::kKeySpace);
        }
        coilrun::FrameUpdate(*game, renderer, kFrameNs);
      }
      sink.str("");
      shell.soundLog.clear();
      state.ResumeTiming();
    }
    coilrun::FrameUpdate(*game, renderer, kFrameNs);
  }
  game.reset();
  coilrun::positionTweens.clear();
  platform::SetDiagnosticStream(nullptr);
}
BENCHMARK(BM_FrameOfPlay);

}  // namespace
