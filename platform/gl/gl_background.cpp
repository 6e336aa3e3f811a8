#include "platform/gl/gl_background.hpp"

#include <algorithm>
#include <cstddef>

namespace platform::gl {
namespace {

// Covers the marked pixels of a width x height mask with rectangles: runs along each row, joined
// with the same run of the next rows. Each rectangle also gets the index of its first pixel
// among all the rectangles' pixels, counted row by row within each rectangle.
template <typename Rect>
void CoverMarked(const std::vector<uint8_t>& marked, int width, int height,
                 std::vector<Rect>& rects) {
  struct Open {
    int x0, x1, y0;
    bool continued;
  };
  std::vector<Open> open;
  std::vector<Open> next;
  int first = 0;
  auto close = [&rects, &first](const Open& r, int y1) {
    const Rect rect{r.x0, r.y0, r.x1 - r.x0, y1 - r.y0, first};
    rects.push_back(rect);
    first += rect.width * rect.height;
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

bool Complete() {
  return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void SetUniforms(const BackgroundPrograms::Copy& pass, glm::ivec2 origin, int samples,
                 glm::vec2 size) {
  glUseProgram(pass.id);
  glUniform2i(pass.origin, origin.x, origin.y);
  glUniform1i(pass.samples, samples);
  glUniform2f(pass.size, size.x, size.y);
}

// A plain texture and a framebuffer that draws into it.
bool MakeColourTarget(GLuint& texture, GLuint& framebuffer, glm::ivec2 size) {
  glGenTextures(1, &texture);
  glActiveTexture(GL_TEXTURE0 + kBackgroundUnit);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  return Complete();
}

}  // namespace

void StillBackground::Init(int samples, GLenum depthFormat) {
  samples_ = samples;
  depthFormat_ = depthFormat;
  const bool withStencil =
      depthFormat == GL_DEPTH24_STENCIL8 || depthFormat == GL_DEPTH32F_STENCIL8;
  depthMask_ = GL_DEPTH_BUFFER_BIT | (withStencil ? GL_STENCIL_BUFFER_BIT : 0);
  usable_ = depthFormat_ != 0;
  glGenVertexArrays(1, &emptyVertexArray_);
  glGenVertexArrays(1, &rimVertexArray_);
  glBindVertexArray(rimVertexArray_);
  glGenBuffers(1, &rimBuffer_);
  glBindBuffer(GL_ARRAY_BUFFER, rimBuffer_);
  const auto stride = static_cast<GLsizei>(sizeof(RimVertex));
  glEnableVertexAttribArray(kCornerSlot);
  glVertexAttribPointer(kCornerSlot, 2, GL_FLOAT, GL_FALSE, stride,
                        reinterpret_cast<const void*>(offsetof(RimVertex, x)));
  glEnableVertexAttribArray(kRimRectSlot);
  glVertexAttribIPointer(kRimRectSlot, 4, GL_INT, stride,
                         reinterpret_cast<const void*>(offsetof(RimVertex, x0)));
  glEnableVertexAttribArray(kRimFirstSlot);
  glVertexAttribIPointer(kRimFirstSlot, 1, GL_INT, stride,
                         reinterpret_cast<const void*>(offsetof(RimVertex, first)));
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
  usable_ = false;
}

void StillBackground::DeleteTargets() {
  glDeleteFramebuffers(1, &imageTarget_);
  glDeleteTextures(1, &image_);
  glDeleteFramebuffers(1, &depthTarget_);
  glDeleteRenderbuffers(1, &depthBuffer_);
  glDeleteFramebuffers(1, &rimsTarget_);
  glDeleteTextures(1, &rims_);
  imageTarget_ = image_ = depthTarget_ = depthBuffer_ = rimsTarget_ = rims_ = 0;
  size_ = depthSize_ = glm::ivec2(0);
  rimsRows_ = 0;
  rimVertices_ = 0;
  rimRects_.clear();
  hasDepth_ = false;
}

int64_t StillBackground::ColourBytes() const {
  return image_ != 0 ? int64_t{4} * size_.x * size_.y : 0;
}

int64_t StillBackground::RimBytes() const {
  return rims_ != 0 ? int64_t{4} * kRimsWidth * rimsRows_ : 0;
}

// Depth and stencil take 4 bytes a sample in the formats the renderer uses.
int64_t StillBackground::DepthBytes() const {
  return depthBuffer_ != 0 ? int64_t{4} * depthSize_.x * depthSize_.y * std::max(samples_, 1) : 0;
}

bool StillBackground::MakeImage(glm::ivec2 size) {
  if (image_ != 0 && size == size_) return true;
  glDeleteFramebuffers(1, &imageTarget_);
  glDeleteTextures(1, &image_);
  size_ = size;
  return MakeColourTarget(image_, imageTarget_, size);
}

bool StillBackground::MakeDepth(glm::ivec2 size) {
  if (depthBuffer_ != 0 && size == depthSize_) return true;
  glDeleteFramebuffers(1, &depthTarget_);
  glDeleteRenderbuffers(1, &depthBuffer_);
  depthSize_ = size;
  glGenRenderbuffers(1, &depthBuffer_);
  glBindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
  glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, depthFormat_, size.x, size.y);
  glBindRenderbuffer(GL_RENDERBUFFER, 0);
  glGenFramebuffers(1, &depthTarget_);
  glBindFramebuffer(GL_FRAMEBUFFER, depthTarget_);
  const GLenum attachment =
      (depthMask_ & GL_STENCIL_BUFFER_BIT) != 0 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, depthBuffer_);
  DrawBuffer(GL_NONE);
  glReadBuffer(GL_NONE);
  return Complete();
}

bool StillBackground::BeginRedraw(const FrameTarget& frame, glm::ivec4 viewport) {
  if (!usable_ || frame.framebuffer == 0 || viewport.z <= 0 || viewport.w <= 0) return false;
  if (viewport.x < 0 || viewport.y < 0 || viewport.x + viewport.z > frame.size.x ||
      viewport.y + viewport.w > frame.size.y) {
    return false;
  }
  // Built when first needed: a first frame drawn without the picture need not wait for them.
  if (programs_.whole.id == 0) programs_ = BuildBackgroundPrograms(samples_ > 0);
  glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  return true;
}

bool StillBackground::EndRedraw(const FrameTarget& frame, glm::ivec4 viewport) {
  const glm::ivec2 size(viewport.z, viewport.w);
  const glm::ivec4 from(viewport.x, viewport.y, viewport.x + size.x, viewport.y + size.y);
  hasDepth_ = false;
  bool kept = MakeImage(size) && KeepColour(frame, viewport);
  if (kept && keepDepth_) {
    kept = MakeDepth(size);
    if (kept) {
      glBindFramebuffer(GL_READ_FRAMEBUFFER, frame.framebuffer);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, depthTarget_);
      glBlitFramebuffer(from.x, from.y, from.z, from.w, 0, 0, size.x, size.y, depthMask_,
                        GL_NEAREST);
      hasDepth_ = true;
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer);
  glViewport(viewport.x, viewport.y, viewport.z, viewport.w);
  if (!kept) {
    DeleteTargets();
    usable_ = false;
  }
  return kept;
}

// One pass over the viewport keeps each pixel's first sample as the picture's colour and marks
// the pixels whose samples differ in a plain target; the marks are read back, covered with
// rectangles, and those pixels' samples are kept.
bool StillBackground::KeepColour(const FrameTarget& frame, glm::ivec4 viewport) {
  const glm::ivec2 size(viewport.z, viewport.w);
  GLuint marks = 0;
  glBindFramebuffer(GL_FRAMEBUFFER, imageTarget_);
  if (samples_ > 0) {
    glGenRenderbuffers(1, &marks);
    glBindRenderbuffer(GL_RENDERBUFFER, marks);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_R8, size.x, size.y);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, marks);
    const GLenum outputs[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, outputs);
  }
  glViewport(0, 0, size.x, size.y);
  SetUniforms(programs_.keep, {viewport.x, viewport.y}, samples_, glm::vec2(size));
  glActiveTexture(GL_TEXTURE0 + kBackgroundUnit);
  glBindTexture(FrameTextureTarget(samples_), frame.colour);
  glBindVertexArray(emptyVertexArray_);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  rimRects_.clear();
  rimVertices_ = 0;
  if (samples_ == 0) return true;
  mixed_.resize(static_cast<size_t>(size.x) * static_cast<size_t>(size.y));
  glReadBuffer(GL_COLOR_ATTACHMENT1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, size.x, size.y, GL_RED, GL_UNSIGNED_BYTE, mixed_.data());
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_RENDERBUFFER, 0);
  DrawBuffer(GL_COLOR_ATTACHMENT0);
  glDeleteRenderbuffers(1, &marks);
  CoverMarked(mixed_, size.x, size.y, rimRects_);
  return KeepRims(frame, viewport);
}

