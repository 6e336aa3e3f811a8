/*
 * Checks the state machine's two phases and the session values that go with them. Recorder
 * registers callbacks that write to a log, so a test sets prevState and state, runs a frame and
 * compares the log with the expected order. The last two tests use a bare FSM for the registration
 * rules and the global gameSession for the step time. Since gameSession is shared by the whole
 * program, it is replaced with NewGame() before use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/state_machine.hpp"

namespace {

using namespace coilrun;

// Registers recording callbacks for the five states with the registrations the game makes
// (no Init starter, no GameOver ender) and runs whole frames' worth of both phases.
struct Recorder : ::testing::Test {
  std::vector<std::string> log;
  // An updater may request states; each entry is assigned in turn.
  std::vector<EGameState> requests;

  void SetUp() override {
    gameSession = NewGame();
    for (EGameState s :
         {GState_Init, GState_TitleSequence, GState_Placement, GState_Playing, GState_GameOver}) {
      StateDesc sd{.state = s, .starter = {}, .updater = {}, .ender = {}};
      const std::string n = std::to_string(s);
      if (s != GState_Init) {
        // Writes the timer as it stands when the starter is called, so the log shows that the
        // reset came before the starter and not after it.
        sd.starter = [this, n](FSM&) {
          log.push_back("start " + n + " timer " + std::to_string(gameSession.timer));
        };
      }
      sd.updater = [this, n](FSM& fsm, float) {
        log.push_back("update " + n);
        // Each assignment overwrites the one before, so only the last entry is left in fsm.state.
        // The list is then emptied, or the next frame's updater would make the same requests
        // again.
        for (EGameState r : requests) fsm.state = r;
        requests.clear();
      };
      if (s != GState_GameOver) sd.ender = [this, n](FSM&) { log.push_back("end " + n); };
      initState(gameSession.fsm, sd);
    }
  }
  // Transitions run before updates, as the tests rely on: a state entered in this frame is also
  // updated in this frame, and a request made by an updater waits for the next one.
  void Frame() {
    RunTransitionPhase(gameSession.fsm, [this] { log.push_back("keys emptied"); });
    RunUpdatePhase(gameSession.fsm, 0.25f);
  }
};

TEST_F(Recorder, TransitionPhaseRunsEnderKeyEmptyingTimerResetAndStarterOnlyWhereRegistered) {
  struct Case {
    const char* name;
    EGameState from, to;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"first frame: no transition", GState_Init, GState_Init, {"update 0"}},
      {"leaving Init",
       GState_Init,
       GState_TitleSequence,
       {"end 0", "keys emptied", "start 1 timer 0.000000", "update 1"}},
      {"title to placement",
       GState_TitleSequence,
       GState_Placement,
       {"end 1", "keys emptied", "start 2 timer 0.000000", "update 2"}},
      {"playing to game over",
       GState_Playing,
       GState_GameOver,
       {"end 3", "keys emptied", "start 4 timer 0.000000", "update 4"}},
      {"game over to Init: no ender, no starter, timer kept",
       GState_GameOver,
       GState_Init,
       {"update 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    // A value that differs from the reset value of 0, so that a kept timer can be told from a
    // reset one. It is exact in binary, which allows the equality check below.
    gameSession.timer = -0.125f;
    gameSession.fsm.prevState = c.from;
    gameSession.fsm.state = c.to;
    Frame();
    EXPECT_EQ(log, c.expected);
    EXPECT_EQ(gameSession.fsm.prevState, c.to);
    // Rows with a single log entry ran an updater and no starter. The timer must then be
    // untouched, even though prevState has moved on from GameOver to Init.
    if (c.expected.size() == 1) {
      EXPECT_EQ(gameSession.timer, -0.125f);
    }
  }
}

TEST_F(Recorder, RequestTakesEffectNextFrameAndOnlyTheLastRequestCounts) {
  Frame();
  requests = {GState_Placement, GState_Playing};  // assigned twice before the next transition
  Frame();
  EXPECT_EQ(gameSession.fsm.state, GState_Playing);
  // The request was made in the update phase, after this frame's transition phase had passed, so
  // prevState still names the old state.
  EXPECT_EQ(gameSession.fsm.prevState, GState_Init);  // not yet taken
  log.clear();
  Frame();
  EXPECT_EQ(log, (std::vector<std::string>{"end 0", "keys emptied", "start 3 timer 0.000000",
                                           "update 3"}));
}

TEST(StateMachine, TablesAppearWithTheFirstRegistrationAndEmptyCallbacksKeepEarlierOnes) {
  FSM fsm;
  EXPECT_FALSE(fsm.transition_start || fsm.transition_update || fsm.transition_end);
  int firstEnder = 0, secondEnder = 0;
  initState(fsm, {.state = GState_Placement, .starter = {}, .updater = {}, .ender = [&](FSM&) {
                    ++firstEnder;
                  }});
  ASSERT_TRUE(fsm.transition_start && fsm.transition_update && fsm.transition_end);
  // Only an ender was registered, yet all three tables now exist. The starter table is there but
  // holds no entry for a callback that was not given.
  EXPECT_TRUE(fsm.transition_start->empty());

  // Registering the same state again with no callbacks must not erase the ender from before, which
  // the transition below shows by raising firstEnder to 1.
  initState(fsm, {.state = GState_Placement, .starter = {}, .updater = {}, .ender = {}});
  fsm.prevState = GState_Placement;
  fsm.state = GState_Playing;
  RunTransitionPhase(fsm, [] {});
  EXPECT_EQ(firstEnder, 1);

  initState(fsm, {.state = GState_Placement, .starter = {}, .updater = {}, .ender = [&](FSM&) {
                    ++secondEnder;
                  }});
  // The transition above moved prevState on to Playing. Setting it back to Placement makes the two
  // differ again, since state is still Playing, and the ender runs once more. Now only the
  // replacement may count.
  fsm.prevState = GState_Placement;
  RunTransitionPhase(fsm, [] {});
  EXPECT_EQ(firstEnder, 1);
  EXPECT_EQ(secondEnder, 1);
}

TEST(GameSession, NewGameAndSpeedUpFollowTheStepTimeCurve) {
  gameSession = NewGame();
  EXPECT_EQ(gameSession.stepTime, 0.8f);
  EXPECT_EQ(gameSession.level, 0);
  EXPECT_EQ(gameSession.fsm.state, GState_Init);
  EXPECT_EQ(gameSession.fsm.prevState, GState_Init);
  EXPECT_FALSE(gameSession.fsm.transition_start.has_value());

  // Step times in seconds rounded to four decimals, which is why the comparison allows 0.00005,
  // half of the last digit.
  const struct {
    int64_t level;
    double stepTime;
  } curve[] = {{0, 0.8000},  {1, 0.7721},  {2, 0.7455},  {5, 0.6729},  {10, 0.5727},
               {21, 0.4207}, {30, 0.3438}, {50, 0.2555}, {100, 0.2051}};
  for (const auto& point : curve) {
    SCOPED_TRACE(point.level);
    EXPECT_NEAR(StepTimeForLevel(point.level), point.stepTime, 0.00005);
    // speedUp raises the level by one before it sets the step time, so level 0 cannot be reached
    // through it. For the others the level starts one lower, for example 20 to arrive at 21.
    if (point.level == 0) continue;
    gameSession.level = point.level - 1;
    speedUp();
    EXPECT_EQ(gameSession.level, point.level);
    EXPECT_EQ(gameSession.stepTime, StepTimeForLevel(point.level));
  }

  gameSession.level = 100;  // the cap: eating on changes nothing
  speedUp();
  EXPECT_EQ(gameSession.level, 100);
  EXPECT_NEAR(gameSession.stepTime, 0.2051, 0.00005);
  EXPECT_EQ(gameSession.stepTime, StepTimeForLevel(100));
}

}  // namespace
