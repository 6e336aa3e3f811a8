// The renderer's savings (lit shader variants, redrawing only what changed) must not change the
// picture. Each frame is drawn in a real window as the game draws it, and again by the reference
// path with every saving off, and the two are compared pixel by pixel: on the game's own frames,
// and on a small stage whose camera, lights, meshes and viewport change. Each frame is compared
// twice: as drawn over the frame before it, redrawing only what changed, and drawn whole with the
// other savings.
//
// Tolerance: one step of 255 in any channel. A variant folds constants that the general program
// reads from uniforms, so the shader compiler may round a product differently in the last bit.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bench/serpentine.hpp"
#include "game/game.hpp"
#include "game/state_machine.hpp"
#include "input/keyboard_state.hpp"
#include "platform/gl/gl_api.hpp"
#include "platform/gl/gl_renderer.hpp"
#include "platform/shell/glfw_shell.hpp"
#include "playfield/food_placement.hpp"
#include "playfield/movement_tweens.hpp"
#include "playfield/snake_body.hpp"
#include "playfield/tile_field.hpp"
#include "presentation/stage.hpp"
#include "snake/desktop_lookups.hpp"
#include "snake/startup.hpp"
#include "tests/gl/gl_pin_libraries.hpp"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kTolerance = 1;

struct Difference {
  int pixels = 0;   // pixels with any channel off
  int beyond = 0;   // pixels with a channel off by more than the tolerance
  int largest = 0;  // largest difference in any channel, in steps of 255
};

Difference Compare(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  Difference d;
  for (size_t i = 0; i + 3 < a.size(); i += 4) {
    int worst = 0;
    for (size_t c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[i + c] - b[i + c]));
    d.pixels += worst > 0;
    d.beyond += worst > kTolerance;
    d.largest = std::max(d.largest, worst);
  }
  return d;
}

class PictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::WindowSettings window;
    window.width = kWidth;
    window.height = kHeight;
    window.title = "Coilrun by Tamberlo";
    shell = platform::CreateGlfwShell(window);
    platform::PinLoadedLibraries();
    renderer = &dynamic_cast<platform::GlRenderer&>(shell->GetRenderer());
  }

  static constexpr platform::RenderOptions kReference{.shaderVariants = false,
                                                      .redrawChangesOnly = false};
  static constexpr platform::RenderOptions kWholeFrame{.redrawChangesOnly = false};

  std::vector<uint8_t> Read() {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    EXPECT_TRUE(renderer->ReadPixels(0, 0, kWidth, kHeight, pixels.data()));
    return pixels;
  }

  // Draws the scene with the given savings and reads the whole frame back.
  std::vector<uint8_t> Draw(platform::Node& scene, platform::Node& cam,
                            const platform::RenderOptions& options) {
    renderer->SetOptions(options);
    renderer->Clear();
    renderer->Render(scene, cam);
    renderer->SetOptions(platform::RenderOptions{});
    return Read();
  }

  // The frame drawn with the savings (as the next frame of the game would be, over the one
  // before it) against the reference.
  Difference OptimisedAgainstReference(platform::Node& scene, platform::Node& cam,
                                       const platform::RenderOptions& options,
                                       platform::RenderStats* optimisedStats = nullptr) {
    const std::vector<uint8_t> optimised = Draw(scene, cam, options);
    if (optimisedStats != nullptr) *optimisedStats = renderer->LastStats();
    return Compare(optimised, Draw(scene, cam, kReference));
  }

  std::unique_ptr<platform::Shell> shell;
  platform::GlRenderer* renderer = nullptr;
};

// The game's own frames, driven as the frame counter of the measurements drives them.
class GamePictureTest : public PictureTest {
 protected:
  void SetUp() override {
    PictureTest::SetUp();
    coilrun::SeedRandom(20240601);
    game = coilrun::StartGame(*shell, coilrun::DesktopStartupSettings());
  }
  void TearDown() override {
    game.reset();
    coilrun::positionTweens.clear();  // they point into the game just released
  }

  void Frame(double seconds) {
    coilrun::FrameUpdate(*game, *renderer, static_cast<int64_t>(seconds * 1e9));
    renderer->FinishFrame();
  }
  bool RunUntilIn(coilrun::EGameState state, double seconds, int limit = 200) {
    for (int i = 0; i < limit; ++i) {
      Frame(seconds);
      if (coilrun::gameSession.fsm.prevState == state) return true;
    }
    return false;
  }
  void TapSpace() {
    coilrun::OnKeyDown(game->keys, coilrun::kKeySpace);
    coilrun::OnKeyUp(game->keys, coilrun::kKeySpace, game->onEscapeReleased);
  }

