#include "platform/gl/gl_background.hpp"

namespace platform::gl {
namespace {

GLenum ImageTarget(int samples) {
  return samples > 0 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
}

// Covers the marked pixels of a width x height mask with rectangles: runs along each row, joined
// with the same run of the next rows. Six corners per rectangle, in pixels from the mask's first
// pixel.
void CoverMarked(const std::vector<uint8_t>& marked, int width, int height,
                 std::vector<float>& corners) {
  struct Open {
    int x0, x1, y0;
    bool continued;
  };
  std::vector<Open> open;
  std::vector<Open> next;
  auto close = [&corners](const Open& r, int y1) {
    const float x0 = static_cast<float>(r.x0), x1 = static_cast<float>(r.x1);
    const float y0 = static_cast<float>(r.y0), y = static_cast<float>(y1);
    corners.insert(corners.end(), {x0, y0, x1, y0, x0, y, x1, y0, x1, y, x0, y});
  };
  for (int y = 0; y <= height; ++y) {
    next.clear();
    size_t k = 0;  // open rectangles are in order of x, as the runs are
    for (int x = 0; y < height && x < width;) {
      const uint8_t* row = &marked[static_cast<size_t>(y) * static_cast<size_t>(width)];
      if (row[x] == 0) {
        ++x;
        continue;
      }
      const int x0 = x;
      while (x < width && row[x] != 0) ++x;
      while (k < open.size() && open[k].x0 < x0) ++k;
      if (k < open.size() && open[k].x0 == x0 && open[k].x1 == x) {
        open[k].continued = true;
        next.push_back({x0, x, open[k].y0, false});
      } else {
        next.push_back({x0, x, y, false});
      }
    }
    for (const Open& r : open) {
      if (!r.continued) close(r, y);
    }
    open.swap(next);
  }
}

}  // namespace

void StillBackground::Init(int samples, GLenum depthFormat) {
  samples_ = samples;
  depthFormat_ = depthFormat;
  const bool withStencil =
      depthFormat == GL_DEPTH24_STENCIL8 || depthFormat == GL_DEPTH32F_STENCIL8;
  depthMask_ = GL_DEPTH_BUFFER_BIT | (withStencil ? GL_STENCIL_BUFFER_BIT : 0);
  usable_ = depthFormat_ != 0;
  programs_ = BuildBackgroundPrograms(samples_ > 0);
  glGenVertexArrays(1, &emptyVertexArray_);
  glGenVertexArrays(1, &rimVertexArray_);
  glBindVertexArray(rimVertexArray_);
  glGenBuffers(1, &rimBuffer_);
  glBindBuffer(GL_ARRAY_BUFFER, rimBuffer_);
  glEnableVertexAttribArray(kCornerSlot);
  glVertexAttribPointer(kCornerSlot, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), nullptr);
  glBindVertexArray(0);
  while (glGetError() != GL_NO_ERROR) {
  }
}

void StillBackground::Release() {
  DeleteTargets();
  DeleteBackgroundPrograms(programs_);
  glDeleteBuffers(1, &rimBuffer_);
  glDeleteVertexArrays(1, &rimVertexArray_);
  glDeleteVertexArrays(1, &emptyVertexArray_);
  rimBuffer_ = rimVertexArray_ = emptyVertexArray_ = 0;
  rimVertices_ = 0;
  usable_ = false;
}

void StillBackground::DeleteTargets() {
  glDeleteFramebuffers(1, &frame_);
  glDeleteRenderbuffers(1, &depthBuffer_);
  glDeleteTextures(1, &image_);
  frame_ = depthBuffer_ = image_ = 0;
  size_ = glm::ivec2(0);
}

void StillBackground::MakeTargets(glm::ivec2 size) {
  DeleteTargets();
  const GLenum target = ImageTarget(samples_);
  glGenTextures(1, &image_);
  glActiveTexture(GL_TEXTURE0 + kBackgroundUnit);
  glBindTexture(target, image_);
  if (samples_ > 0) {
    glTexImage2DMultisample(target, samples_, GL_RGBA8, size.x, size.y, GL_TRUE);
  } else {
    glTexImage2D(target, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  glGenRenderbuffers(1, &depthBuffer_);
  glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, depthFormat_, size.x, size.y);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &frame_);
  glBindFramebuffer(GL_FRAMEBUFFER, frame_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, image_, 0);
  const GLenum depthAttachment =
      (depthMask_ & GL_STENCIL_BUFFER_BIT) != 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, depthAttachment, GL_RENDERBUFFER, depthBuffer_);
  size_ = size;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    DeleteTargets();
    usable_ = false;
  }
}