// Takes the rims' samples from the frame into the rims' texture. False when they do not fit in a
// texture.
bool StillBackground::KeepRims(const FrameTarget& frame, glm::ivec4 viewport) {
  if (rimRects_.empty()) return true;
  const RimRect& last = rimRects_.back();
  const int64_t texels = (int64_t{last.first} + int64_t{last.width} * last.height) * samples_;
  const int64_t rows = (texels + kRimsWidth - 1) / kRimsWidth;
  GLint maxSize = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  if (rows > maxSize) return false;
  // A texture from an earlier picture is used again while it is large enough and not far larger.
  if (rims_ == 0 || rows > rimsRows_ || rows < rimsRows_ / 4) {
    glDeleteFramebuffers(1, &rimsTarget_);
    glDeleteTextures(1, &rims_);
    rimsRows_ = static_cast<int>(rows);
    if (!MakeColourTarget(rims_, rimsTarget_, {kRimsWidth, rimsRows_})) return false;
  }
  UploadRimVertices(true);
  glBindFramebuffer(GL_FRAMEBUFFER, rimsTarget_);
  glViewport(0, 0, kRimsWidth, rimsRows_);
  SetUniforms(programs_.takeRims, {viewport.x, viewport.y}, samples_,
              glm::vec2(kRimsWidth, rimsRows_));
  glActiveTexture(GL_TEXTURE0 + kBackgroundUnit);
  glBindTexture(FrameTextureTarget(samples_), frame.colour);
  glBindVertexArray(rimVertexArray_);
  glDrawArrays(GL_TRIANGLES, 0, rimVertices_);
  UploadRimVertices(false);
  return true;
}

