// What start-up spends on reading files: the three snake models, the six sound effects (read and
// checked as the real players read them, without an audio device), and the whole start-up
// sequence on a headless shell, which adds the font, the labels and the scene around them.
// Loading the font alone is measured with the labels (BM_FontLoad).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <sstream>

#include "platform/base/diag.hpp"
#include "platform/shell/headless_shell.hpp"
#include "playfield/movement_tweens.hpp"
#include "presentation/models.hpp"
#include "presentation/sound_effects.hpp"
#include "snake/desktop_lookups.hpp"
#include "snake/startup.hpp"

namespace {

// The game reads its assets from the working directory; its diagnostics go to a sink.
class InRepository {
 public:
  InRepository() {
    std::filesystem::current_path(COILRUN_SOURCE_DIR);
    platform::SetDiagnosticStream(&sink_);
  }
  ~InRepository() { platform::SetDiagnosticStream(nullptr); }
  InRepository(const InRepository&) = delete;
  InRepository& operator=(const InRepository&) = delete;

  void Forget() { sink_.str(""); }

 private:
  std::ostringstream sink_;
};

void BM_LoadSnakeModels(benchmark::State& state) {
  InRepository repository;
  for (auto _ : state) {
    platform::NodePtr head = coilrun::LoadModel("assets/mesh/snake/head.gltf", 15.0f);
    platform::NodePtr body = coilrun::LoadTintableModel("assets/mesh/snake/body.gltf", 15.0f);
    platform::NodePtr tail = coilrun::LoadTintableModel("assets/mesh/snake/tail.gltf", 15.0f);
    benchmark::DoNotOptimize(tail.get());
    repository.Forget();
  }
}
BENCHMARK(BM_LoadSnakeModels)->Unit(benchmark::kMicrosecond);

void BM_LoadSoundEffects(benchmark::State& state) {
  InRepository repository;
  platform::HeadlessShell shell(1280, 720);
  for (auto _ : state) {
    coilrun::SoundEffects sounds = coilrun::LoadSoundEffects(shell);
    for (const auto& player : sounds) {
      if (!player) state.SkipWithError("a sound effect did not load");
    }
    benchmark::DoNotOptimize(sounds.data());
  }
}
BENCHMARK(BM_LoadSoundEffects)->Unit(benchmark::kMicrosecond);

void BM_StartGameHeadless(benchmark::State& state) {
  InRepository repository;
  for (auto _ : state) {
    platform::HeadlessShell shell(1280, 720);
    coilrun::GamePtr game = coilrun::StartGame(shell, coilrun::DesktopStartupSettings());
    benchmark::DoNotOptimize(game.get());
    // The glides' list is global and points into this game's nodes.
    coilrun::positionTweens.clear();
    game.reset();
    repository.Forget();
  }
}
BENCHMARK(BM_StartGameHeadless)->Unit(benchmark::kMillisecond);

}  // namespace
