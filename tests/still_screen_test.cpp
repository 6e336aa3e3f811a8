// When the game's picture next changes by itself, as each frame tells the loop, and that a paced
// loop which sleeps until then (or until a key) sees every change in the same frame as a loop that
// runs every frame: a long frame time ends each countdown exactly as a series of short ones does.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/game.hpp"
#include "game/state_machine.hpp"
#include "headless_rig.hpp"
#include "input/keyboard_state.hpp"
#include "platform/shell/frame_pacing.hpp"

namespace {

using namespace coilrun;
using headless::HeadlessGame;
using platform::kNoChangeDue;

// 64 frames a second: the frame time, 1/64 s, and every countdown's length are exact in float,
// so that a sum of frame times is exactly the one long frame time that replaces it.
constexpr int64_t kTickNs = 15'625'000;

struct NextChange : HeadlessGame {
  int64_t Frame() { return FrameUpdate(*game, shell.Renderer3D(), kTickNs); }
  // Frames until the state machine has entered state; the last frame's answer.
  int64_t FramesUntilIn(EGameState state) {
    int64_t due = 0;
    for (int i = 0; i < 2000 && gameSession.fsm.prevState != state; ++i) due = Frame();
    EXPECT_EQ(gameSession.fsm.prevState, state);
    return due;
  }
};

TEST_F(NextChange, EachStateSaysWhenItsPictureNextChanges) {
  EXPECT_EQ(Frame(), 0) << "the first frame asks for the title";
  // A state's first frame starts its countdown and runs it once, after the frame was drawn.
  EXPECT_EQ(Frame(), 0) << "the title's start";
  EXPECT_EQ(Frame(), 1'000'000'000 - 2 * kTickNs) << "the title: its subtitle's first blink";
  int64_t due = Frame();
  EXPECT_EQ(due, 1'000'000'000 - 3 * kTickNs);
  for (int i = 0; i < 61 && due != 0; ++i) due = Frame();
  EXPECT_TRUE(game->subText->visible);
  EXPECT_EQ(due, 0) << "the frame that blinked has the next one draw it";
  EXPECT_EQ(Frame(), 1'000'000'000 - kTickNs) << "the next blink";

  Tap(kKeySpace);
  EXPECT_EQ(Frame(), 0) << "Space asked for the placement";
  EXPECT_EQ(Frame(), 0) << "the placement's start";
  EXPECT_EQ(Frame(), 1'000'000'000 - 2 * kTickNs) << "the placement's countdown";

  EXPECT_EQ(FramesUntilIn(GState_Playing), 0);
  EXPECT_EQ(Frame(), 0) << "play moves every frame";
  Tap(kKeyP);
  EXPECT_EQ(Frame(), 0) << "the frame that paused has the next one draw PAUSED";
  EXPECT_EQ(Frame(), kNoChangeDue) << "paused: only a key or the focus changes anything";
  EXPECT_EQ(Frame(), kNoChangeDue);
  Tap(kKeyP);
  EXPECT_EQ(Frame(), 0) << "resumed";

  EXPECT_EQ(FramesUntilIn(GState_GameOver), 0);
  EXPECT_EQ(Frame(), 3'000'000'000 - 2 * kTickNs) << "the game over's countdown";
  EXPECT_EQ(FramesUntilIn(GState_Init), 0);
}

// What a frame draws, as far as the game decides it: the scene as the frame begins.
struct Seen {
  EGameState prevState;
  EGameState state;
  bool subtitle;
  bool mainShown;
  std::string mainText;
  std::string status;
  glm::vec3 head;
  bool operator==(const Seen&) const = default;
};

struct Timeline {
  std::vector<Seen> drawn;        // by tick, what its frame drew; an every-frame run fills each
  std::vector<int64_t> ticksRun;  // the ticks on which a frame ran
  int wallsHit = 0;
};

// Two games, one after the other: Space on the title, play into the wall, the game over, the title
// again, Space, P during play and P again, into the wall again. Each key comes just before a tick.
const std::set<int64_t> kSpaceTicks = {300, 1100};
const std::set<int64_t> kPauseTicks = {1200, 1500};
constexpr int64_t kTicks = 2600;

Seen Look(const Game& game) {
  return {gameSession.fsm.prevState,      gameSession.fsm.state,     game.subText->visible,
          game.mainText->visible,         game.mainText->label.text, game.statusText->label.text,
          game.snakeModels.head->position};
}

int64_t NextKeyTick(int64_t tick) {
  int64_t next = kTicks;
  for (const auto* keys : {&kSpaceTicks, &kPauseTicks}) {
    const auto key = keys->upper_bound(tick);
    if (key != keys->end()) next = std::min(next, *key);
  }
  return next;
}

// The tick after `tick` on which a sleeping loop runs its next frame, the frame having said its
// picture changes due nanoseconds after it began: the paced loop's schedule at 64 frames a second,
// its wait woken by the next key, if that comes first.
int64_t WakeTick(int64_t tick, int64_t due) {
  using platform::PacingClock;
  const PacingClock::time_point t0{};
  const auto tickAt = [t0](int64_t t) { return t0 + std::chrono::nanoseconds(t * kTickNs); };
  platform::FrameSchedule schedule{.capPeriod = std::chrono::nanoseconds(kTickNs),
                                   .due = tickAt(tick + 1)};
  const PacingClock::time_point still =
      platform::StillFrameStart(schedule, platform::ChangeTime(tickAt(tick), due));
  const PacingClock::time_point keyAt = tickAt(NextKeyTick(tick)) - std::chrono::nanoseconds(1);
  const PacingClock::time_point start =
      platform::WokenFrameStart(schedule, still, std::min(still, keyAt));
  if (start == PacingClock::time_point::max()) return kTicks;
  return (start - t0) / std::chrono::nanoseconds(kTickNs);
}

// sleeping: after each frame the next one runs on WakeTick, with the whole time since the last
// frame as its frame time; otherwise on every tick.
Timeline RunTwoGames(bool sleeping) {
  std::ostringstream out;
  platform::SetDiagnosticStream(&out);
  platform::HeadlessShell shell(1280, 720);
  SeedRandom(20240601);
  GamePtr game = StartGame(shell, DesktopStartupSettings());
  Timeline line;
  line.drawn.resize(kTicks);
  int64_t last = -1;
  for (int64_t tick = 0; tick < kTicks;) {
    if (kSpaceTicks.contains(tick)) {
      shell.PressKey(kKeySpace);
      shell.ReleaseKey(kKeySpace);
    }
    if (kPauseTicks.contains(tick)) {
      shell.PressKey(kKeyP);
      shell.ReleaseKey(kKeyP);
    }
    line.drawn[static_cast<size_t>(tick)] = Look(*game);
    const int64_t due = FrameUpdate(*game, shell.Renderer3D(), (tick - last) * kTickNs);
    line.ticksRun.push_back(tick);
    last = tick;
    tick = sleeping ? WakeTick(tick, due) : tick + 1;
  }
  game.reset();
  positionTweens.clear();
  platform::SetDiagnosticStream(nullptr);
  std::istringstream lines(out.str());
  for (std::string text; std::getline(lines, text);)
    line.wallsHit += text == "Detected leaving playfield";
  return line;
}

TEST(StillScreens, ASleepingLoopSeesEveryChangeOnTheTickAnEveryFrameLoopSeesIt) {
  const Timeline every = RunTwoGames(false);
  const Timeline sleeping = RunTwoGames(true);
  EXPECT_EQ(every.wallsHit, 2);
  EXPECT_EQ(sleeping.wallsHit, 2);
  std::vector<bool> ran(kTicks, false);
  for (const int64_t tick : sleeping.ticksRun) {
    ran[static_cast<size_t>(tick)] = true;
    EXPECT_EQ(sleeping.drawn[static_cast<size_t>(tick)], every.drawn[static_cast<size_t>(tick)])
        << "tick " << tick;
  }
  for (size_t tick = 1; tick < kTicks; ++tick) {
    if (!ran[tick]) {
      EXPECT_EQ(every.drawn[tick], every.drawn[tick - 1]) << "a change on skipped tick " << tick;
    }
  }
  const auto framesIn = [&ran](int64_t from, int64_t to) {
    return std::count(ran.begin() + from, ran.begin() + to, true);
  };
  // The title's first 300 ticks: its start and a frame before and after each of four blinks.
  EXPECT_LE(framesIn(0, 300), 12);
  // The pause: the frame that paused and the one that drew it.
  EXPECT_LE(framesIn(1200, 1500), 2);
}

}  // namespace
