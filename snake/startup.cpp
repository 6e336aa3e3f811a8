// The start-up sequence, one call per step in the game's fixed order, and the frame. Every
// callback is made here, once, holding references into Game to exactly the objects it works on.
#include "snake/startup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "game/best_level.hpp"
#include "game/game.hpp"
#include "game/game_states.hpp"
#include "game/pause.hpp"
#include "game/state_machine.hpp"
#include "input/keyboard_state.hpp"
#include "platform/base/diag.hpp"
#include "platform/text/text.hpp"
#include "playfield/food_placement.hpp"
#include "playfield/movement_tweens.hpp"
#include "playfield/playing_step.hpp"
#include "playfield/snake_body.hpp"
#include "playfield/tile_field.hpp"
#include "presentation/models.hpp"
#include "presentation/named_colors.hpp"
#include "presentation/sound_effects.hpp"
#include "presentation/stage.hpp"
#include "presentation/text_overlay.hpp"

namespace coilrun {
namespace {

// At most one segment and one glide per tile.
constexpr size_t kMaxSegments = 128;
constexpr float kModelScale = 15.0f;
constexpr glm::vec3 kTailColor{0.05f, 0.05f, 0.05f};

void MakeScene(Game& game) {
  game.scene = platform::MakeNode(platform::NodeKind::Group, "scene");
}

// A minimised window reports 0 x 0; the labels then keep the places of the last real size.
void ReadWindowSize(const platform::Shell& shell, glm::vec2& windowSize) {
  const glm::ivec2 size = shell.WindowSize();
  if (size.x > 0 && size.y > 0) windowSize = To2Float32(size.x, size.y);
}

void ReadWindowSize(Game& game) {
  ReadWindowSize(game.shell, game.windowSize);
}

// The setters made here hold references to Game's members and to the label nodes, not copies. The
// labels therefore have to exist before the setters that use them, and neither the Game nor a
// label node may be moved or replaced while a setter can still be called.
void MakeTextOverlay(Game& game, const StartupSettings& settings) {
  game.font = LoadLabelFont(settings.fontFile);
  const float pixelScale = LabelPixelScale(game.shell);
  // The window size is read at each call, so a placement after a resize uses the new size without
  // the function being made again.
  game.placeUIElement = [&windowSize = game.windowSize](platform::Node& element, glm::vec2 frac) {
    PlaceUIElement(element, windowSize, frac);
  };
  game.mainText = MakeMainText(*game.font, pixelScale, game.placeUIElement);
  platform::AddChild(*game.scene, game.mainText);
  game.subText = MakeSubText(*game.font, pixelScale, game.placeUIElement);
  platform::AddChild(*game.scene, game.subText);
  game.statusText = MakeStatusText(*game.font, pixelScale);
  platform::AddChild(*game.scene, game.statusText);
  game.bestText = MakeBestText(*game.font, pixelScale);
  platform::AddChild(*game.scene, game.bestText);
  game.setMainText = [&mainText = *game.mainText, &placeUIElement = game.placeUIElement](
                         std::string_view text) { SetMainText(mainText, placeUIElement, text); };
  // The text is set before the label is kept on the field, because that second step has to see the
  // new text.
  game.setSubText = [&subText = *game.subText, &mainText = *game.mainText,
                     &placeUIElement = game.placeUIElement,
                     &windowSize = game.windowSize](std::string_view text) {
    SetSubText(subText, placeUIElement, text);
    KeepSubTextOnTheField(subText, mainText, windowSize);
  };
  game.setStatusText = [&statusText = *game.statusText](std::string_view text) {
    SetStatusText(statusText, text);
  };
  game.setBestText = [&bestText = *game.bestText, &windowSize = game.windowSize](
                         std::string_view text) { SetBestText(bestText, windowSize, text); };
  game.setMainText("Coilrun");
  // The window size is refreshed first, because the placing calls read it, and the labels follow
  // the pixel scale before they are placed.
  game.onWindowSizeChange = [&shell = game.shell, &windowSize = game.windowSize,
                             &mainText = *game.mainText, &subText = *game.subText,
                             &statusText = *game.statusText, &bestText = *game.bestText,
                             &placeUIElement = game.placeUIElement] {
    ReadWindowSize(shell, windowSize);
    FollowLabelPixelScale(shell, {&mainText, &subText, &statusText, &bestText});
    PlaceCentredLabels(mainText, subText, placeUIElement);
    KeepSubTextOnTheField(subText, mainText, windowSize);
    PlaceBestText(bestText, windowSize);
  };
  game.shell.SubscribeResize(game.onWindowSizeChange);
}

void MakeCamera(Game& game) {
  game.cam = MakeOverheadCamera();
  platform::AddChild(*game.scene, game.cam);
  // The subscription covers later changes; the direct call below fits the camera to the size the
  // window has now, without waiting for a resize event.
  game.onResize = [&shell = game.shell, &cam = *game.cam] { OnResize(shell, cam); };
  game.shell.SubscribeResize(game.onResize);
  game.onResize();
}

void MakeTileField(Game& game) {
  ClearTileField(game.tileField);
}

// The index and the table are set before the models load, because LoadSnakeModels tints the body
// with the entry at this index.
void MakeBodyColorTable(Game& game) {
  game.bodyColorAlternate = 0;
  game.bodyColors = MakeBodyColors();
}

void MakePlayfield(Game& game) {
  game.playfieldMesh = MakePlayfieldMesh();
  platform::AddChild(*game.scene, game.playfieldMesh);
}

platform::NodePtr AddSnakeModel(Game& game, platform::NodePtr model) {
  platform::AddChild(*game.scene, model);
  platform::SetRotationY(*model, kHalfPi);
  return model;
}

std::string DataFile(const StartupSettings& settings, const char* file) {
  return (settings.dataFolder / file).string();
}

// The body and the tail are loaded as tintable models because SetModelColor is applied to them;
// the head keeps its loaded colours. MakePlayingStep later binds the body model and the container,
// so both have to exist before it runs.
void LoadSnakeModels(Game& game, const StartupSettings& settings) {
  SnakeModels& models = game.snakeModels;
  models.head = AddSnakeModel(
      game, LoadModel(DataFile(settings, "assets/mesh/snake/head.gltf"), kModelScale));
  models.body = AddSnakeModel(
      game, LoadTintableModel(DataFile(settings, "assets/mesh/snake/body.gltf"), kModelScale));
  SetModelColor(*models.body, game.bodyColors[game.bodyColorAlternate]);
  models.bodyContainer = platform::MakeNode(platform::NodeKind::Group, "snake_body_container");
  models.bodyContainer->children.reserve(kMaxSegments);
  platform::AddChild(*game.scene, models.bodyContainer);
  models.tail = AddSnakeModel(
      game, LoadTintableModel(DataFile(settings, "assets/mesh/snake/tail.gltf"), kModelScale));
  SetModelColor(*models.tail, kTailColor);
}

void MakeFood(Game& game) {
  game.foodMesh = platform::MakeMesh(platform::MakeSphereGeometry(0.4f, 8, 8),
                                     platform::MakeStandardMaterial(NamedColor("Red").value()));
  game.foodMesh->name = "food_mesh";
  platform::SetPosition(*game.foodMesh, kFoodRestPosition);
  platform::AddChild(*game.scene, game.foodMesh);
  game.spawnNewFood = [&foodMesh = *game.foodMesh, &tileField = game.tileField] {
    coilrun::spawnNewFood(foodMesh, tileField);
  };
}

void MakeLightsGridAndClearColor(Game& game) {
  game.ambientLight = MakeStageAmbientLight();
  platform::AddChild(*game.scene, game.ambientLight);
  game.pointLight = MakeStagePointLight();
  platform::AddChild(*game.scene, game.pointLight);
  game.grid = MakeStageGrid();
  platform::AddChild(*game.scene, game.grid);
  game.shell.GetRenderer().SetClearColor(kClearColor);
}

// The sounds are loaded even for a muted start, because M can turn them on later. The flag is read
// at each call, so a toggle applies from the next sound on.
void MakeSoundEffects(Game& game, const StartupSettings& settings) {
  game.soundEffects = LoadSoundEffects(game.shell, settings.dataFolder);
  game.sound_muted = settings.startMuted;
  game.playSfx = [&soundEffects = game.soundEffects, &muted = game.sound_muted](ESound sound) {
    if (!muted) coilrun::playSfx(soundEffects, sound);
  };
}

// Keyboard, pads and gestures all end in the same key tables. The callbacks look up gameSession
// when they run, which is why they can be subscribed before MakeGameSession assigns it.
void MakeKeyHandling(Game& game, const StartupSettings& settings) {
  game.keys = KeyboardState{};
  game.onEscapeReleased = [&shell = game.shell] {
    platform::PrintLine("Exiting");
    shell.SetShouldClose();
  };
  // With escapeQuits off, a released Escape asks for a pause instead of closing the window. The
  // key handlers refer to this one member, so keyboard and device keys behave alike whichever
  // function it holds.
  if (!settings.escapeQuits) {
    game.onEscapeReleased = [&pause = game.playing.playing_pause] {
      AskPlayingPause(pause, gameSession.fsm);
    };
  }
  game.emptyHeldKeys = [&keys = game.keys] { keys.keyDownEvents.Clear(); };
  game.shell.SubscribeKeyRelease([&keys = game.keys, &onEscapeReleased = game.onEscapeReleased](
                                     int key) { OnKeyUp(keys, key, onEscapeReleased); });
  game.shell.SubscribeKeyPress([&keys = game.keys](int key) { OnKeyDown(keys, key); });
  // M works in every state, also while play is paused.
  game.shell.SubscribeKeyPress([&muted = game.sound_muted](int key) {
    if (key == kKeyM) ToggleMute(muted);
  });
  game.shell.SubscribeFocus([&pause = game.playing.playing_pause](bool focused) {
    OnPlayingFocus(pause, gameSession.fsm, focused);
  });
  // Reports pad and gesture input as key numbers through the same OnKeyDown and OnKeyUp as the
  // keyboard. It has to be made before the two subscriptions below, which keep a reference to the
  // object.
  game.deviceKeys =
      std::make_unique<DeviceKeys>([&keys = game.keys](int key) { OnKeyDown(keys, key); },
                                   [&keys = game.keys, &onEscapeReleased = game.onEscapeReleased](
                                       int key) { OnKeyUp(keys, key, onEscapeReleased); });
  game.shell.SubscribePads(
      [&deviceKeys = *game.deviceKeys](std::span<const platform::GamepadState> pads) {
        deviceKeys.Poll(pads);
      });
  game.shell.SubscribeGestures(
      [&deviceKeys = *game.deviceKeys](platform::Gesture gesture) { deviceKeys.Tap(gesture); });
}

// gameSession is shared by the whole process and outlives a Game. This assignment replaces its
// state machine, so it has to come before the Register functions; states registered earlier would
// be lost with the old one.
void MakeGameSession() {
  gameSession = NewGame();
}

void MakeSnakeList(Game& game) {
  game.snake.clear();
  // Glides of an earlier game in this process would point at nodes that are gone.
  positionTweens.clear();
  positionTweens.reserve(kMaxSegments);
}

// Each Register function gives the state machine a starter, an updater and an ender for one state.
// Empty braces mean that the state has nothing to run at that point.
void RegisterInit(Game& game) {
  initState(
      gameSession.fsm,
      {.state = GState_Init,
       .starter = {},
       .updater =
           [&setMainText = game.setMainText, &models = game.snakeModels, &foodMesh = *game.foodMesh,
            &snake = game.snake, &bodyColorAlternate = game.bodyColorAlternate](FSM& fsm, float) {
             InitUpdate(fsm, setMainText, models, foodMesh, snake, bodyColorAlternate);
           },
       .ender = InitEnd});
}

// The prompt is fixed here from the settings, so the starter keeps its own copy. The blink flag is
// captured by reference because starter, updater and ReadStillMarks share it.
void RegisterTitleSequence(Game& game, const StartupSettings& settings) {
  game.titleSeq_subtitle_blink = false;
  game.titleSeq_startPrompt = settings.tapToBegin ? "Tap to begin" : "Press SPACE to begin";
  initState(
      gameSession.fsm,
      {.state = GState_TitleSequence,
       .starter =
           [&blink = game.titleSeq_subtitle_blink, &setSubText = game.setSubText,
            &subText = *game.subText, &playSfx = game.playSfx, prompt = game.titleSeq_startPrompt](
               FSM& fsm) { TitleSequenceStart(fsm, blink, setSubText, subText, playSfx, prompt); },
       .updater = [&blink = game.titleSeq_subtitle_blink, &subText = *game.subText,
                   &keys = game.keys](
                      FSM& fsm, float dt) { TitleSequenceUpdate(fsm, dt, blink, subText, keys); },
       .ender = [&mainText = *game.mainText, &subText = *game.subText](
                    FSM& fsm) { TitleSequenceEnd(fsm, mainText, subText); }});
}

void RegisterPlacement(Game& game) {
  initState(gameSession.fsm,
            {.state = GState_Placement,
             .starter =
                 [&setMainText = game.setMainText, &setStatusText = game.setStatusText,
                  &playSfx = game.playSfx, &tileField = game.tileField, &snake = game.snake,
                  &foodMesh = *game.foodMesh](FSM& fsm) {
                   PlacementStart(fsm, setMainText, setStatusText, playSfx, tileField, snake,
                                  foodMesh);
                 },
             .updater = PlacementUpdate,
             .ender = [&mainText = *game.mainText, &tileField = game.tileField](
                          FSM& fsm) { PlacementEnd(fsm, mainText, tileField); }});
}

// growth is built first because insertBodySegment refers to the object inside that optional, which
// must stay in place as long as the function can be called. The models, the food, the sounds and
// the label setters have to exist by now too.
void MakePlayingStep(Game& game) {
  PlayingState& playing = game.playing;
  playing.growth.emplace(SnakeGrowth{.snake = game.snake,
                                     .snakeBody = *game.snakeModels.body,
                                     .snakeBodyContainer = *game.snakeModels.bodyContainer,
                                     .bodyColors = game.bodyColors,
                                     .bodyColorAlternate = game.bodyColorAlternate});
  playing.insertBodySegment = [&growth = *playing.growth] { coilrun::insertBodySegment(growth); };
  playing.step.emplace(PlayingStep{.tileField = game.tileField,
                                   .snake = game.snake,
                                   .foodMesh = *game.foodMesh,
                                   .keys = game.keys,
                                   .playing_stepTimer = playing.playing_stepTimer,
                                   .playing_bufferDirection = playing.playing_bufferDirection,
                                   .insertBodySegment = playing.insertBodySegment,
                                   .spawnNewFood = game.spawnNewFood,
                                   .playSfx = game.playSfx,
                                   .setStatusText = game.setStatusText});
}

void MakePauseControl(Game& game) {
  // Assigned in place, so the focus and Escape callbacks from MakeKeyHandling, which hold
  // references to playing_pause, go on seeing the live value.
  game.playing.playing_pause = PlayingPause{};
  game.playing.pauseControl.emplace(PauseControl{.pause = game.playing.playing_pause,
                                                 .keys = game.keys,
                                                 .mainText = *game.mainText,
                                                 .setMainText = game.setMainText,
                                                 .emptyHeldKeys = game.emptyHeldKeys});
}

void RegisterPlaying(Game& game) {
  game.playing.playing_stepTimer = 0.0f;
  game.playing.playing_bufferDirection = -1;
  MakePlayingStep(game);
  MakePauseControl(game);
  initState(gameSession.fsm, {.state = GState_Playing,
                              .starter =
                                  [&playing = game.playing, &shell = game.shell](FSM& fsm) {
                                    // This runs on each entry into play, so the pause is started
                                    // afresh every round and not just at registration. The ender
                                    // hides the pause control that is shown here.
                                    PlayingStart(fsm, playing.playing_stepTimer);
                                    StartPlayingPause(playing.playing_pause);
                                    shell.ShowPauseControl(true);
                                  },
                              .updater =
                                  [&playing = game.playing](FSM& fsm, float dt) {
                                    PausablePlayingUpdate(*playing.pauseControl, *playing.step, fsm,
                                                          dt);
                                  },
                              .ender =
                                  [&shell = game.shell](FSM& fsm) {
                                    PlayingEnd(fsm);
                                    shell.ShowPauseControl(false);
                                  }});
}

// With no best level yet the label is left untouched; a best level of 7 gives "Best 7".
void ShowBestLevel(const TextSetterFn& setBestText, const BestLevel& bestLevel) {
  if (bestLevel.best) setBestText("Best " + std::to_string(*bestLevel.best));
}

void RegisterGameOver(Game& game) {
  initState(gameSession.fsm,
            {.state = GState_GameOver,
             .starter =
                 [&setMainText = game.setMainText, &playSfx = game.playSfx,
                  &bestLevel = game.bestLevel, &setBestText = game.setBestText](FSM& fsm) {
                   GameOverStart(fsm, setMainText, playSfx);
                   // The game has ended: the one moment the best level may change and be saved.
                   if (RecordBestLevel(bestLevel, gameSession.level)) {
                     ShowBestLevel(setBestText, bestLevel);
                   }
                 },
             .updater = GameOverUpdate,
             .ender = {}});
}

void ReadBestLevel(Game& game, const StartupSettings& settings) {
  game.bestLevel = LoadBestLevel(settings.bestLevelPath);
  ShowBestLevel(game.setBestText, game.bestLevel);
}

// Whole seconds plus the remaining nanoseconds, in double, narrowed at the end; never clamped.
float SecondsFromNanoseconds(int64_t deltaTimeNs) {
  // 2,016,666,667 ns splits into 2 s and 16,666,667 ns, about 2.0166667. Division and remainder
  // round toward zero, so a negative time keeps its sign in both parts: -1,500,000,000 ns gives -1
  // and -500,000,000, together -1.5.
  const int64_t wholeSeconds = deltaTimeNs / 1'000'000'000;
  const int64_t remainingNs = deltaTimeNs % 1'000'000'000;
  return static_cast<float>(static_cast<double>(wholeSeconds) +
                            static_cast<double>(remainingNs) / 1e9);
}

// What a still screen's picture shows besides what its countdowns change: a frame whose
// transition or update changes any of it has the next frame draw the change.
struct StillMarks {
  EGameState prevState;
  bool subtitleShown;
  bool paused;
  // The default comparison covers each field, so a mark added to the struct is compared without
  // more code. It has to be filled in ReadStillMarks as well, where values are matched to fields
  // by position.
  bool operator==(const StillMarks&) const = default;
};

StillMarks ReadStillMarks(const Game& game) {
  return {gameSession.fsm.prevState, game.titleSeq_subtitle_blink,
          game.playing.playing_pause.paused};
}

// Rounded up, so that the frame that wakes then finds the countdown run out.
int64_t NanosecondsFromSeconds(float seconds) {
  // Infinity means that no countdown is running. It is handled first because converting it to an
  // integer is undefined behaviour.
  if (seconds == std::numeric_limits<float>::infinity()) return platform::kNoChangeDue;
  // 0.5 gives 500,000,000. The float nearest 0.1 is slightly above it and gives 100,000,002,
  // rounded up from about 100,000,001.49.
  return static_cast<int64_t>(std::ceil(static_cast<double>(seconds) * 1e9));
}

// Zero asks for another frame at once, because the picture on screen is already out of date.
// Otherwise the nearer countdown decides: 1.5 s to the next change and 0.25 s to the next retry
// give 250,000,000 ns.
int64_t NanosecondsToNextChange(const Game& game, const StillMarks& before, bool bestShown) {
  if (bestShown || ReadStillMarks(game) != before) return 0;
  return NanosecondsFromSeconds(
      std::min(SecondsToNextChange(gameSession.fsm, game.playing.playing_pause.paused),
               SecondsToRetry(game.bestLevel)));
}

}  // namespace

// delete needs the complete type to run the destructor, and game.hpp supplies it here; code that
// merely holds a GamePtr can do with a forward declaration.
void GameDeleter::operator()(Game* game) const {
  delete game;
}

// Each step relies on what earlier ones made, so the order has to be kept. Game lives on the heap
// and returning the owner moves just the pointer, so the references captured along the way stay
// valid. The shell has to outlive the Game, and its subscriptions must not be called once the Game
// is gone.
GamePtr StartGame(platform::Shell& shell, const StartupSettings& settings) {
  GamePtr owner(new Game(shell));  // 1. the shell, made by the caller
  Game& game = *owner;
  MakeScene(game);                    // 2. the scene root
  ReadWindowSize(game);               // 3. the window size, for placing labels
  MakeTextOverlay(game, settings);    // 4. labels, their setters and re-placing; "Coilrun" shown
  MakeCamera(game);                   // 5. camera, resize handler subscribed and run once
  MakeTileField(game);                // 6. all tiles blank
  MakeBodyColorTable(game);           // 7. gold, goldenrod, orange
  MakePlayfield(game);                // 8. the green plane under the field
  LoadSnakeModels(game, settings);    // 9. head, tinted body, container, tail
  MakeFood(game);                     // 10. the red sphere at rest, and its placement
  MakeLightsGridAndClearColor(game);  // 11. lights, grid, clear colour
  MakeSoundEffects(game, settings);   // 12. six players, then playSfx, muted by --mute
  MakeKeyHandling(game, settings);    // 13. key tables; keys, M, focus, pads, gestures subscribed
  MakeGameSession();                  // 14. a new session in GState_Init
  MakeSnakeList(game);                // 15. empty until the first Init frame
  RegisterInit(game);                 // 16. the five states, in order
  RegisterTitleSequence(game, settings);
  RegisterPlacement(game);
  RegisterPlaying(game);
  RegisterGameOver(game);
  ReadBestLevel(game, settings);  // 17. the best level from its file, shown when there is one
  // 18. The renderer's one-time work for this scene, which the first frame's time (and with it
  // the title screen's first countdown) would otherwise hold; the scene shown.
  game.shell.PrepareFirstFrame(*game.scene, *game.cam);
  return owner;
}

// Draws first and updates afterwards, so the picture shows what the previous frame left, and a
// change made now appears with the next frame. The returned nanoseconds say how long the picture
// can stand before another frame is needed.
int64_t FrameUpdate(Game& game, platform::Renderer& renderer, int64_t deltaTimeNs) {
  const float dt = SecondsFromNanoseconds(deltaTimeNs);
  renderer.Clear();                                         // 1. colour, depth, stencil
  (void)renderer.Render(*game.scene, *game.cam);            // 2. a failed frame is not fatal
  // Has to be read before the transition and update phases; taken after them, the comparison at
  // the end would find no difference and a changed screen could stay undrawn.
  const StillMarks before = ReadStillMarks(game);           // what the picture just drawn shows
  RunTransitionPhase(gameSession.fsm, game.emptyHeldKeys);  // 3. ender, starter
  RunUpdatePhase(gameSession.fsm, dt);                      // 4. updater
  // 5. a best level that found another copy's lock taken, tried again; nothing when none waits
  const bool bestShown = RetryPendingBestLevel(game.bestLevel, dt);
  if (bestShown) ShowBestLevel(game.setBestText, game.bestLevel);
  // Comes after the updater, which needs this frame's presses and releases; forgetting them sooner
  // would lose input.
  EndFrameKeys(game.keys);  // 6-7. forget this frame's presses and releases, count held keys
  return NanosecondsToNextChange(game, before, bestShown);
}

// Meant for after the last frame: a best level still waiting to be saved gets a final try, since
// no RetryPendingBestLevel call will follow.
void FinishGame(Game& game) {
  SavePendingBestLevelAtExit(game.bestLevel);
}

void AdoptStoredBestLevel(Game& game, int64_t level) {
  if (AdoptBestLevel(game.bestLevel, level)) ShowBestLevel(game.setBestText, game.bestLevel);
}

// The Game is owned here, and shell.Run calls back into it by reference until it returns.
// FinishGame then runs while the Game still exists, before the owner is destroyed at the end of
// the function.
void RunGame(platform::Shell& shell, const StartupSettings& settings) {
  GamePtr game = StartGame(shell, settings);
  shell.Run([&game = *game](platform::Renderer& renderer, int64_t deltaTimeNs) {
    return FrameUpdate(game, renderer, deltaTimeNs);
  });
  FinishGame(*game);
}

}  // namespace coilrun
