// The game's frame counter: the real start-up on the real window, driven by a script instead of
// a player. It taps Space on the title screen, and once play has begun grows the snake to K
// segments through the game's own growth, lays it along a closed path through every tile and
// steers it round that path for ever. Before each step the head's target tile is cleared, so the
// snake neither dies (a 128-long snake's target is its own tail's tile) nor eats and grows.
// With --title it never taps Space and counts the title screen's frames from the start instead.
// A benchmark program of its own: the game itself counts nothing.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <epoxy/gl.h>

#include "bench/frame_meter.hpp"
#include "bench/serpentine.hpp"
#include "game/game.hpp"
#include "game/state_machine.hpp"
#include "input/keyboard_state.hpp"
#include "platform/gl/gl_renderer.hpp"
#include "platform/shell/glfw_shell.hpp"
#include "playfield/movement_tweens.hpp"
#include "playfield/snake_body.hpp"
#include "playfield/tile_field.hpp"
#include "snake/desktop_lookups.hpp"
#include "snake/startup.hpp"

namespace {

constexpr glm::vec3 kFoodPosition{0.5f, 0.5f, 0.5f};  // where the scene floor draws it
constexpr int64_t kPlayFrameNs = 16'666'667;          // counted runs: 60 frames a second
constexpr int64_t kMenuFrameNs = 250'000'000;         // counted runs: title and placement, fast

// The frame loop's conversion of the frame time, repeated here to foresee the step.
float SecondsFromNanoseconds(int64_t deltaTimeNs) {
  const int64_t wholeSeconds = deltaTimeNs / 1'000'000'000;
  const int64_t remainingNs = deltaTimeNs % 1'000'000'000;
  return static_cast<float>(static_cast<double>(wholeSeconds) +
                            static_cast<double>(remainingNs) / 1e9);
}

bool InPlay() {
  return coilrun::gameSession.fsm.state == coilrun::GState_Playing &&
         coilrun::gameSession.fsm.prevState == coilrun::GState_Playing;
}

class Driver {
 public:
  Driver(platform::Shell& shell, coilrun::Game& game, const bench::MeterOptions& options,
         bool titleOnly)
      : shell_(shell), game_(game), options_(options), meter_(options), titleOnly_(titleOnly) {
    if (!titleOnly_) return;
    samples_ = dynamic_cast<platform::GlRenderer&>(shell.GetRenderer()).FrameSamples();
    meter_.Begin();
  }

  void Frame(platform::Renderer& renderer, int64_t deltaTimeNs) {
    if (!meter_.Tick()) {
      shell_.SetShouldClose();
      return;
    }
    if (!playing_ && !titleOnly_) StartPlayWhenReady();
    if (!playing_) {
      if (meter_.Counted()) deltaTimeNs = kMenuFrameNs;
      coilrun::FrameUpdate(game_, renderer, deltaTimeNs);
      return;
    }
    if (meter_.Counted()) deltaTimeNs = kPlayFrameNs;
    const bool steps =
        game_.playing.playing_stepTimer - SecondsFromNanoseconds(deltaTimeNs) <= 0.0f;
    if (steps) SteerHead();
    coilrun::FrameUpdate(game_, renderer, deltaTimeNs);
    if (dynamic_cast<platform::GlRenderer&>(renderer).LastStats().unchanged) meter_.MarkStill();
    if (steps) headIndex_ = (headIndex_ + 1) % bench::kPathTiles;
    if (coilrun::gameSession.fsm.state != coilrun::GState_Playing) {
      std::fprintf(stderr, "game_frames: the snake died; the scripted path is broken\n");
      died_ = true;
      shell_.SetShouldClose();
    }
  }

  bool Died() const { return died_; }
  void Print() { meter_.Print(titleOnly_ ? "game_title" : "game", options_.segments, samples_); }

