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

// Multisampled textures (sampler2DMS, glTexImage2DMultisample), the multisampling switch and the
// sample mask are desktop only. Without them the frame's colour is a multisampled renderbuffer,
// which a blit resolves into the window but no shader can read.
inline constexpr bool kMultisampleTextures = kDesktopGl;

// The kept still picture reads the samples of the frame it was drawn into, so it needs
// multisampled textures. Without it the frame target still keeps its pixels from frame to frame,
// and a frame clears and redraws only the rectangles where something changed.
inline constexpr bool kStillPictureAvailable = kMultisampleTextures;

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

inline void ClearDepth(float depth) {
  glClearDepthf(depth);
}
inline GLint MaxTextureSamples() {
  return 0;
}
// ES multisamples whenever the target has samples.
inline void Multisample(bool) {}
inline void SampleMaskTest(bool) {}
inline void SetSampleMask(GLbitfield) {}
// The frame's colour is never a texture with samples here (see kMultisampleTextures).
inline GLenum FrameTextureTarget(int) {
  return GL_TEXTURE_2D;
}
inline void FrameTextureStorage(int, GLenum, GLsizei, GLsizei) {}
inline void DrawBuffer(GLenum buffer) {
  glDrawBuffers(1, &buffer);
}

#else

// True when the current context offers desktop OpenGL 3.3 or later.
inline bool ContextOffersDialect() {
  return epoxy_is_desktop_gl() && epoxy_gl_version() >= 33;
}

inline void ClearDepth(float depth) {
  glClearDepth(depth);
}
// Samples a multisampled colour texture may have.
inline GLint MaxTextureSamples() {
  GLint samples = 0;
  glGetIntegerv(GL_MAX_COLOR_TEXTURE_SAMPLES, &samples);
  return samples;
}
// Multisampled rasterising of draws into a multisampled target.
inline void Multisample(bool on) {
  if (on) {
    glEnable(GL_MULTISAMPLE);
  } else {
    glDisable(GL_MULTISAMPLE);
  }
}
// With the sample mask test on, a draw writes only the samples whose bits the mask sets.
inline void SampleMaskTest(bool on) {
  if (on) {
    glEnable(GL_SAMPLE_MASK);
  } else {
    glDisable(GL_SAMPLE_MASK);
  }
}
inline void SetSampleMask(GLbitfield mask) {
  glSampleMaski(0, mask);
}
// The texture target of the frame's colour with this many samples (0: not multisampled).
inline GLenum FrameTextureTarget(int samples) {
  return samples > 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
}
// Storage of the bound multisampled colour texture, its sample positions fixed.
inline void FrameTextureStorage(int samples, GLenum format, GLsizei width, GLsizei height) {
  glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, format, width, height, GL_TRUE);
}
inline void DrawBuffer(GLenum buffer) {
  glDrawBuffer(buffer);
}

#endif

}  // namespace platform::gl