  // Grows the snake to its length and lays it head first along the closed path of the
  // measurements, the head at path index length - 1.
  void LaySnakeOnPath(int length) {
    while (static_cast<int>(game->snake.size()) < length) game->playing.insertBodySegment();
    coilrun::DropAllTweens();
    coilrun::ClearTileField(game->tileField);
    int i = 0;
    for (coilrun::SnakeSegment& segment : game->snake) {
      const int at = bench::Serpentine::SegmentIndex(length - 1, i);
      const int behind = bench::Serpentine::SegmentIndex(at, 1);
      segment.direction = i == 0 ? path.directionToNext[behind] : path.directionToNext[at];
      segment.hold = false;
      const glm::vec3 centre = bench::TileCentre(path.tiles[at]);
      platform::SetPosition(*segment.model, centre);
      coilrun::ApplyHeading(*segment.model, coilrun::DirectionTable(segment.direction).ry);
      coilrun::SetTileInField(centre.x, centre.z, coilrun::TileSnake, game->tileField);
      ++i;
    }
  }

  // The next frame of the game drawn over the one before, as the game draws it, and drawn whole
  // with the other savings, each against the reference. Frames of play, where a few drawables
  // move, must have kept the rest.
  void ExpectSamePicture(const char* frame, bool playing) {
    platform::RenderStats stats;
    Difference d = OptimisedAgainstReference(*game->scene, *game->cam, {}, &stats);
    std::printf(
        "%s, over the frame before: %d pixels differ, %d by more than %d, largest %d; "
        "%d rectangles restored, %d drawables kept\n",
        frame, d.pixels, d.beyond, kTolerance, d.largest, stats.restoredRectangles,
        stats.drawablesKept);
    EXPECT_EQ(d.beyond, 0) << frame << ", over the frame before: largest difference " << d.largest;
    if (playing) {
      EXPECT_GT(stats.drawablesKept, 0) << frame;
      EXPECT_GT(stats.restoredRectangles, 0) << frame;
    }

    d = OptimisedAgainstReference(*game->scene, *game->cam, kWholeFrame, &stats);
    std::printf("%s, drawn whole: %d pixels differ, %d by more than %d, largest difference %d\n",
                frame, d.pixels, d.beyond, kTolerance, d.largest);
    EXPECT_EQ(d.beyond, 0) << frame << ": largest difference " << d.largest;
    // The savings were in use: the models came from variants.
    EXPECT_GT(stats.meshesFromVariants, 0) << frame;
  }

  coilrun::GamePtr game;
  bench::Serpentine path;
};

TEST_F(GamePictureTest, TitlePlacementPlayAndGameOverLookTheSameWithAndWithoutSavings) {
  ASSERT_TRUE(RunUntilIn(coilrun::GState_TitleSequence, 0.25));
  Frame(0.25);
  Frame(0.25);
  ExpectSamePicture("title screen", false);

  TapSpace();
  ASSERT_TRUE(RunUntilIn(coilrun::GState_Placement, 0.25));
  ExpectSamePicture("placement", false);

  ASSERT_TRUE(RunUntilIn(coilrun::GState_Playing, 0.25));
  // The snake as it starts: most of the frame is kept from the one before.
  // Two steps (the first after placement moves nothing), then frames into the glides (a glide
  // shows from the second frame after its step).
  for (int step = 0; step < 2; ++step) {
    game->playing.playing_stepTimer = 0.0f;
    Frame(1.0 / 60.0);
  }
  Frame(0.04);
  Frame(0.04);
  ExpectSamePicture("play, 3 segments mid-glide", true);
  Frame(0.04);
  ExpectSamePicture("play, 3 segments a frame later", true);

  constexpr int kLength = 100;
  LaySnakeOnPath(kLength);
  // Three steps along the path, then a frame during the glides that follow the last.
  int head = kLength - 1;
  for (int step = 0; step < 3; ++step) {
    game->playing.playing_bufferDirection = path.directionToNext[head];
    const glm::vec3 target = bench::TileCentre(path.tiles[(head + 1) % bench::kPathTiles]);
    coilrun::SetTileInField(target.x, target.z, coilrun::TileBlank, game->tileField);
    game->playing.playing_stepTimer = 0.0f;
    Frame(1.0 / 60.0);
    head = (head + 1) % bench::kPathTiles;
    ASSERT_EQ(coilrun::gameSession.fsm.state, coilrun::GState_Playing);
  }
  Frame(0.04);
  ExpectSamePicture("play, 100 segments mid-glide", false);

  // Turning the same way at every step coils the head into its own body.
  for (int i = 0; i < 600 && coilrun::gameSession.fsm.prevState != coilrun::GState_GameOver; ++i) {
    game->playing.playing_bufferDirection = (game->snake.front().direction + 1) % 4;
    Frame(1.0 / 30.0);
  }
  ASSERT_EQ(coilrun::gameSession.fsm.prevState, coilrun::GState_GameOver);
  Frame(0.25);
  ExpectSamePicture("game over", false);

  // The frame target is all the renderer keeps: a colour and a depth sample each.
  const platform::KeptMemory kept = renderer->Kept();
  std::printf("kept bytes: frame %lld + %lld\n", static_cast<long long>(kept.frameColour),
              static_cast<long long>(kept.frameDepth));
  EXPECT_EQ(kept.frameColour, int64_t{kWidth} * kHeight * 4 * renderer->FrameSamples());
}

