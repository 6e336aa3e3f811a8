// The browser's storage as a folder: IndexedDB under emscripten's file system, mounted at /state
// and read back by the page's start-up script (web/pre.js) before the game starts. A file replaced
// there reaches IndexedDB when its folder is flushed (platform/base/file_store.cpp).
#pragma once

#include <string>

namespace platform {

// "/state", or empty when the browser refused its storage (a private window, storage switched
// off); the refusal is then reported once on standard output.
std::string BrowserStateFolder();

}  // namespace platform