bool StillBackground::BeginRedraw(glm::ivec2 size, glm::vec4 clearColor) {
  if (!usable_ || size.x <= 0 || size.y <= 0) return false;
  if (size != size_) MakeTargets(size);
  if (!usable_) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, frame_);
  glViewport(0, 0, size.x, size.y);
  glClearColor(clearColor.r, clearColor.g, clearColor.b, clearColor.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return true;
}

void StillBackground::EndRedraw(GLuint framebuffer) {
  FindRims();
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

// Marks the pixels whose samples differ in a plain target, reads the marks back and covers them
// with rectangles for the copy to restore sample by sample.
void StillBackground::FindRims() {
  rimVertices_ = 0;
  if (samples_ == 0) return;
  GLuint marks = 0;
  GLuint target = 0;
  glGenRenderbuffers(1, &marks);
  glBindRenderbuffer(GL_RENDERBUFFER, marks);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_R8, size_.x, size_.y);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &target);
  glBindFramebuffer(GL_FRAMEBUFFER, target);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, marks);
  glUseProgram(programs_.findMixed);
  glUniform1i(glGetUniformLocation(programs_.findMixed, "uSamples"), samples_);
  glActiveTexture(GL_TEXTURE0 + kBackgroundUnit);
  glBindTexture(ImageTarget(samples_), image_);
  glBindVertexArray(emptyVertexArray_);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  mixed_.resize(static_cast<size_t>(size_.x) * static_cast<size_t>(size_.y));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size_.x, size_.y, GL_RED, GL_UNSIGNED_BYTE, mixed_.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &target);
  glDeleteRenderbuffers(1, &marks);

  rimCorners_.clear();
  CoverMarked(mixed_, size_.x, size_.y, rimCorners_);
  glBindVertexArray(rimVertexArray_);
  glBindBuffer(GL_ARRAY_BUFFER, rimBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(rimCorners_.size() * sizeof(float)),
               rimCorners_.data(), GL_STATIC_DRAW);
  glBindVertexArray(0);
  rimVertices_ = static_cast<GLsizei>(rimCorners_.size() / 2);
}

bool StillBackground::Copy(glm::ivec4 viewport, bool withDepth, GLuint framebuffer) {
  if (!usable_ || glm::ivec2(viewport.z, viewport.w) != size_) return false;
  if (withDepth) {
    if (!copyWorks_) earlierError_ = glGetError() != GL_NO_ERROR;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_);
    glBlitFramebuffer(0, 0, size_.x, size_.y, viewport.x, viewport.y, viewport.x + size_.x,
                      viewport.y + size_.y, depthMask_, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    if (!copyWorks_) {
      if (glGetError() != GL_NO_ERROR) {
        usable_ = false;
        return false;
      }
      copyWorks_ = true;
    }
  }
  CopyColour(viewport, programs_.whole, false);
  return true;
}

bool StillBackground::CopyWithFarDepth(glm::ivec4 viewport) {
  if (!usable_ || glm::ivec2(viewport.z, viewport.w) != size_) return false;
  CopyColour(viewport, programs_.wholeFar, true);
  return true;
}

void StillBackground::CopyColour(glm::ivec4 viewport, const BackgroundPrograms::Copy& whole,
                                 bool setsDepth) {
  const glm::ivec2 origin(viewport.x, viewport.y);
  glActiveTexture(GL_TEXTURE0 + kBackgroundUnit);
  glBindTexture(ImageTarget(samples_), image_);
  glUseProgram(whole.id);
  glUniform2i(whole.origin, origin.x, origin.y);
  glUniform1i(whole.sample, 0);
  glBindVertexArray(emptyVertexArray_);
  // Without multisampling a fragment covers every sample of its pixel, and a software driver
  // writes them without the per-sample coverage work. The pass that sets depth keeps it on:
  // llvmpipe, writing colour into every sample with multisampling off, leaves the depth of all
  // but one sample as it was.
  if (!setsDepth) glDisable(GL_MULTISAMPLE);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glEnable(GL_MULTISAMPLE);
  if (rimVertices_ > 0) {
    // The rims' samples take their colour only; depth, if it is written, is the whole pass's.
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    glDepthMask(GL_FALSE);
    glUseProgram(programs_.rectangles.id);
    glUniform2i(programs_.rectangles.origin, origin.x, origin.y);
    glUniform2f(programs_.rectangles.size, static_cast<float>(size_.x),
                static_cast<float>(size_.y));
    glBindVertexArray(rimVertexArray_);
    glEnable(GL_SAMPLE_MASK);
    for (int i = 0; i < samples_; ++i) {
      glSampleMaski(0, 1u << i);
      glUniform1i(programs_.rectangles.sample, i);
      glDrawArrays(GL_TRIANGLES, 0, rimVertices_);
    }
    glSampleMaski(0, ~0u);
    glDisable(GL_SAMPLE_MASK);
    glDepthMask(depthWrites);
  }
}

}  // namespace platform::gl
