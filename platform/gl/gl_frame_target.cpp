/*
 * Makes, deletes, presents and reads back a framebuffer with one colour and one depth-stencil
 * renderbuffer. MakeFrameTarget reads target.samples, so the caller sets it first, with a count
 * from FrameSamplesFor. Drawing then goes into the target, PresentFrameTarget resolves it into the
 * window's back buffer, and ReadFrameTarget resolves it into a temporary buffer to read pixels.
 */
#include "platform/gl/gl_frame_target.hpp"

#include <algorithm>

namespace platform::gl {

int FrameSamplesFor(int wanted) {
  GLint maxSamples = 0;
  // A wish for 4 under a limit of 2 gives 2; a wish for 1 gives 0, which the storage calls take as
  // no multisampling.
  glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
  const int samples = std::min(wanted, static_cast<int>(maxSamples));
  return samples < 2 ? 0 : samples;
}

bool MakeFrameTarget(FrameTarget& target, glm::ivec2 size, GLenum depthFormat) {
  // The names are overwritten here, so a target that already holds buffers goes through
  // DeleteFrameTarget first.
  glGenRenderbuffers(1, &target.colour);
  glBindRenderbuffer(GL_RENDERBUFFER, target.colour);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, target.samples, GL_RGBA8, size.x, size.y);
  glGenRenderbuffers(1, &target.depth);
  glBindRenderbuffer(GL_RENDERBUFFER, target.depth);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, target.samples, depthFormat, size.x, size.y);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &target.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, target.colour);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            target.depth);
  // The size is stored only on success, so a refused target keeps a size of zero.
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    DeleteFrameTarget(target);
    return false;
  }
  target.size = size;
  return true;
}

void DeleteFrameTarget(FrameTarget& target) {
  glDeleteFramebuffers(1, &target.framebuffer);
  glDeleteRenderbuffers(1, &target.colour);
  glDeleteRenderbuffers(1, &target.depth);
  // target.samples is left alone, so the target can be made again at another size with the same
  // count.
  target.framebuffer = target.colour = target.depth = 0;
  target.size = glm::ivec2(0);
}

void PresentFrameTarget(const FrameTarget& target, std::span<const frame::PixelRect> rects) {
  const frame::PixelRect whole{0, 0, target.size.x, target.size.y};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // x1 and y1 are exclusive ends, as in whole. Source and destination are the same rectangle, as
  // ES demands of a resolve.
  for (const frame::PixelRect& r : rects.empty() ? std::span(&whole, 1) : rects) {
    glBlitFramebuffer(r.x0, r.y0, r.x1, r.y1, r.x0, r.y0, r.x1, r.y1, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
}

bool ReadFrameTarget(const FrameTarget& target, int x, int y, int width, int height,
                     uint8_t* rgba) {
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // These pixels come straight from whichever framebuffer is bound for reading.
  if (target.framebuffer == 0 || target.samples == 0) {
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return glGetError() == GL_NO_ERROR;
  }
  // Reading a multisampled target directly need not average its samples (llvmpipe does not); a
  // resolve into a plain target gives the pixels as the window shows them. ES resolves only onto
  // the same rectangle, so the plain target reaches from the origin.
  GLuint resolved = 0;
  GLuint colour = 0;
  glGenRenderbuffers(1, &colour);
  glBindRenderbuffer(GL_RENDERBUFFER, colour);
  // Reading 20 pixels from x = 10 needs a buffer 30 wide.
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, x + width, y + height);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &resolved);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
  glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
  glBlitFramebuffer(x, y, x + width, y + height, x, y, x + width, y + height, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, resolved);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
  glDeleteFramebuffers(1, &resolved);
  glDeleteRenderbuffers(1, &colour);
  return glGetError() == GL_NO_ERROR;
}

}  // namespace platform::gl
