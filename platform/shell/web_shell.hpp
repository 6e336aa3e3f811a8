// The browser's application shell: the page's canvas with a WebGL 2 context through emscripten's
// GLFW, the OpenGL renderer and Web Audio through emscripten's OpenAL. The browser drives the
// frames (one per display refresh); the canvas follows the page's size and device pixel ratio.
#pragma once

#include <memory>
#include <string>

#include "platform/shell/shell.hpp"

namespace platform {

// The canvas is the page's element with id "canvas"; title becomes the page's title. drawnPlain:
// every frame drawn whole and shown, which is what the renderer's savings are measured against.
std::unique_ptr<Shell> CreateWebShell(const std::string& title, bool drawnPlain = false);

// The device's main pointer is a finger (a coarse pointer that cannot hover): a phone or a
// tablet, which has no Space key to ask for.
bool IsMainPointerAFinger();

}  // namespace platform