// A paced loop shows a frame only when the renderer says it changed since the window was last
// given one. On the title screen that is the frame after each blink, and a frame that was not shown
// leaves the next changed one no worse: it still matches the reference.
TEST_F(GamePictureTest, TitleFramesBetweenBlinksAreUnchangedAndTheFrameAfterABlinkIsNot) {
  ASSERT_TRUE(RunUntilIn(coilrun::GState_TitleSequence, 0.25));
  Frame(0.01);
  const auto update = [this] { coilrun::FrameUpdate(*game, *renderer, 10'000'000); };
  for (int i = 0; i < 3; ++i) {
    update();
    EXPECT_TRUE(renderer->IsFrameUnchanged()) << "still frame " << i;
  }
  const bool subtitleShown = game->subText->visible;
  coilrun::gameSession.timer = 0.005f;
  update();  // draws the frame before the blink, then blinks
  EXPECT_TRUE(renderer->IsFrameUnchanged());
  ASSERT_NE(game->subText->visible, subtitleShown);
  update();
  EXPECT_FALSE(renderer->IsFrameUnchanged()) << "the frame that shows the blink";
  update();
  EXPECT_FALSE(renderer->IsFrameUnchanged()) << "not yet given to the window";
  renderer->FinishFrame();
  EXPECT_TRUE(renderer->IsFrameUnchanged()) << "given to the window";
  ExpectSamePicture("title screen after a blink", false);

  // A clear of its own, and a new window size, change the frame too.
  renderer->FinishFrame();
  renderer->Clear();
  EXPECT_FALSE(renderer->IsFrameUnchanged()) << "a clear asked for";
  renderer->FinishFrame();
  renderer->SetFramebufferSize({kWidth / 2, kHeight / 2});
  EXPECT_FALSE(renderer->IsFrameUnchanged()) << "a new size, not yet drawn";
  update();
  EXPECT_FALSE(renderer->IsFrameUnchanged()) << "a new size";
  renderer->SetFramebufferSize({kWidth, kHeight});
}

// Where the window system can show rectangles of the back buffer, a still screen's blink is
// copied into the window in its changed rectangles only, over the frame the back buffer still
// holds: they carry the new frame, and every other pixel of the window is left alone.
TEST_F(GamePictureTest, ABlinkCopiedInPlaceWritesItsRectanglesIntoTheWindowAndNothingElse) {
  ASSERT_TRUE(RunUntilIn(coilrun::GState_TitleSequence, 0.25));
  Frame(0.01);
  const auto readWindow = [] {
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  };
  // A mark in the window's back buffer, which only a copy of the whole frame would cover.
  GLfloat clear[4];
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glClearColor(1.0f, 0.0f, 1.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(clear[0], clear[1], clear[2], clear[3]);

  coilrun::gameSession.timer = 0.005f;
  for (int i = 0; i < 2; ++i) coilrun::FrameUpdate(*game, *renderer, 10'000'000);  // the blink
  const std::vector<platform::frame::PixelRect> rects(renderer->ChangedRects().begin(),
                                                      renderer->ChangedRects().end());
  ASSERT_FALSE(rects.empty());
  renderer->SetWindowKeepsFrame(true);
  renderer->FinishFrame();
  const std::vector<uint8_t> window = readWindow();
  const std::vector<uint8_t> frame = Read();
  int inside = 0;
  int outsideKept = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const size_t i = (static_cast<size_t>(y) * kWidth + x) * 4;
      const bool in = std::any_of(rects.begin(), rects.end(), [x, y](const auto& r) {
        return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
      });
      const bool marked = window[i] == 255 && window[i + 1] == 0 && window[i + 2] == 255;
      inside += in && std::equal(&window[i], &window[i + 3], &frame[i]);
      outsideKept += !in && marked;
    }
  }
  int area = 0;
  for (const auto& r : rects) area += static_cast<int>(r.Area());
  EXPECT_EQ(inside, area) << "pixels of the rectangles that hold the frame";
  EXPECT_EQ(outsideKept, kWidth * kHeight - area) << "pixels outside left as they were";
}

