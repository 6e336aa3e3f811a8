// The one home of the OpenGL dialect. The renderer speaks desktop OpenGL 3.3 core, its entry
// points found by libepoxy, or OpenGL ES 3.0, which a browser offers as WebGL 2 (emscripten's
// GLES3 header). Every file of platform/gl takes its GL names from here and asks the constants
// below, never the preprocessor, what the dialect offers; the few calls that exist in one dialect
// only are wrapped here. COILRUN_GL_ES picks the ES dialect over libepoxy too, so that a desktop
// test can run it in an ES context.
#pragma once

#if defined(__EMSCRIPTEN__)
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

#if defined(__EMSCRIPTEN__) || defined(COILRUN_GL_ES)
#define COILRUN_GL_DIALECT_ES 1
#else
#define COILRUN_GL_DIALECT_ES 0
#endif

#if defined(__EMSCRIPTEN__)
#include <cstring>
#endif

namespace platform::gl {

inline constexpr bool kDesktopGl = !COILRUN_GL_DIALECT_ES;

// The first lines of every shader: the language version and, for ES, the precision of every type
// the shaders use (high, as the desktop computes).
inline constexpr const char* kShaderPrelude = kDesktopGl ? "#version 330 core\n"
                                                         : "#version 300 es\n"
                                                           "precision highp float;\n"
                                                           "precision highp int;\n"
                                                           "precision highp sampler2D;\n";

#if COILRUN_GL_DIALECT_ES

// True when the current context offers OpenGL ES 3.0 or later (WebGL 2 in a browser).
inline bool ContextOffersDialect() {
#if defined(__EMSCRIPTEN__)
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return version != nullptr && std::strncmp(version, "OpenGL ES 3", 11) == 0;
#else
  return !epoxy_is_desktop_gl() && epoxy_gl_version() >= 30;
#endif
}

#else

// True when the current context offers desktop OpenGL 3.3 or later.
inline bool ContextOffersDialect() {
  return epoxy_is_desktop_gl() && epoxy_gl_version() >= 33;
}

#endif

}  // namespace platform::gl
