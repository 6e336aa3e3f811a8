// A thousand games through the real start-up and frame loop, played by a scripted player: some
// games steer greedily for the food and grow long, most turn at random and die early. Memory must
// not creep: every game's segments and model copies are released at the next title screen.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>

#include "headless_rig.hpp"
#include "input/keyboard_state.hpp"
#include "playfield/snake_body.hpp"
#include "playfield/tile_field.hpp"

namespace {

using namespace coilrun;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMeasuresMemory = false;  // the sanitizer's quarantine holds freed memory back
#else
constexpr bool kMeasuresMemory = true;
#endif

long HeapInUseBytes() {
  return static_cast<long>(mallinfo2().uordblks);
}

long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4;
}

// Direction keys by direction code: up, right, down, left.
constexpr int kDirectionKeys[4] = {kKeyW, kKeyD, kKeyS, kKeyA};

// Greedy games eat up to this level and then stop caring, so the longest snake of the run is
// reached within the first ten games and memory measured after them has seen its peak.
constexpr int64_t kGreedyLevelCap = 30;

struct ScriptedPlayer {
  std::mt19937 random{12345};
  int heldKey = -1;

  // Picks a safe direction (inside the field, onto no snake tile) that closes the gap to the food,
  // never the reverse of moving; any non-reversing direction when none is safe.
  static int GreedyDirection(const Game& game) {
    const glm::vec3 head = game.snake.front().model->position;
    const glm::vec3 food = game.foodMesh->position;
    const int64_t moving = game.snake.front().direction;
    int best = static_cast<int>(moving);
    float bestScore = -1e9f;
    for (int d = 0; d < 4; ++d) {
      if (std::abs(d - moving) == 2) continue;
      const DirectionStep& step = DirectionTable(d);
      const float tx = head.x + step.sx;
      const float tz = head.z + step.sy;
      const bool safe =
          !isTileOutside(tx, tz) && getTileInField(tx, tz, game.tileField) != TileSnake;
      const float score = (safe ? 100.0f : 0.0f) - std::fabs(food.x - tx) - std::fabs(food.z - tz);
      if (score > bestScore) {
        bestScore = score;
        best = d;
      }
    }
    return best;
  }

  void Steer(headless::HeadlessGame& rig, int direction) {
    const int key = kDirectionKeys[direction];
    if (key == heldKey) return;
    if (heldKey >= 0) rig.shell.ReleaseKey(heldKey);
    rig.shell.PressKey(key);
    heldKey = key;
  }

  void LetGo(headless::HeadlessGame& rig) {
    if (heldKey >= 0) rig.shell.ReleaseKey(heldKey);
    heldKey = -1;
  }

  // Plays one game from the title screen to the next title screen; returns the frames it took.
  int PlayOneGame(headless::HeadlessGame& rig, bool greedy) {
    constexpr double kFrame = 1.0 / 60.0;
    int frames = 0;
    rig.Tap(kKeySpace);
    while (gameSession.fsm.prevState != GState_TitleSequence || frames < 10) {
      if (gameSession.fsm.prevState == GState_Playing) {
        if (greedy && gameSession.level < kGreedyLevelCap) {
          Steer(rig, GreedyDirection(*rig.game));
        } else if (random() % 40 == 0) {
          Steer(rig, static_cast<int>(random() % 4));
        }
      } else {
        LetGo(rig);
      }
      rig.Frame(kFrame);
      if (++frames > 200000) break;
    }
    LetGo(rig);
    return frames;
  }
};

using Soak = headless::HeadlessGame;

TEST_F(Soak, AThousandGamesKeepMemoryFlatAndEveryGameStartsClean) {
  ASSERT_TRUE(RunUntilIn(GState_TitleSequence));
  ScriptedPlayer player;
  long residentAfterTenth = 0;
  long heapAfterTenth = 0;
  long totalFrames = 0;
  int64_t longestLevel = 0;
  int64_t levelSum = 0;
  for (int gameNumber = 1; gameNumber <= 1000; ++gameNumber) {
    const int frames = player.PlayOneGame(*this, gameNumber % 4 == 0);
    ASSERT_LT(frames, 200000) << "game " << gameNumber << " never came back to the title";
    totalFrames += frames;
    longestLevel = std::max(longestLevel, gameSession.level);
    levelSum += gameSession.level;
    // Back on the title screen: the last game's copies are gone, the snake is three segments.
    ASSERT_TRUE(game->snakeModels.bodyContainer->children.empty());
    ASSERT_EQ(game->snake.size(), 3u);
    ASSERT_TRUE(positionTweens.empty());
    // The printed lines and the started sounds the rig records are not what is measured.
    out.str("");
    shell.soundLog.clear();
    if (gameNumber == 10) {
      residentAfterTenth = ResidentKiB();
      heapAfterTenth = HeapInUseBytes();
    }
  }
  const long residentAfterLast = ResidentKiB();
  const long heapAfterLast = HeapInUseBytes();
  std::printf(
      "soak: %ld frames, longest game reached level %lld, mean level %.1f, "
      "resident after game 10: %ld KiB, after game 1000: %ld KiB; heap in use %ld / %ld bytes\n",
      totalFrames, static_cast<long long>(longestLevel), static_cast<double>(levelSum) / 1000.0,
      residentAfterTenth, residentAfterLast, heapAfterTenth, heapAfterLast);
  EXPECT_GT(totalFrames, 500000);
  EXPECT_GE(longestLevel, kGreedyLevelCap);
  if (kMeasuresMemory) {
    // Resident memory moves by a page or two as the allocator trims; a leak would grow it
    // steadily over the 990 games in between.
    EXPECT_LE(residentAfterLast, residentAfterTenth + 64);
    // Buffers that keep their largest size (a label image, the captured output) may differ by a
    // little; one lost segment a game would be hundreds of kilobytes.
    EXPECT_LE(heapAfterLast, heapAfterTenth + 16 * 1024);
  }
}

}  // namespace
