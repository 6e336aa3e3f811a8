#include "snake/startup.hpp"

namespace coilrun {

struct Game {};

void GameDeleter::operator()(Game* game) const { delete game; }

GamePtr StartGame(platform::Shell&) { return GamePtr(new Game); }

void FrameUpdate(Game&, platform::Renderer& renderer, int64_t) { renderer.Clear(); }

void RunGame(platform::Shell& shell) {
  GamePtr game = StartGame(shell);
  shell.Run([&game](platform::Renderer& renderer, int64_t deltaTimeNs) {
    FrameUpdate(*game, renderer, deltaTimeNs);
  });
}

}  // namespace coilrun
