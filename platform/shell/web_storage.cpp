/*
 * Turns the page's storageRefused flag into a folder path, so that an empty string stands for
 * refused storage.
 */
#include "platform/shell/web_storage.hpp"

#include <emscripten/emscripten.h>

#include "platform/base/diag.hpp"

namespace platform {

std::string BrowserStateFolder() {
  const int refused = EM_ASM_INT(return Module.storageRefused ? 1 : 0;);
  if (refused == 0) return "/state";
  PrintLine("Best level: the browser refuses its storage; playing without keeping the best level");
  return {};
}

}  // namespace platform
