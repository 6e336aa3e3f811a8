// Which frames are shown. A paced loop leaves out a frame whose picture is unchanged, unless the
// window system asked for the window to be drawn again; an uncapped one shows every frame. The
// game's update runs every frame either way.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <vector>

#include "game/game.hpp"
#include "game/state_machine.hpp"
#include "platform/base/diag.hpp"
#include "platform/shell/frame_presentation.hpp"
#include "platform/shell/headless_shell.hpp"
#include "playfield/movement_tweens.hpp"
#include "snake/desktop_lookups.hpp"
#include "snake/startup.hpp"

namespace {

TEST(FramePresentation, APacedLoopShowsOnlyChangedFramesAndThoseTheWindowSystemAskedFor) {
  const struct {
    bool paced;
    bool askedAgain;
    bool unchanged;
    bool shown;
  } cases[] = {
      {false, false, true, true}, {false, false, false, true}, {true, false, false, true},
      {true, false, true, false}, {true, true, true, true},    {true, true, false, true},
  };
  for (const auto& c : cases) {
    platform::FramePresentation presentation{.paced = c.paced, .showAgain = false};
    if (c.askedAgain) platform::AskToShowAgain(presentation);
    EXPECT_EQ(platform::ShouldShowFrame(presentation, c.unchanged), c.shown)
        << "paced " << c.paced << ", asked again " << c.askedAgain << ", unchanged " << c.unchanged;
    EXPECT_FALSE(presentation.showAgain) << "a request outlives the frame that answered it";
  }
}

TEST(FramePresentation, TheFirstFrameIsShownAndARequestIsAnsweredOnce) {
  platform::FramePresentation presentation{.paced = true};
  EXPECT_TRUE(platform::ShouldShowFrame(presentation, true));
  EXPECT_FALSE(platform::ShouldShowFrame(presentation, true));
  platform::AskToShowAgain(presentation);
  platform::AskToShowAgain(presentation);
  EXPECT_TRUE(platform::ShouldShowFrame(presentation, true));
  EXPECT_FALSE(platform::ShouldShowFrame(presentation, true));
}

// The real game on its title screen for four seconds at 60 frames a second. The headless
// renderer reports a frame's picture as changed when the frame before changed the state or the
// blinking subtitle, as the real renderer would; the window system asks for one redraw.
struct TitleRun {
  int64_t framesRun = 0;
  int64_t framesShown = 0;
  int64_t framesChanged = 0;
  std::vector<int64_t> blinks;  // frames whose update showed or hid the subtitle
};

TitleRun RunTitleScreen(bool paced) {
  std::ostringstream out;
  platform::SetDiagnosticStream(&out);
  platform::HeadlessShell shell(1280, 720);
  shell.presentation.paced = paced;
  coilrun::GamePtr game = coilrun::StartGame(shell, coilrun::DesktopStartupSettings());
  TitleRun run;
  bool subtitleShown = game->subText->visible;
  coilrun::EGameState state = coilrun::gameSession.fsm.state;
  shell.clock = [](int64_t) { return int64_t{16'666'667}; };
  shell.frameLimit = 4 * 60;
  shell.poll = [&run, &shell, &game = *game, &subtitleShown, &state](int64_t frame) {
    const bool blinked = game.subText->visible != subtitleShown;
    const bool changed = blinked || coilrun::gameSession.fsm.state != state;
    subtitleShown = game.subText->visible;
    state = coilrun::gameSession.fsm.state;
    if (blinked) run.blinks.push_back(frame);
    run.framesChanged += changed;
    shell.Renderer3D().unchanged = !changed;
    if (frame == 150) shell.AskToRedraw();
  };
  shell.Run([&game = *game](platform::Renderer& renderer, int64_t deltaTimeNs) {
    return coilrun::FrameUpdate(game, renderer, deltaTimeNs);
  });
  run.framesRun = shell.framesRun;
  run.framesShown = shell.framesShown;
  game.reset();
  coilrun::positionTweens.clear();
  platform::SetDiagnosticStream(nullptr);
  return run;
}

TEST(HeadlessRun, UnchangedFramesAreNotShownWhilePacedAndTheSubtitleStillBlinksOnTime) {
  for (const bool paced : {false, true}) {
    const TitleRun run = RunTitleScreen(paced);
    EXPECT_EQ(run.framesRun, 240) << "paced " << paced;
    // Once a second, counted by the game's own timer on the frame time alone.
    // Hidden as the title starts, then shown and hidden once a second, counted by the game's own
    // timer on the frame time alone.
    ASSERT_EQ(run.blinks.size(), 4u) << "paced " << paced;
    EXPECT_EQ(run.blinks[0], 1) << "paced " << paced;
    for (size_t i = 2; i < run.blinks.size(); ++i) {
      EXPECT_NEAR(static_cast<double>(run.blinks[i] - run.blinks[i - 1]), 60.0, 1.0)
          << "paced " << paced;
    }
    // Paced: the first frame, each changed one and the one the window system asked for.
    const int64_t expectedShown = paced ? 1 + run.framesChanged + 1 : run.framesRun;
    EXPECT_EQ(run.framesShown, expectedShown) << "paced " << paced;
  }
}

}  // namespace
