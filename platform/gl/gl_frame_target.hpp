// The frame the renderer draws into: a multisampled framebuffer of its own, which keeps its
// pixels from one frame to the next (a window's back buffer need not), copied into the window
// before each swap, which resolves its samples.
#pragma once

#include <cstdint>
#include <span>

#include <glm/glm.hpp>

#include "platform/gl/frame_records.hpp"
#include "platform/gl/gl_api.hpp"

namespace platform::gl {

struct FrameTarget {
  GLuint framebuffer = 0;  // 0 while there is none: frames then go straight to the window
  GLuint colour = 0;       // a renderbuffer
  GLuint depth = 0;        // depth and stencil, a renderbuffer
  glm::ivec2 size{0};
  int samples = 0;  // per pixel, 0: not multisampled; chosen once, kept by every target made
};

// The samples per pixel a frame gets when it asks for these: no more than the driver offers for
// its renderbuffers, and 0 below 2.
int FrameSamplesFor(int wanted);
// Makes the target's framebuffer at this size, with target.samples and the sized depth-stencil
// format. False, with nothing made, when the driver refuses it. Leaves the framebuffer bound
// (none when refused).
bool MakeFrameTarget(FrameTarget& target, glm::ivec2 size, GLenum depthFormat);
void DeleteFrameTarget(FrameTarget& target);
// Copies the frame's pixels in these rectangles (all when none are given) into the same places in
// the window's back buffer, averaging the samples of each pixel, and binds the frame again.
void PresentFrameTarget(const FrameTarget& target, std::span<const frame::PixelRect> rects);
// Reads RGBA pixels of the frame as the window shows them (multisampled pixels averaged), bottom
// row first, or of the window when there is no target; the target stays bound. False on a GL
// error.
bool ReadFrameTarget(const FrameTarget& target, int x, int y, int width, int height, uint8_t* rgba);

}  // namespace platform::gl
