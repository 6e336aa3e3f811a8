/*
 * Drives the play update one frame at a time through a fresh PlayfieldRig and checks what a step
 * leaves behind: glides, field marks, directions, sounds, status texts and printed lines. A frame
 * steps when the countdown runs out; setting stepTimer to 100 holds steps back while keys are
 * scripted, and StepNow zeroes it to force one. Segment nodes reach their new tiles only as the
 * glides run, so tests that read node tiles after a move let the glides land first. The glide list
 * and gameSession are globals that the rig's constructor resets, so each case needs its own rig
 * and any session changes must follow its construction.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/playfield_rig.hpp"

namespace coilrun {
namespace {

using testing_rig::Centre;
using testing_rig::PlayfieldRig;
using testing_rig::TileOf;
using Tiles = std::vector<TileIndex>;

// Rotations are compared for exact float equality, so this must be the same float value that the
// turning code arrives at.
constexpr float kPi = 3.1415927f;

// The rig's countdown starts at 0, so the very first frame steps. The field marks move to the new
// tiles at once, while the nodes are still at the start of their glides.
TEST(PlayingStep, FirstFrameStepsAtOnceMovingRight) {
  PlayfieldRig rig;
  rig.Frame();

  // The countdown holds the full interval after the step: the 1/60 s of the stepping frame is not
  // taken off it.
  EXPECT_EQ(rig.stepTimer, 0.8f);
  ASSERT_EQ(positionTweens.size(), 3u);
  const platform::Node* order[] = {rig.head.get(), rig.body.get(), rig.tail.get()};
  const Tiles from = {{8, 4}, {7, 4}, {6, 4}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const PositionTween& tween = positionTweens[i];
    EXPECT_EQ(tween.node, order[i]);
    EXPECT_EQ(tween.start, Centre(from[i]));
    EXPECT_EQ(tween.end, Centre({from[i].ix + 1, 4}));
    // A glide lasts 0.8 of the step time, about 0.64 s here. The product is spelled out because
    // the comparison is exact and a rounded literal might be a different float.
    EXPECT_EQ(tween.time, 0.8f * 0.8f);
    EXPECT_EQ(order[i]->rotation.y, 0.5f * kPi);
  }
  EXPECT_EQ(rig.MarkedTiles(TileSnake), (Tiles{{7, 4}, {8, 4}, {9, 4}}));
  EXPECT_EQ(rig.MarkedTiles(TileFood), (Tiles{{12, 1}}));
  EXPECT_EQ(rig.statusTexts, std::vector<std::string>{"0"});
  EXPECT_TRUE(rig.sounds.empty());
  EXPECT_EQ(rig.fsm.state, GState_Playing);

  // The glides land well before the next step, which comes 0.8 s later.
  for (int frame = 1; frame < 48; ++frame) rig.Frame();
  EXPECT_EQ(rig.SnakeTiles(), (Tiles{{9, 4}, {8, 4}, {7, 4}}));
  EXPECT_EQ(rig.head->position, Centre({9, 4}));
  EXPECT_TRUE(positionTweens.empty());
  // The 47 frames above used about 0.783 s of the 0.8 s, leaving roughly 0.017 s, so a frame of
  // 0.02 s is just enough to bring the next step.
  rig.Frame(0.02f);
  EXPECT_EQ(positionTweens.size(), 3u);
}

// Key scripts against a snake moving right along row 4, or up along column 8.
enum EAction { Press, Release, Frame };
// The key defaults to 0 so that a Frame entry can be written without one.
struct KeyAction {
  EAction action;
  int key = 0;
};

struct TurnCase {
  const char* name;
  bool movingUp;
  std::vector<KeyAction> script;  // then a frame with a step
  int64_t expectedDirection;
};

// Each script fills the request buffer without a step, then one forced step shows which request
// survived. For example, S while moving up requests 2, the reverse of 0, so the step drops it and
// the snake still moves in direction 0.
TEST(PlayingStep, TurnRules) {
  const TurnCase cases[] = {
      {"W held turns up", false, {{Press, kKeyW}, {Frame}, {Frame}}, 0},
      {"Up arrow held turns up", false, {{Press, kKeyUp}, {Frame}, {Frame}}, 0},
      {"W counts only from the second frame", false, {{Press, kKeyW}, {Frame}}, 1},
      {"A held while moving right is ignored", false, {{Press, kKeyA}, {Frame}, {Frame}}, 1},
      {"W and A held while moving right: left wins, then is discarded",
       false,
       {{Press, kKeyW}, {Press, kKeyA}, {Frame}, {Frame}},
       1},
      // Down is read on its press, the rest held (as ever): read held, a quick tap would not turn.
      {"S pressed and released within a frame counts",
       false,
       {{Press, kKeyS}, {Release, kKeyS}, {Frame}},
       2},
      {"Down arrow press counts", false, {{Press, kKeyDown}, {Frame}}, 2},
      {"W held beats an S press", false, {{Press, kKeyW}, {Frame}, {Press, kKeyS}, {Frame}}, 0},
      {"D then A before a step while moving up: only the last request",
       true,
       {{Press, kKeyD}, {Frame}, {Frame}, {Release, kKeyD}, {Press, kKeyA}, {Frame}, {Frame}},
       3},
      {"D and A held while moving up: left wins",
       true,
       {{Press, kKeyD}, {Press, kKeyA}, {Frame}, {Frame}},
       3},
      {"Right arrow held while moving up turns right",
       true,
       {{Press, kKeyRight}, {Frame}, {Frame}},
       1},
      {"S while moving up is discarded", true, {{Press, kKeyS}, {Frame}}, 0},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlayfieldRig rig;
    if (c.movingUp) rig.PlaceSnake({{{8, 4}, 0}, {{8, 5}, 0}, {{8, 6}, 0}});
    // Far longer than any script's frames at 1/60 s each, so no step uses up the request early.
    rig.stepTimer = 100.0f;
    for (const KeyAction& a : c.script) {
      if (a.action == Press) OnKeyDown(rig.keys, a.key);
      if (a.action == Release) OnKeyUp(rig.keys, a.key, [] {});
      if (a.action == Frame) rig.Frame();
    }
    const glm::vec3 start = rig.head->position;
    // Keys are read after the step within a frame; a key still held here would refill the buffer
    // and break the check for -1 below.
    rig.keys = KeyboardState{};  // nothing new is read in the stepping frame
    rig.StepNow();
    EXPECT_EQ(rig.snake.front().direction, c.expectedDirection);
    const DirectionStep& d = DirectionTable(c.expectedDirection);
    EXPECT_EQ(positionTweens.at(0).end, start + glm::vec3(d.sx, 0.0f, d.sy));
    EXPECT_EQ(rig.head->rotation.y, d.ry * kPi);
    EXPECT_EQ(rig.bufferDirection, -1);
  }
}

TEST(PlayingStep, AReverseRequestIsDroppedNotKept) {
  PlayfieldRig rig;
  rig.bufferDirection = 3;
  rig.StepNow();
  EXPECT_EQ(rig.bufferDirection, -1);
  // Landing the glides first lets the second step show that the dropped request does not return:
  // two steps right take the head from column 8 to 10.
  rig.Settle();
  rig.StepNow();
  EXPECT_EQ(rig.SnakeDirections(), (std::vector<int64_t>{1, 1, 1}));
  EXPECT_EQ(positionTweens.at(0).end, Centre({10, 4}));
}

TEST(PlayingStep, LeavingTheFieldEndsTheGameAtTheHead) {
  const struct {
    TileIndex head;
    int64_t direction;
  } cases[] = {{{15, 4}, 1}, {{0, 4}, 3}, {{8, 0}, 0}, {{8, 7}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "head on " << c.head.ix << ", " << c.head.iy);
    PlayfieldRig rig;
    const DirectionStep& d = DirectionTable(c.direction);
    // Lays the body out straight behind the head, against its direction: for a head on (15, 4)
    // moving right, behind(1) is (14, 4) and behind(2) is (13, 4).
    auto behind = [&](int n) {
      return TileIndex{c.head.ix - n * static_cast<int>(d.sx),
                       c.head.iy - n * static_cast<int>(d.sy)};
    };
    rig.PlaceSnake({{c.head, c.direction}, {behind(1), c.direction}, {behind(2), c.direction}});
    OnKeyDown(rig.keys, kKeyS);  // read after the step, in the same frame

    rig.StepNow();

    EXPECT_EQ(rig.printed.str(), "Detected leaving playfield\n");
    EXPECT_EQ(rig.fsm.state, GState_GameOver);
    EXPECT_EQ(rig.sounds, std::vector<ESound>{Sound_OutOfField});
    EXPECT_TRUE(positionTweens.empty());
    EXPECT_EQ(rig.SnakeTiles(), (Tiles{c.head, behind(1), behind(2)}));
    // The nodes stay on their last tiles, but the snake's marks are wiped from the field; the
    // food's mark remains.
    EXPECT_EQ(rig.MarkedTiles(TileSnake), Tiles{});
    EXPECT_EQ(rig.MarkedTiles(TileFood), (Tiles{{12, 1}}));
    EXPECT_EQ(rig.bufferDirection, 2);
    EXPECT_EQ(rig.statusTexts, std::vector<std::string>{"0"});
  }
}

TEST(PlayingStep, MovingIntoTheTailsTileIsACollision) {
  PlayfieldRig rig;
  // A square: the head turns left into the tail's tile, which the tail is about to leave.
  rig.PlaceSnake({{{8, 4}, 0}, {{8, 5}, 0}, {{7, 5}, 1}, {{7, 4}, 2}});
  rig.bufferDirection = 3;

  rig.StepNow();

  EXPECT_EQ(rig.printed.str(), "Detected collision with self\n");
  EXPECT_EQ(rig.fsm.state, GState_GameOver);
  EXPECT_EQ(rig.sounds, std::vector<ESound>{Sound_SelfCollide});
  EXPECT_TRUE(positionTweens.empty());
  EXPECT_EQ(rig.SnakeTiles(), (Tiles{{8, 4}, {8, 5}, {7, 5}, {7, 4}}));
  // Only the head's entry changes, from 0 to 3: the turn is applied before the collision is found,
  // and the other segments do not take over new directions.
  EXPECT_EQ(rig.SnakeDirections(), (std::vector<int64_t>{3, 0, 1, 2}));
  EXPECT_EQ(rig.head->rotation.y, -0.5f * kPi);
  EXPECT_EQ(rig.MarkedTiles(TileSnake), Tiles{});
}

TEST(PlayingStep, EatingSpeedsUpGrowsAndMovesTheFood) {
  PlayfieldRig rig;
  rig.PutFood({9, 4});
  rig.Frame();

  EXPECT_EQ(rig.sounds, std::vector<ESound>{Sound_Eat});
  EXPECT_EQ(gameSession.level, 1);
  EXPECT_EQ(gameSession.stepTime, StepTimeForLevel(1));
  EXPECT_EQ(rig.statusTexts, std::vector<std::string>{"1"});
  EXPECT_EQ(rig.printed.str(), "Inserted new body segment before tail\n");
  // The next step comes after the old step time; this step's glides already use the new one.
  EXPECT_EQ(rig.stepTimer, 0.8f);
  ASSERT_EQ(positionTweens.size(), 3u);  // the tail is held
  for (const PositionTween& tween : positionTweens)
    EXPECT_EQ(tween.time, StepTimeForLevel(1) * 0.8f);
  // The third glide is the new segment's: it starts on the tail's tile (6, 4) and moves to (7, 4),
  // while the tail stays put behind it.
  EXPECT_EQ(positionTweens[2].start, Centre({6, 4}));
  EXPECT_EQ(positionTweens[2].end, Centre({7, 4}));

  rig.Settle();
  const Tiles snakeTiles = {{9, 4}, {8, 4}, {7, 4}, {6, 4}};
  EXPECT_EQ(rig.SnakeTiles(), snakeTiles);
  EXPECT_EQ(rig.SnakeDirections(), (std::vector<int64_t>{1, 1, 1, 1}));
  EXPECT_FALSE(rig.snake.back().hold);
  EXPECT_EQ(rig.MarkedTiles(TileSnake), (Tiles{{6, 4}, {7, 4}, {8, 4}, {9, 4}}));
  // The new food tile is read from the field, not named in advance; exactly one mark must remain
  // and the food's node must stand on it.
  const Tiles food = rig.MarkedTiles(TileFood);
  ASSERT_EQ(food.size(), 1u);
  EXPECT_EQ(TileOf(*rig.food), food[0]);
  EXPECT_EQ(rig.food->position, Centre(food[0]));

  // The next step moves the tail again, onto the tile the new segment left.
  rig.PutFood({0, 0});
  rig.StepNow();
  rig.Settle();
  EXPECT_EQ(rig.SnakeTiles(), (Tiles{{10, 4}, {9, 4}, {8, 4}, {7, 4}}));
}

TEST(PlayingStep, GrowingInTwoConsecutiveStepsHoldsTheTailTwice) {
  PlayfieldRig rig;
  rig.PutFood({9, 4});
  rig.StepNow();
  rig.Settle();
  rig.PutFood({10, 4});
  rig.StepNow();
  rig.Settle();

  ASSERT_EQ(rig.snake.size(), 5u);
  EXPECT_EQ(rig.SnakeTiles(), (Tiles{{10, 4}, {9, 4}, {8, 4}, {7, 4}, {6, 4}}));
  // Skips the head and the first body segment. Each new segment goes directly before the tail, so
  // the older copy comes first, nearer the head.
  auto it = std::next(rig.snake.begin(), 2);
  EXPECT_EQ(it->model, rig.container->children[0]);
  EXPECT_EQ((++it)->model, rig.container->children[1]);
  EXPECT_EQ(gameSession.level, 2);
  EXPECT_EQ(rig.MarkedTiles(TileSnake).size(), 5u);
}

TEST(PlayingStep, AtLevel100EatingStillGrowsButNoLongerSpeedsUp) {
  PlayfieldRig rig;
  // Set after the rig is built, since its constructor starts a new game and would overwrite the
  // level and step time.
  gameSession.level = 100;
  gameSession.stepTime = StepTimeForLevel(100);
  rig.PutFood({9, 4});
  rig.Frame();
  EXPECT_EQ(gameSession.level, 100);
  EXPECT_EQ(gameSession.stepTime, StepTimeForLevel(100));
  EXPECT_EQ(rig.snake.size(), 4u);
  EXPECT_EQ(rig.statusTexts, std::vector<std::string>{"100"});
}

// A NaN subtracted from the countdown would make it NaN for good, and since NaN fails every
// ordered comparison, no later frame could find it run out. The normal frame that follows proves
// that stepping still works.
TEST(PlayingStep, ANaNFrameTimeMakesNoStepAndLeavesTheCountdownIntact) {
  PlayfieldRig rig;
  rig.Frame(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(positionTweens.empty());
  EXPECT_EQ(rig.stepTimer, 0.0f);
  EXPECT_EQ(rig.statusTexts, std::vector<std::string>{"0"});
  rig.Frame();
  EXPECT_EQ(positionTweens.size(), 3u);
}

TEST(PlayingStep, AGlideALongFrameLeftUnfinishedEndsWhenTheNextStepBegins) {
  PlayfieldRig rig;
  rig.Frame(0.016f);
  rig.Frame(0.016f);
  rig.Frame(0.79f);  // its update shows the glide barely started, then the next step comes
  ASSERT_EQ(positionTweens.size(), 3u);
  // The second frame left 0.784 s, which 0.79 s exceeds. The new glide starts from the tile where
  // the old one was to end, not from where the node was last shown, so segments cannot drift off
  // the tile centres.
  EXPECT_EQ(positionTweens[0].start, Centre({9, 4}));
  EXPECT_EQ(positionTweens[0].end, Centre({10, 4}));
  EXPECT_EQ(positionTweens[2].start, Centre({7, 4}));
  EXPECT_EQ(rig.MarkedTiles(TileSnake), (Tiles{{8, 4}, {9, 4}, {10, 4}}));
}

}  // namespace
}  // namespace coilrun
