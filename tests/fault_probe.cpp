// A test-only program: the real game in its real window (so the OpenGL driver is loaded and has
// compiled its shaders) for a few frames, with one deliberate fault of our own when asked:
//   fault_probe none      plays 30 frames and ends cleanly
//   fault_probe leak      also drops the only pointers to a few heap blocks of ours
//   fault_probe overflow  also writes one byte past the end of a heap block
// The window tests run it to prove that their sanitizer judgement still sees our own faults in a
// process that carries the driver's leaks and run-time generated code.
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/shell/glfw_shell.hpp"
#include "snake/desktop_lookups.hpp"
#include "snake/startup.hpp"

namespace {

constexpr int kFrames = 30;

enum class Fault { None, Leak, Overflow };

// Out of line, so that no pointer to the blocks stays behind in this frame's registers.
[[gnu::noinline]] void LeakBlocks() {
  for (int i = 0; i < 8; ++i) {
    auto* block = new char[48];
    std::memset(block, i, 48);
    // Leaked on purpose: the pointer is the only one and goes out of scope here.
    std::printf("leaked a block of 48 bytes\n");
  }
}

[[gnu::noinline]] void OverflowBlock() {
  auto block = std::make_unique<char[]>(16);
  volatile size_t end = 16;  // out of the compiler's sight, so the write is made as written
  block[end] = 1;
  std::printf("wrote past a block of 16 bytes\n");
}

}  // namespace

int main(int argc, char** argv) {
  Fault fault = Fault::None;
  if (argc == 2 && std::strcmp(argv[1], "leak") == 0) fault = Fault::Leak;
  if (argc == 2 && std::strcmp(argv[1], "overflow") == 0) fault = Fault::Overflow;
  if (argc != 2 || (fault == Fault::None && std::strcmp(argv[1], "none") != 0)) {
    std::fprintf(stderr, "usage: fault_probe none|leak|overflow\n");
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  platform::WindowSettings window;  // the game's size, 1280 x 720
  window.title = "Coilrun fault probe";
  auto shell = platform::CreateGlfwShell(window);
  coilrun::GamePtr game = coilrun::StartGame(*shell, coilrun::DesktopStartupSettings());
  int frames = 0;
  shell->Run([&](platform::Renderer& renderer, int64_t deltaTimeNs) {
    const int64_t changeIn = coilrun::FrameUpdate(*game, renderer, deltaTimeNs);
    if (++frames < kFrames) return changeIn;
    if (fault == Fault::Leak) LeakBlocks();
    if (fault == Fault::Overflow) OverflowBlock();
    shell->SetShouldClose();
    return changeIn;
  });
  std::printf("played %d frames\n", frames);
  return 0;
}