 private:
  void StartPlayWhenReady() {
    const coilrun::FSM& fsm = coilrun::gameSession.fsm;
    if (fsm.state == coilrun::GState_TitleSequence && fsm.prevState == fsm.state) {
      // A tap between two frames, as the event poll would deliver it.
      coilrun::OnKeyDown(game_.keys, coilrun::kKeySpace);
      coilrun::OnKeyUp(game_.keys, coilrun::kKeySpace, game_.onEscapeReleased);
    }
    if (InPlay()) {
      LaySnakeOnPath();
      game_.playing.playing_stepTimer = 0.0f;  // the first frame steps, and the glides begin
      GLint samples = 0;
      glGetIntegerv(GL_SAMPLES, &samples);
      samples_ = samples;
      playing_ = true;
      meter_.Begin();
    }
  }

  // Grows the snake to its length, then puts segment i on the path tile i places behind the head.
  void LaySnakeOnPath() {
    while (static_cast<int>(game_.snake.size()) < options_.segments) {
      game_.playing.insertBodySegment();
    }
    coilrun::DropAllTweens();
    headIndex_ = options_.segments - 1;
    coilrun::ClearTileField(game_.tileField);
    int i = 0;
    for (coilrun::SnakeSegment& segment : game_.snake) {
      const int at = bench::Serpentine::SegmentIndex(headIndex_, i);
      const int behind = bench::Serpentine::SegmentIndex(at, 1);
      segment.direction = i == 0 ? path_.directionToNext[behind] : path_.directionToNext[at];
      segment.hold = false;
      const glm::vec3 centre = bench::TileCentre(path_.tiles[at]);
      platform::SetPosition(*segment.model, centre);
      coilrun::ApplyHeading(*segment.model, coilrun::DirectionTable(segment.direction).ry);
      coilrun::SetTileInField(centre.x, centre.z, coilrun::TileSnake, game_.tileField);
      ++i;
    }
    platform::SetPosition(*game_.foodMesh, kFoodPosition);
  }

  void SteerHead() {
    game_.playing.playing_bufferDirection = path_.directionToNext[headIndex_];
    const glm::vec3 target = bench::TileCentre(path_.tiles[(headIndex_ + 1) % bench::kPathTiles]);
    coilrun::SetTileInField(target.x, target.z, coilrun::TileBlank, game_.tileField);
  }

  platform::Shell& shell_;
  coilrun::Game& game_;
  bench::MeterOptions options_;
  bench::FrameMeter meter_;
  bench::Serpentine path_;
  bool titleOnly_ = false;
  bool playing_ = false;
  bool died_ = false;
  int headIndex_ = 0;  // path index of the head's tile
  int samples_ = 0;
};

// --savings all|whole|none: which of the renderer's savings are on (all, as the game runs; the lit
// shader variants only, every frame drawn whole; none, the reference path), to measure each one's
// share.
platform::RenderOptions TakeSavingsOption(int& argc, char** argv) {
  platform::RenderOptions options;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--savings") != 0) continue;
    const std::string value = argv[i + 1];
    if (value == "none" || value == "whole") {
      options.redrawChangesOnly = false;
      options.shaderVariants = value == "whole";
    } else if (value != "all") {
      std::fprintf(stderr, "game_frames: --savings takes all, whole or none\n");
      std::exit(2);
    }
    for (int j = i; j + 2 < argc; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    break;
  }
  return options;
}

// --title: stays on the title screen and counts its frames.
bool TakeTitleOption(int& argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--title") != 0) continue;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const platform::RenderOptions savings = TakeSavingsOption(argc, argv);
  const bool titleOnly = TakeTitleOption(argc, argv);
  const bench::MeterOptions options = bench::ParseMeterOptions(argc, argv, bench::kPathTiles);
  std::signal(SIGPIPE, SIG_IGN);
  platform::WindowSettings window;  // the game's size, 1280 x 720
  window.title = "Coilrun by Tamberlo";
  auto shell = platform::CreateGlfwShell(window);
  dynamic_cast<platform::GlRenderer&>(shell->GetRenderer()).SetOptions(savings);
  coilrun::GamePtr game = coilrun::StartGame(*shell, coilrun::DesktopStartupSettings());
  Driver driver(*shell, *game, options, titleOnly);
  shell->Run([&driver](platform::Renderer& renderer, int64_t deltaTimeNs) {
    driver.Frame(renderer, deltaTimeNs);
    return int64_t{0};  // every frame, as the meter counts them
  });
  driver.Print();
  return driver.Died() ? 1 : 0;
}
