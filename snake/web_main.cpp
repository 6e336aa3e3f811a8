// Coilrun in a web page: the same start-up and the same frame as the desktop program, with the
// page's places for what the desktop looks up (the game's files and the font in the page's data,
// the best level in the browser's storage). The browser then calls the frame once per refresh.
#include <memory>

#include <emscripten/emscripten.h>

#include "platform/shell/web_shell.hpp"
#include "platform/shell/web_storage.hpp"
#include "snake/startup.hpp"

namespace {

// Both live as long as the page: the browser calls the frame after main has returned.
std::unique_ptr<platform::Shell> shell;
coilrun::GamePtr game;

coilrun::StartupSettings PageSettings() {
  coilrun::StartupSettings settings;
  settings.dataFolder = "/";  // the page's data holds assets/ at its root
  settings.fontFile = {.path = "/fonts/FreeSans.ttf", .faceIndex = 0};
  const std::string stateFolder = platform::BrowserStateFolder();
  if (!stateFolder.empty()) settings.bestLevelPath = stateFolder + "/coilrun/best-level";
  settings.escapeQuits = false;
  settings.tapToBegin = platform::IsMainPointerAFinger();
  return settings;
}

// A measurement build (COILRUN_MEASURE, scripts/web/build.sh --measure) marks when the runtime
// and the data are ready and when the first picture is out, for the start-up figures, and its
// address can ask for every frame drawn whole and shown ("?draw=plain"). Players get neither.
#if defined(COILRUN_MEASURE)
void MarkMainStarted() {
  EM_ASM(performance.mark('coilrun-main'););
}
void MarkFirstFrameOut() {
  EM_ASM(performance.mark('coilrun-first-frame'););
}
bool IsDrawPlainAsked() {
  return EM_ASM_INT(return ['plain'].includes(new URLSearchParams(location.search).get('draw'));) !=
         0;
}
#else
void MarkMainStarted() {}
void MarkFirstFrameOut() {}
bool IsDrawPlainAsked() {
  return false;
}
#endif

}  // namespace

// The page's storage found a higher best than this tab saved (another tab kept it): web/pre.js
// calls this once its storage transaction is done.
extern "C" EMSCRIPTEN_KEEPALIVE void coilrun_adopt_best_level(int level) {
  if (game) coilrun::AdoptStoredBestLevel(*game, level);
}

int main() {
  MarkMainStarted();
  const coilrun::StartupSettings settings = PageSettings();
  shell = platform::CreateWebShell("Coilrun by Tamberlo", IsDrawPlainAsked());
  game = coilrun::StartGame(*shell, settings);
  MarkFirstFrameOut();  // start-up ends by showing the scene
  shell->Run([&running = *game](platform::Renderer& renderer, int64_t deltaTimeNs) {
    return coilrun::FrameUpdate(running, renderer, deltaTimeNs);
  });
  return 0;
}
