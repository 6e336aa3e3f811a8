// The start-up sequence: builds the whole game once, in order, on the shell it is given, and
// hands frameUpdate to the shell's loop.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/shell/shell.hpp"
#include "presentation/text_overlay.hpp"

namespace coilrun {

struct Game;  // everything start-up makes; lives until the process ends

struct GameDeleter {
  void operator()(Game* game) const;
};
using GamePtr = std::unique_ptr<Game, GameDeleter>;

// What the entry point found: on the desktop the command line, the environment and the searches
// for the game's files and the font; in the browser, the page's own places.
struct StartupSettings {
  std::filesystem::path dataFolder;  // holds assets/; empty for the working folder
  LabelFontFile fontFile;            // the labels' font
  bool startMuted = false;           // --mute: sounds off from the start; M turns them on
  std::string bestLevelPath;         // where the best level is kept; empty: not read nor saved
  bool escapeQuits = true;           // a page cannot close its tab: Escape then pauses play
  bool tapToBegin = false;           // the main pointer is a finger: the title asks for a tap
};

// Runs the start-up sequence on shell and returns the game, ready for its first frame.
GamePtr StartGame(platform::Shell& shell, const StartupSettings& settings);
// Calls the game's frameUpdate once, as the application loop does. Returns how long after this
// frame's start the picture next changes by itself (see platform::FrameCallback).
int64_t FrameUpdate(Game& game, platform::Renderer& renderer, int64_t deltaTimeNs);
// Another copy of the game kept level as its best: shown when it beats this one's.
void AdoptStoredBestLevel(Game& game, int64_t level);
// The game's last work once the loop has ended: a best level still waiting for another copy's
// lock is tried once more (see SavePendingBestLevelAtExit).
void FinishGame(Game& game);
// Start-up, then the application loop until the window closes, then FinishGame.
void RunGame(platform::Shell& shell, const StartupSettings& settings);

}  // namespace coilrun