// In play a frame is shown exactly when the update before it moved something: through the glides
// (the first four fifths of each step) every frame, in the still rest of the step none.
TEST_F(GamePictureTest, PlayFramesAreChangedExactlyWhenTheUpdateBeforeMovedTheSnake) {
  Frame(0.25);
  TapSpace();
  ASSERT_TRUE(RunUntilIn(coilrun::GState_Playing, 0.25));
  // Two steps (the first after placement moves nothing), each starting the glides of the next.
  for (int step = 0; step < 2; ++step) {
    game->playing.playing_stepTimer = 0.0f;
    Frame(1.0 / 60.0);
  }
  const auto place = [this] {
    std::vector<glm::vec3> place;
    for (const coilrun::SnakeSegment& segment : game->snake) {
      place.push_back(segment.model->position);
      place.push_back(segment.model->rotation);
    }
    return place;
  };
  // 45 frames of 1/60 s: the glides' 0.64 s, then still frames until before the next step. A
  // frame draws where the update of the frame before left the snake.
  std::vector<glm::vec3> drawnBefore;
  std::vector<glm::vec3> drawnNow = place();
  int moving = 0;
  for (int frame = 0; frame < 45; ++frame) {
    coilrun::FrameUpdate(*game, *renderer, 16'666'667);
    if (frame > 0) {
      const bool moved = drawnNow != drawnBefore;
      EXPECT_EQ(renderer->IsFrameUnchanged(), !moved) << "frame " << frame;
      moving += moved;
    }
    renderer->FinishFrame();
    drawnBefore = drawnNow;
    drawnNow = place();
  }
  ASSERT_EQ(coilrun::gameSession.fsm.state, coilrun::GState_Playing);
  EXPECT_GE(moving, 35) << "frames of the glides";
  EXPECT_LE(moving, 40) << "frames of the glides";
}

// The game's stage (plane, grid and lights) with a red ball at the origin.
struct Stage {
  platform::NodePtr scene, cam, plane, grid, ball, light;
};

Stage MakeStage(platform::GlRenderer& renderer) {
  Stage stage{.scene = platform::MakeNode(),
              .cam = coilrun::MakeOverheadCamera(),
              .plane = coilrun::MakePlayfieldMesh(),
              .grid = coilrun::MakeStageGrid(),
              .ball = platform::MakeMesh(platform::MakeSphereGeometry(0.4f, 8, 8),
                                         platform::MakeStandardMaterial({1, 0, 0})),
              .light = coilrun::MakeStagePointLight()};
  platform::SetCameraAspect(*stage.cam, static_cast<float>(kWidth) / kHeight);
  for (const platform::NodePtr& node : {stage.cam, stage.plane, stage.grid, stage.ball}) {
    platform::AddChild(*stage.scene, node);
  }
  platform::AddChild(*stage.scene, coilrun::MakeStageAmbientLight());
  platform::AddChild(*stage.scene, stage.light);
  renderer.SetClearColor({0.1f, 0.095f, 0.12f, 1.0f});
  return stage;
}

