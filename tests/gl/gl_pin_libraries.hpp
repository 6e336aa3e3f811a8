// Shared by the OpenGL test files, which each open and close GLFW many times in one process.
#pragma once

#include <dlfcn.h>
#include <link.h>

namespace platform {

// Keeps every library loaded now (the OpenGL driver among them) in memory until the process
// ends. Each test opens and terminates GLFW, and terminating unloads the driver: the blocks it
// leaves behind would then show in the next test's leak check with stacks into unmapped code,
// which no suppression can name. Pinned, the driver's memory stays reachable from its own data.
// Call it once a window is open, whichever test comes first.
inline void PinLoadedLibraries() {
  static const bool pinned = [] {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
          if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
            (void)dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
          }
          return 0;
        },
        nullptr);
    return true;
  }();
  (void)pinned;
}

}  // namespace platform
