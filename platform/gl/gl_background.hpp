// The kept still picture: what the still meshes look like in the viewport, drawn in the frame
// itself and kept for the frames after it, which copy it back in place of the clear.
//
// It keeps one colour per pixel, which is exact wherever a pixel's samples agree (inside a
// surface), and apart from that every sample of the few pixels whose samples differ (the rims of
// the surfaces), packed one after another in a small texture, so that whatever is drawn over a
// rim later blends with the same samples as before. The copy writes the colour with a pass that
// runs once per pixel and sets all its samples, then the rims' samples one sample at a time.
// Depth is kept only once a frame copied from the picture has needed it: until then the frame
// that draws the picture holds its depth in its own depth buffer, and the frames copied from it
// start from the far plane, which gives the same picture while everything drawn lies in front of
// the kept meshes. Kept, the depth is copied whole, a plain copy of memory in a software driver.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "platform/gl/gl_api.hpp"
#include "platform/gl/gl_frame_target.hpp"
#include "platform/gl/gl_programs.hpp"

namespace platform::gl {

class StillBackground {
 public:
  // The frame's sample count (0: not multisampled) and sized depth-stencil format. The programs
  // are built by the first redraw.
  void Init(int samples, GLenum depthFormat);
  void Release();  // needs the context still current

  // False when the picture cannot be kept (no depth format, too many rims, or the driver refused
  // a target or a copy): the renderer then draws the still meshes every frame.
  bool Usable() const { return usable_; }

  // Binds the frame, cleared (colour, depth, stencil) to the current clear colour, for the still
  // meshes to be drawn into within the viewport. False when the viewport does not lie within the
  // frame. The caller forgets its record of the program bound.
  bool BeginRedraw(const FrameTarget& frame, glm::ivec4 viewport);
  // Keeps the viewport of the frame as the picture, and its depth once KeepDepth was asked for,
  // and binds the frame again with the viewport. The frame itself is left as drawn: it shows the
  // picture, depth included. The caller forgets its record of program, texture and vertex-array
  // bindings. False when the picture cannot be kept.
  bool EndRedraw(const FrameTarget& frame, glm::ivec4 viewport);

  // From the next redraw on, the picture keeps its depth too.
  void KeepDepth() { keepDepth_ = true; }
  bool KeepsDepth() const { return keepDepth_; }

  // Writes the colour of the kept picture over the viewport of the bound framebuffer (within the
  // scissor box when the scissor test is on), and its depth and stencil too when asked (only
  // once the picture keeps its depth); the framebuffer to read from for that copy is the bound
  // one. The caller turns depth test, blending and face culling off first, and afterwards forgets
  // its record of program, texture and vertex-array bindings. False when nothing was written: the
  // picture is not of the viewport's size, has no depth to copy, or the driver refused the first
  // depth copy.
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

  // Rectangles of pixels restored sample by sample, for tests and measurements.
  int RimRectangles() const { return static_cast<int>(rimRects_.size()); }
  // Bytes of GPU memory the picture keeps: its colour, its rims' samples and its depth.
  int64_t ColourBytes() const;
  int64_t RimBytes() const;
  int64_t DepthBytes() const;

 private:
  struct RimRect {
    int x0, y0, width, height;  // picture pixels
    int first;                  // index of its first pixel among all rims' pixels
  };

  bool MakeImage(glm::ivec2 size);
  bool MakeDepth(glm::ivec2 size);
  void DeleteTargets();
  bool KeepColour(const FrameTarget& frame, glm::ivec4 viewport);
  bool KeepRims(const FrameTarget& frame, glm::ivec4 viewport);
  void UploadRimVertices(bool forExtraction);
  void CopyColour(glm::ivec4 viewport, const BackgroundPrograms::Copy& whole, bool setsDepth);

  bool usable_ = false;
  bool keepDepth_ = false;
  bool hasDepth_ = false;   // the depth buffer holds the picture's depth
  bool copyWorks_ = false;  // the driver has taken a depth copy into the frame
  bool earlierError_ = false;
  int samples_ = 0;
  GLenum depthFormat_ = 0;
  GLbitfield depthMask_ = 0;
  BackgroundPrograms programs_;
  glm::ivec2 size_{0};
  GLuint image_ = 0;  // one colour per pixel
  GLuint imageTarget_ = 0;
  GLuint depthBuffer_ = 0;  // with the frame's samples, made the first time depth is kept
  GLuint depthTarget_ = 0;
  glm::ivec2 depthSize_{0};
  GLuint rims_ = 0;  // the rims' samples: pixel i's sample s at texel i * samples + s, row-major
  GLuint rimsTarget_ = 0;
  int rimsRows_ = 0;
  GLuint emptyVertexArray_ = 0;
  GLuint rimVertexArray_ = 0;
  GLuint rimBuffer_ = 0;
  GLsizei rimVertices_ = 0;
  // A corner of a rim rectangle, as the rims' passes read it.
  struct RimVertex {
    float x, y;                            // target pixels
    int32_t x0, y0, width, height, first;  // the rectangle's RimRect
  };

  std::vector<RimRect> rimRects_;
  std::vector<uint8_t> mixed_;  // kept for their capacity between redraws
  std::vector<RimVertex> vertices_;
};

}  // namespace platform::gl
