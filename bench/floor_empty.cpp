// The lowest floor: the game's window, cleared and swapped and nothing else. What a frame costs
// here is the price of presenting 1280 x 720 multisampled pixels, which no renderer can avoid.
#include "bench/floor_window.hpp"
#include "bench/frame_meter.hpp"

int main(int argc, char** argv) {
  const bench::MeterOptions options = bench::ParseMeterOptions(argc, argv, 128);
  GLFWwindow* window = bench::OpenFloorWindow("Coilrun floor: empty");
  glClearColor(0.1f, 0.095f, 0.12f, 1.0f);

  bench::FrameMeter meter(options);
  meter.Begin();
  while (!glfwWindowShouldClose(window) && meter.Tick()) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glfwSwapBuffers(window);
    glfwPollEvents();
  }
  meter.Print("floor_empty", 0, bench::SampleCount());
  bench::CloseFloorWindow(window);
  return 0;
}
