/*
 * Drives the game through a headless shell one frame at a time, then checks its state, scene
 * nodes, tile field, labels, sounds and printed lines. The fixture tests call Frame, Tap or
 * RunUntilIn and then read the game they have just advanced; two plain tests set up their own
 * shell instead. Expected timings count default frames of a quarter second, so four frames make a
 * second. A state change shows in State() at the end of one frame, while the new state's entry
 * work runs in the next, which is why many tests step one more frame before looking. The
 * diagnostic stream and positionTweens live outside any game object, so a test without the fixture
 * has to restore them itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "headless_rig.hpp"
#include "input/keyboard_state.hpp"
#include "presentation/stage.hpp"

namespace {

using namespace coilrun;
using headless::HeadlessGame;

// Tests compare the shell's whole sound log against these paths, so order, repeats and stray
// sounds all matter.
const std::string kMenu = "assets/sfx/menu.wav";
const std::string kStart = "assets/sfx/start.wav";
const std::string kEat = "assets/sfx/eat.wav";
const std::string kOutOfField = "assets/sfx/out_of_field.wav";
const std::string kGameOver = "assets/sfx/gameover.wav";

glm::vec3 Position(const platform::NodePtr& node) {
  return node->position;
}

// The printout of a field: eight rows of sixteen digits, top row first.
std::vector<std::string> Rows(const TileField& field) {
  // The field is indexed column first, [ix][iy], while the printout runs row by row, so the row is
  // the outer loop here. Adding the tile value to '0' gives one character only for values 0 to 9.
  // The rows serve both to compare two fields and to predict the printed one.
  std::vector<std::string> rows;
  for (int iy = 0; iy < 8; ++iy) {
    std::string row;
    for (int ix = 0; ix < 16; ++ix) row += static_cast<char>('0' + field[ix][iy]);
    rows.push_back(row);
  }
  return rows;
}

// Used after the very first Init frame and again after a finished game, so it also proves that
// Init undoes a game: the body container is empty and the snake is back to three segments. The
// ASSERT inside leaves only this function when it fails; the calling test carries on.
void ExpectTitleArrangement(const Game& game) {
  EXPECT_EQ(game.mainText->label.text, "Coilrun");
  EXPECT_TRUE(game.mainText->visible);
  EXPECT_EQ(Position(game.snakeModels.head), glm::vec3(4, 0.5f, -3));
  EXPECT_EQ(Position(game.snakeModels.body), glm::vec3(3, 0.8f, -3));
  EXPECT_EQ(Position(game.snakeModels.tail), glm::vec3(2, 1, -3));
  for (const auto& model : {game.snakeModels.head, game.snakeModels.body, game.snakeModels.tail}) {
    EXPECT_EQ(model->rotation, glm::vec3(0, kHalfPi, 0));
  }
  EXPECT_EQ(Position(game.foodMesh), glm::vec3(-2, 0.5f, 3));
  EXPECT_TRUE(game.foodMesh->visible);
  EXPECT_TRUE(game.snakeModels.bodyContainer->children.empty());
  ASSERT_EQ(game.snake.size(), 3u);
  // Front to back the types must read 0, 1, 2, that is head, body, tail; the pointer checks below
  // tie both ends to their models.
  int64_t segType = 0;
  for (const SnakeSegment& segment : game.snake) {
    EXPECT_EQ(segment.segType, segType++);
    EXPECT_EQ(segment.direction, 1);
    EXPECT_FALSE(segment.hold);
  }
  EXPECT_EQ(game.snake.front().model, game.snakeModels.head);
  EXPECT_EQ(game.snake.back().model, game.snakeModels.tail);
  EXPECT_EQ(game.bodyColorAlternate, 0);
}

TEST_F(HeadlessGame, StartUpBuildsTheSceneInOrderBeforeTheFirstFrame) {
  EXPECT_EQ(LinesStartingWith("Loaded model:").size(), 3u);
  std::vector<std::string> names;
  for (const auto& child : game->scene->children) names.push_back(child->name);
  const std::vector<std::string> expected = {
      "mainText",      "subText",
      "statusText",    "bestText",
      "camera",        "playfield_mesh",
      names[6],  // the head and body scenes are named by their files
      names[7],        "snake_body_container",
      names[9],        "food_mesh",
      "ambient light", "point light",
      "grid"};
  EXPECT_EQ(names, expected);
  // The list above copied entries 6, 7 and 9 from the scene itself, so those names match by
  // construction. These pointer comparisons are what really pin the three models to their places.
  EXPECT_EQ(game->scene->children[6], game->snakeModels.head);
  EXPECT_EQ(game->scene->children[7], game->snakeModels.body);
  EXPECT_EQ(game->scene->children[9], game->snakeModels.tail);

  EXPECT_EQ(shell.Renderer3D().clearColor, kClearColor);
  EXPECT_EQ(shell.Renderer3D().Viewport(), glm::ivec4(0, 0, 1280, 720));
  EXPECT_FLOAT_EQ(game->cam->camera.aspect, 1.7777778f);
  EXPECT_EQ(game->mainText->label.text, "Coilrun");
  EXPECT_TRUE(game->mainText->visible);
  EXPECT_TRUE(game->subText->visible);
  EXPECT_FALSE(game->statusText->visible);
  EXPECT_FALSE(game->bestText->visible);  // no best level kept in this rig
  EXPECT_EQ(Position(game->foodMesh), glm::vec3(-2, 0.5f, 3));
  EXPECT_EQ(game->snakeModels.body->rotation.y, kHalfPi);
  EXPECT_TRUE(game->snake.empty());
  EXPECT_EQ(gameSession.fsm.state, GState_Init);
  // Room reserved up front lets both lists grow to 128 entries during play without reallocating.
  EXPECT_GE(game->snakeModels.bodyContainer->children.capacity(), 128u);
  EXPECT_GE(positionTweens.capacity(), 128u);
  EXPECT_EQ(game->playing.playing_bufferDirection, -1);
  // The finished scene was handed to the shell to prepare and show, once, before any frame.
  EXPECT_EQ(shell.firstFramesPrepared, 1);
  EXPECT_EQ(shell.framesRun, 0);
  EXPECT_EQ(shell.Renderer3D().renders, 0);
}

TEST_F(HeadlessGame, InitLastsOneFrameThenTheTitleBlinksItsSubtitleEverySecond) {
  // Drops the start-up printout so that the next check sees only what the first frame prints.
  out.str("");
  Frame();  // 1: Init updater, no transition
  EXPECT_TRUE(Lines().empty());
  // The first frame only selects the title: prevState is still Init and nothing has been printed.
  // The line about leaving Init and the title's entry line both come from frame 2.
  EXPECT_EQ(State(), GState_TitleSequence);
  EXPECT_EQ(gameSession.fsm.prevState, GState_Init);
  ExpectTitleArrangement(*game);
  EXPECT_EQ(shell.Renderer3D().clears, 1);
  EXPECT_EQ(shell.Renderer3D().renders, 1);

  std::vector<bool> shown;
  for (int frame = 2; frame <= 10; ++frame) {
    Frame();
    shown.push_back(game->subText->visible);
  }
  EXPECT_EQ(Lines(), (std::vector<std::string>{"FSM: Leaving INIT state",
                                               "FSM: I am now in Title Sequence START event"}));
  EXPECT_EQ(game->subText->label.text, "Press SPACE to begin");
  // Hidden for the first second (the entry frame counts), then one second on, one off.
  EXPECT_EQ(shown, (std::vector<bool>{false, false, false, true, true, true, true, false, false}));
  EXPECT_EQ(shell.soundLog, std::vector<std::string>{kMenu});
  EXPECT_EQ(State(), GState_TitleSequence);
}

// Where the main pointer is a finger the entry point says so, and the title asks for a tap.
struct FingerGame : HeadlessGame {
  // GoogleTest constructs the fixture before it calls SetUp or the test body, so the option is
  // already set when either runs.
  FingerGame() { options.tapToBegin = true; }
};

TEST_F(FingerGame, TheTitleAsksForATap) {
  Frames(2);
  EXPECT_EQ(State(), GState_TitleSequence);
  EXPECT_EQ(game->subText->label.text, "Tap to begin");
}

TEST_F(HeadlessGame, SpaceReleasePlacesTheSnakeAndPlayStartsOneSecondLater) {
  Frames(3);
  shell.PressKey(kKeySpace);
  Frame();
  EXPECT_EQ(State(), GState_TitleSequence);  // a press alone does nothing
  shell.ReleaseKey(kKeySpace);
  Frame();
  EXPECT_EQ(State(), GState_Placement);
  // From here on the captured text holds only what placement and the start of play print.
  out.str("");

  Frame();  // placement entry
  EXPECT_EQ(gameSession.fsm.prevState, GState_Placement);
  EXPECT_FALSE(game->subText->visible);
  EXPECT_EQ(game->mainText->label.text, "START");
  EXPECT_TRUE(game->mainText->visible);
  EXPECT_EQ(game->statusText->label.text, "0");
  EXPECT_TRUE(game->statusText->visible);
  EXPECT_EQ(gameSession.level, 0);
  EXPECT_EQ(gameSession.stepTime, 0.8f);
  // Tile centres lie at x = ix - 7.5 and z = iy - 3.5. The head at (0.5, 0.5) is therefore tile
  // (8, 4), and the tail at x = -1.5 is tile (6, 4), matching the expected field below.
  EXPECT_EQ(Position(game->snakeModels.head), glm::vec3(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(Position(game->snakeModels.body), glm::vec3(-0.5f, 0.5f, 0.5f));
  EXPECT_EQ(Position(game->snakeModels.tail), glm::vec3(-1.5f, 0.5f, 0.5f));

  // Exactly the three snake tiles and the food tile, away from the head.
  const glm::vec3 food = Position(game->foodMesh);
  const TileIndex foodTile = WorldToTile(food.x, food.z);
  // Food must stay outside the block two columns and one row around the head at (8, 4). That block
  // also contains the snake's other two tiles, so the food mark written below can't overwrite a
  // snake tile.
  EXPECT_FALSE(foodTile.ix >= 6 && foodTile.ix <= 10 && foodTile.iy >= 3 && foodTile.iy <= 5);
  TileField expected{};
  expected[6][4] = expected[7][4] = expected[8][4] = TileSnake;
  expected[foodTile.ix][foodTile.iy] = TileFood;
  EXPECT_EQ(Rows(game->tileField), Rows(expected));

  Frames(2);
  EXPECT_EQ(State(), GState_Placement);
  Frame();  // the fourth quarter second, counting the entry frame
  EXPECT_EQ(State(), GState_Playing);

  Frame();  // placement ends, the tile field is printed and the first step is made at once
  EXPECT_FALSE(game->mainText->visible);
  // The printed field is the one from before the first step: it lacks tile (9, 4), although the
  // live field already has it by the end of this same frame.
  std::vector<std::string> printed = Rows(expected);
  printed.push_back("");
  const std::vector<std::string> lines = Lines();
  const std::vector<std::string> expectedLines = [&] {
    std::vector<std::string> l{"FSM: Placement"};
    l.insert(l.end(), printed.begin(), printed.end());
    l.push_back("FSM: Start Playing");
    return l;
  }();
  // Only the first eleven lines are compared, since the step made in this frame may print more.
  // The min keeps the range inside the output when fewer lines were printed, so that case fails as
  // a mismatch.
  EXPECT_EQ(std::vector<std::string>(lines.begin(),
                                     lines.begin() + std::min(lines.size(), expectedLines.size())),
            expectedLines);
  // One glide for each of the three segments. The head's ends one tile to the right, from x = 0.5
  // to 1.5, and the tile field already marks that target while the model is still moving.
  EXPECT_EQ(positionTweens.size(), 3u);
  EXPECT_EQ(positionTweens.front().end, glm::vec3(1.5f, 0.5f, 0.5f));
  EXPECT_EQ(game->tileField[9][4], TileSnake);
  EXPECT_EQ(shell.soundLog, (std::vector<std::string>{kMenu, kStart}));
}

TEST_F(HeadlessGame, GameEndsAtTheEdgeAndGameOverReturnsToTheTitleKeepingTheLevelShown) {
  Frame();
  Tap(kKeySpace);
  ASSERT_TRUE(RunUntilIn(GState_Playing));
  ASSERT_TRUE(RunUntilIn(GState_GameOver, 400));  // nobody steers: the head runs off the right

  const std::vector<std::string> lines = Lines();
  // How much food lies on the straight run isn't fixed, so the count comes from the printout and
  // the rest must agree with it. With two eaten, the level is 2, the counter reads "2", the snake
  // has five segments and two eat sounds stand between the start and out-of-field sounds.
  const auto eaten =
      std::count(lines.begin(), lines.end(), "Inserted new body segment before tail");
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Detected leaving playfield"), 1);
  EXPECT_EQ(gameSession.level, eaten);
  EXPECT_EQ(game->mainText->label.text, "GAME OVER");
  EXPECT_TRUE(game->mainText->visible);
  EXPECT_EQ(game->statusText->label.text, std::to_string(eaten));
  EXPECT_TRUE(positionTweens.empty());
  EXPECT_EQ(game->snake.size(), 3u + static_cast<size_t>(eaten));

  // Game over lasts three seconds counting its entry frame, then Init runs for one frame.
  Frames(10);
  // The entry frame plus ten more makes 11 frames, or 2.75 seconds; the twelfth completes the
  // three seconds.
  EXPECT_EQ(State(), GState_GameOver);
  Frame();
  EXPECT_EQ(State(), GState_Init);
  Frame();
  EXPECT_EQ(State(), GState_TitleSequence);
  ExpectTitleArrangement(*game);
  EXPECT_TRUE(game->statusText->visible);
  EXPECT_EQ(game->statusText->label.text, std::to_string(eaten));
  Frame();
  EXPECT_TRUE(game->statusText->visible);

  EXPECT_EQ(LinesStartingWith("FSM: "),
            (std::vector<std::string>{
                "FSM: Leaving INIT state", "FSM: I am now in Title Sequence START event",
                "FSM: Placement", "FSM: Start Playing", "FSM: Leaving INIT state",
                "FSM: I am now in Title Sequence START event"}));
  std::vector<std::string> sounds{kMenu, kStart};
  sounds.insert(sounds.end(), static_cast<size_t>(eaten), kEat);
  sounds.insert(sounds.end(), {kOutOfField, kGameOver, kMenu});
  EXPECT_EQ(shell.soundLog, sounds);
}

TEST_F(HeadlessGame, SpaceReleasedAfterTheInitFrameEndsTheTitleAfterOneUpdate) {
  Frame();
  Tap(kKeySpace);
  Frame();  // title entry: its first update already sees the release
  EXPECT_EQ(gameSession.fsm.prevState, GState_TitleSequence);
  EXPECT_EQ(State(), GState_Placement);
}

TEST_F(HeadlessGame, SteeringKeyHeldThroughPlacementDoesNotSteerUntilPressedAgain) {
  Frame();
  Tap(kKeySpace);
  ASSERT_TRUE(RunUntilIn(GState_Placement));
  shell.PressKey(kKeyW);
  ASSERT_TRUE(RunUntilIn(GState_Playing));
  // With a step time of 0.8 seconds, these eight frames span 2 seconds.
  Frames(8);  // two more steps
  EXPECT_EQ(game->snakeModels.head->position.z, 0.5f);
  EXPECT_EQ(game->snake.front().direction, 1);

  shell.ReleaseKey(kKeyW);
  // A frame between release and press lets the game see the key up, so that the second press
  // counts as a new one.
  Frame();
  shell.PressKey(kKeyW);
  Frames(6);
  EXPECT_EQ(game->snake.front().direction, 0);
}

TEST(HeadlessRun, EscapeReleasePrintsExitingAndNoFurtherFrameRuns) {
  std::ostringstream out;
  platform::SetDiagnosticStream(&out);
  platform::HeadlessShell shell(1280, 720);
  shell.poll = [&shell](int64_t frame) {
    if (frame == 2) shell.PressKey(kKeyEscape);
    if (frame == 4) shell.ReleaseKey(kKeyEscape);
  };
  RunGame(shell, coilrun::DesktopStartupSettings());
  // The tween list outlives the game that RunGame ran, so leftover glides would otherwise show up
  // in later tests.
  positionTweens.clear();
  // The stream is a local of this test and must be detached before it goes out of scope.
  platform::SetDiagnosticStream(nullptr);
  EXPECT_TRUE(shell.ShouldClose());
  EXPECT_EQ(shell.framesRun, 5);
  EXPECT_TRUE(out.str().ends_with("\nExiting\n")) << out.str();
}

TEST_F(HeadlessGame, LabelsFollowTheWindowSize) {
  // "Coilrun" at 1280 x 720 is 223 x 80: its box's top-left is (529, 320).
  Frame();
  EXPECT_EQ(game->mainText->position, glm::vec3(529, 320, 0));
  EXPECT_EQ(game->mainText->label.contentWidth, 223.0f);
  EXPECT_EQ(game->mainText->label.contentHeight, 80.0f);
  EXPECT_EQ(game->subText->label.contentHeight, 40.0f);
  EXPECT_EQ(game->statusText->label.contentHeight, 36.0f);

  // Resized: both centred labels move at once, the level counter stays; minimised: nothing moves.
  shell.Resize(1600, 900);
  EXPECT_EQ(shell.Renderer3D().Viewport(), glm::ivec4(0, 0, 1600, 900));
  // Centring gives (1600 - 223) / 2 = 688.5, which rounds to 689, and (900 - 80) / 2 = 410.
  EXPECT_EQ(game->mainText->position, glm::vec3(689, 410, 0));
  const float subWidth = game->subText->label.contentWidth;
  EXPECT_EQ(glm::vec2(game->subText->position),
            UIElementPosition({1600, 900}, {subWidth, 40}, kSubTextPlace));
  shell.Resize(0, 0);
  EXPECT_EQ(game->mainText->position, glm::vec3(689, 410, 0));

  // Texts set later are placed on the current size too.
  shell.Resize(1920, 1080);
  Tap(kKeySpace);
  ASSERT_TRUE(RunUntilIn(GState_Placement));
  const platform::Label& label = game->mainText->label;
  EXPECT_EQ(game->mainText->label.text, "START");
  EXPECT_EQ(
      glm::vec2(game->mainText->position),
      UIElementPosition({1920, 1080}, {label.contentWidth, label.contentHeight}, kMainTextPlace));
  EXPECT_EQ(game->statusText->position, glm::vec3(16, 10, 0));
}

TEST_F(HeadlessGame, InitShowsFoodAgainThatAFullFieldHid) {
  Frame();
  Tap(kKeySpace);
  ASSERT_TRUE(RunUntilIn(GState_Playing));
  // Stands in for filling the whole field, which would take far too many steps to play out here.
  game->foodMesh->visible = false;
  ASSERT_TRUE(RunUntilIn(GState_Init, 400));
  EXPECT_TRUE(game->foodMesh->visible);
}

// A page zoomed, or a window moved to a denser screen: every label is rasterised again for the new
// density and placed where it was in window units; a minimised window changes nothing.
TEST_F(HeadlessGame, LabelsFollowAChangeOfPixelDensity) {
  Frame();
  const std::vector<platform::Node*> labels = {game->mainText.get(), game->subText.get(),
                                               game->statusText.get(), game->bestText.get()};
  std::vector<int> widths;
  for (const platform::Node* label : labels) widths.push_back(label->label.image->width);
  const glm::vec3 mainAt = game->mainText->position;
  // Ending at 1.0 checks that the labels return to their first widths and don't drift through
  // repeated rasterising.
  for (const float scale : {2.0f, 1.5f, 1.0f}) {
    SCOPED_TRACE(scale);
    shell.Resize(1280, 720, scale);
    shell.Resize(0, 0);
    for (size_t i = 0; i < labels.size(); ++i) {
      const platform::Label& label = labels[i]->label;
      SCOPED_TRACE(labels[i]->name);
      EXPECT_EQ(label.pixelScale, scale);
      // Image widths are whole pixels, so a width of 223 scaled by 1.5 gives 334.5 and can't match
      // exactly; the tolerance grows with the scale.
      EXPECT_NEAR(label.image->width, widths[i] * scale, 2.0 * scale);
    }
    EXPECT_NEAR(game->mainText->position.x, mainAt.x, 1.0f);
    EXPECT_NEAR(game->mainText->position.y, mainAt.y, 1.0f);
  }
}

TEST(HeadlessStartUp, ScaledDisplayRasterisesLabelsAtTheFramebufferScale) {
  std::ostringstream out;
  platform::SetDiagnosticStream(&out);
  platform::HeadlessShell shell(1280, 720);
  shell.Resize(1280, 720, 2.0f);
  GamePtr game = StartGame(shell, coilrun::DesktopStartupSettings());
  EXPECT_EQ(shell.Renderer3D().Viewport(), glm::ivec4(0, 0, 2560, 1440));
  EXPECT_FLOAT_EQ(game->cam->camera.aspect, 1.7777778f);
  EXPECT_EQ(game->mainText->label.pixelScale, 2.0f);
  EXPECT_EQ(game->statusText->label.pixelScale, 2.0f);
  // Placement is in window units, whatever the scale.
  const platform::Label& label = game->mainText->label;
  EXPECT_EQ(
      glm::vec2(game->mainText->position),
      UIElementPosition({1280, 720}, {label.contentWidth, label.contentHeight}, kMainTextPlace));
  // Destroys the game while the stream is still attached, so anything printed during teardown goes
  // to a live buffer.
  game.reset();
  platform::SetDiagnosticStream(nullptr);
}

}  // namespace
