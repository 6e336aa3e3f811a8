// The kept still picture: an offscreen target as large as the viewport with the frame's sample
// count and depth format, into which the renderer draws the still meshes, and the copy of it
// into the frame at the start of a frame, in place of the clear.
//
// Both targets keep their rows in the same order, so the depth copy is a plain copy of memory in
// a software driver; even so it is a serial copy of the whole depth buffer, and the renderer
// skips it when nothing drawn afterwards can lie behind the kept meshes. Colour is written by a
// pass that runs once per pixel and sets all its samples: inside a still surface they all hold
// the same colour, and this restores them exactly for far less than shading the surfaces again
// or copying every sample. The few pixels whose samples differ (the rims of the surfaces) are
// found when the picture is drawn and restored sample by sample, so that whatever is drawn over a
// rim afterwards blends with the same samples as before.
#pragma once

#include <vector>

#include <epoxy/gl.h>
#include <glm/glm.hpp>

#include "platform/gl/gl_programs.hpp"

namespace platform::gl {

class StillBackground {
 public:
  // The frame's sample count (0: not multisampled) and sized depth-stencil format, which the
  // kept picture matches.
  void Init(int samples, GLenum depthFormat);
  void Release();  // needs the context still current

  // False when the picture cannot be kept (no depth format, or the driver refused a target or a
  // copy): the renderer then draws the still meshes every frame.
  bool Usable() const { return usable_; }

  // Binds the offscreen target at the viewport's size, cleared to the colour, to draw into.
  // False when the target cannot be made.
  bool BeginRedraw(glm::ivec2 size, glm::vec4 clearColor);
  // Finds the pixels whose samples differ and binds the given framebuffer again. The caller
  // restores its viewport, and forgets its record of program, texture and vertex-array bindings.
  void EndRedraw(GLuint framebuffer);

  // Writes the colour of the kept picture over the viewport of the bound framebuffer (within the
  // scissor box when the scissor test is on), and its depth and stencil too when asked; the
  // framebuffer to read from for that copy is the bound one. The caller turns depth test,
  // blending and face culling off first, and afterwards forgets its record of program, texture
  // and vertex-array bindings. False when nothing was written: the picture is not of the
  // viewport's size, or the driver refused the first depth copy.
  bool Copy(glm::ivec4 viewport, bool withDepth, GLuint framebuffer);
  // Writes the colour of the kept picture within the scissor box and sets depth there to the far
  // plane, as a clear would: one pass in place of a clear and a copy. The caller turns blending
  // and face culling off and the scissor test on, sets a depth test that always passes, with
  // depth writes on, and afterwards forgets its record of bindings. False when nothing was
  // written.
  bool CopyWithFarDepth(glm::ivec4 viewport);

  // True once when the first copy found an OpenGL error left by earlier work, which it had to
  // take off the queue to judge its own.
  bool TakeEarlierError() {
    const bool seen = earlierError_;
    earlierError_ = false;
    return seen;
  }

  // Sample count of the picture, the frame's (0 when it is not multisampled).
  int Samples() const { return samples_; }
  // Rectangles of pixels restored sample by sample, for tests and measurements.
  int RimRectangles() const { return rimVertices_ / 6; }

 private:
  void MakeTargets(glm::ivec2 size);
  void DeleteTargets();
  void FindRims();
  void CopyColour(glm::ivec4 viewport, const BackgroundPrograms::Copy& whole, bool setsDepth);

  bool usable_ = false;
  bool copyWorks_ = false;  // the driver has taken a depth copy into the window
  bool earlierError_ = false;
  int samples_ = 0;
  GLenum depthFormat_ = 0;
  GLbitfield depthMask_ = 0;
  BackgroundPrograms programs_;
  glm::ivec2 size_{0};
  GLuint frame_ = 0;  // colour (a multisample texture when the window has samples) and depth
  GLuint image_ = 0;
  GLuint depthBuffer_ = 0;
  GLuint emptyVertexArray_ = 0;
  GLuint rimVertexArray_ = 0;
  GLuint rimBuffer_ = 0;
  GLsizei rimVertices_ = 0;
  std::vector<float> rimCorners_;  // kept for its capacity between redraws
  std::vector<uint8_t> mixed_;
};

}  // namespace platform::gl