// Two triangles per rim rectangle: over the rows of the rims' texture that hold its samples, or
// over its pixels in the picture.
void StillBackground::UploadRimVertices(bool forTaking) {
  vertices_.clear();
  for (const RimRect& r : rimRects_) {
    float x0 = static_cast<float>(r.x0), y0 = static_cast<float>(r.y0);
    float x1 = static_cast<float>(r.x0 + r.width), y1 = static_cast<float>(r.y0 + r.height);
    if (forTaking) {
      const int64_t begin = int64_t{r.first} * samples_;
      const int64_t end = (int64_t{r.first} + int64_t{r.width} * r.height) * samples_;
      x0 = 0.0f;
      x1 = static_cast<float>(kRimsWidth);
      y0 = static_cast<float>(begin / kRimsWidth);
      y1 = static_cast<float>((end - 1) / kRimsWidth + 1);
    }
    for (const glm::vec2 corner : {glm::vec2(x0, y0), glm::vec2(x1, y0), glm::vec2(x0, y1),
                                   glm::vec2(x1, y0), glm::vec2(x1, y1), glm::vec2(x0, y1)}) {
      vertices_.push_back({corner.x, corner.y, r.x0, r.y0, r.width, r.height, r.first});
    }
  }
  glBindVertexArray(rimVertexArray_);
  glBindBuffer(GL_ARRAY_BUFFER, rimBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(RimVertex)),
               vertices_.data(), GL_STATIC_DRAW);
  glBindVertexArray(0);
  rimVertices_ = static_cast<GLsizei>(vertices_.size());
}

bool StillBackground::Copy(glm::ivec4 viewport, bool withDepth, GLuint framebuffer) {
  if (!usable_ || glm::ivec2(viewport.z, viewport.w) != size_) return false;
  if (withDepth) {
    if (!hasDepth_ || depthSize_ != size_) return false;
    if (!copyWorks_) earlierError_ = glGetError() != GL_NO_ERROR;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, depthTarget_);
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
  glBindTexture(GL_TEXTURE_2D, image_);
  SetUniforms(whole, origin, samples_, glm::vec2(size_));
  glBindVertexArray(emptyVertexArray_);
  // Without multisampling a fragment covers every sample of its pixel, and a software driver
  // writes them without the per-sample coverage work. The pass that sets depth keeps it on:
  // llvmpipe, writing colour into every sample with multisampling off, leaves the depth of all
  // but one sample as it was.
  if (!setsDepth) Multisample(false);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  Multisample(true);
  if (rimVertices_ == 0) return;
  // The rims' samples take their colour only; depth, if it is written, is the whole pass's.
  GLboolean depthWrites = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
  glDepthMask(GL_FALSE);
  SetUniforms(programs_.restoreRims, origin, samples_, glm::vec2(size_));
  glBindTexture(GL_TEXTURE_2D, rims_);
  glBindVertexArray(rimVertexArray_);
  SampleMaskTest(true);
  for (int i = 0; i < samples_; ++i) {
    SetSampleMask(1u << i);
    glUniform1i(programs_.restoreRims.sample, i);
    glDrawArrays(GL_TRIANGLES, 0, rimVertices_);
  }
  SetSampleMask(~0u);
  SampleMaskTest(false);
  glDepthMask(depthWrites);
}

}  // namespace platform::gl