// Prepared before the first frame, the scene's first frame draws nothing anew and looks as it
// would have. The first step draws the scene plainly, the second with the savings. The window has
// not shown the prepared frame, so that frame is not reported unchanged; once a frame was
// presented, the next with nothing changed is.
TEST_F(PictureTest, APreparedSceneCostsItsFirstFrameNothingAndLooksTheSame) {
  auto [scene, cam, plane, grid, ball, light] = MakeStage(*renderer);
  platform::SetPosition(*ball, {2.3f, 0.5f, -1.2f});
  renderer->Prepare(*scene, *cam);
  EXPECT_EQ(renderer->LastStats().meshesFromVariants, 0);
  renderer->PrepareFollowingFrames(*scene, *cam);
  EXPECT_GT(renderer->LastStats().meshesFromVariants, 0);

  renderer->Clear();
  renderer->Render(*scene, *cam);
  platform::RenderStats stats = renderer->LastStats();
  EXPECT_EQ(stats.restoredRectangles, 0);
  EXPECT_EQ(stats.drawablesKept, 3);  // the plane, the grid and the ball
  EXPECT_FALSE(stats.unchanged);
  const std::vector<uint8_t> first = Read();
  EXPECT_EQ(Compare(first, Draw(*scene, *cam, kReference)).beyond, 0);

  renderer->FinishFrame();
  renderer->Clear();
  renderer->Render(*scene, *cam);
  EXPECT_TRUE(renderer->LastStats().unchanged);
}

// The stage with a moving ball: after each change the frame, drawn over the one before, matches
// the reference. When only drawables changed it clears the rectangles where they were and are and
// draws again whatever touches them, the plane included, its depth with it: a ball half sunk into
// the plane shows only its upper half after a move. Any other change draws the frame whole.
TEST_F(PictureTest, OnlyTheChangedRectanglesAreClearedAndDrawnAgain) {
  auto [scene, cam, plane, grid, ball, light] = MakeStage(*renderer);
  struct Case {
    const char* change;
    std::function<void()> apply;
    bool changesOnly;  // only rectangles of the frame before are cleared
  };
  const std::vector<Case> cases = {
      {"first frame", [] {}, false},
      {"the ball moves",
       [&] {
         platform::SetPosition(*ball, {2.3f, 0.5f, -1.2f});
       },
       true},
      {"the ball sinks into the plane", [&] { platform::SetPositionY(*ball, -0.1f); }, true},
      {"the ball moves half sunk",
       [&] {
         platform::SetPosition(*ball, {-1.5f, -0.1f, 0.8f});
       },
       true},
      {"the camera moves",
       [&] {
         platform::SetPosition(*cam, {0.5f, 9.0f, 0.2f});
       },
       false},
      {"the light moves",
       [&] {
         platform::SetPosition(*light, {-2.0f, 1.5f, 1.0f});
       },
       false},
      {"the light dims", [&] { light->light.intensity = 3.0f; }, false},
      // The plane fills more than half of the frame.
      {"the plane moves", [&] { platform::SetPositionY(*plane, -0.3f); }, false},
      {"the plane changes colour",
       [&] {
         plane->materials.front()->diffuseColor = {0.6f, 0.2f, 0.2f};
       },
       false},
      {"the plane is hidden", [&] { plane->visible = false; }, false},
      {"the plane is shown again", [&] { plane->visible = true; }, false},
      {"the clear colour changes",
       [&] {
         renderer->SetClearColor({0.3f, 0.3f, 0.5f, 1.0f});
       },
       false},
      {"the viewport shrinks", [&] { renderer->SetViewport(100, 50, 640, 360); }, false},
      {"the viewport is whole again", [&] { renderer->SetViewport(0, 0, kWidth, kHeight); }, false},
      {"the grid moves", [&] { platform::SetPositionY(*grid, 0.2f); }, false},
      {"the ball comes out and moves",
       [&] {
         platform::SetPosition(*ball, {-1.5f, 0.5f, 0.8f});
       },
       true},
  };
  for (const Case& c : cases) {
    c.apply();
    platform::RenderStats stats;
    Difference d = OptimisedAgainstReference(*scene, *cam, {}, &stats);
    EXPECT_EQ(d.beyond, 0) << c.change << ": largest difference " << d.largest;
    EXPECT_EQ(stats.restoredRectangles > 0, c.changesOnly) << c.change;
    // The next frame, with nothing changed, drawn whole: it compiles its lights in.
    d = OptimisedAgainstReference(*scene, *cam, kWholeFrame, &stats);
    EXPECT_EQ(d.beyond, 0) << c.change << ", a frame later: largest difference " << d.largest;
    EXPECT_GT(stats.meshesFromVariants, 0) << c.change;
  }
  // Nothing changed since the frame before: nothing is cleared or drawn again.
  renderer->Clear();
  renderer->Render(*scene, *cam);
  EXPECT_EQ(renderer->LastStats().restoredRectangles, 0);
  EXPECT_EQ(renderer->LastStats().drawablesKept, 3);  // the plane, the grid and the ball
}

}  // namespace
