// The GL state the renderer changes, recorded so that a setter calls GL only on a change.
#pragma once

#include <array>
#include <cstddef>

#include "platform/gl/gl_api.hpp"

namespace platform::gl {

// Each setter compares its argument with a shadow copy and returns early on a match, so the copies
// must agree with the context. Apply() brings both to a known start, and ForgetBindings() is
// needed after other code changes a program, vertex array, active unit or texture binding
// directly.
class StateCache {
 public:
  void Apply() {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);  // depth and stencil are cleared to 1 and 0, as a context starts
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_BLEND);
    depthTest_ = depthWrite_ = cull_ = true;
    blend_ = false;
    ForgetBindings();
  }

  // Issues no GL call; the sentinels make the next setter call go through, even for id 0.
  void ForgetBindings() {
    program_ = vertexArray_ = kUnknown;
    activeUnit_ = -1;
    textures_.fill(kUnknown);
  }

  void DepthTest(bool on) { Toggle(GL_DEPTH_TEST, on, depthTest_); }
  void Cull(bool on) { Toggle(GL_CULL_FACE, on, cull_); }
  void Blend(bool on) { Toggle(GL_BLEND, on, blend_); }
  void DepthWrite(bool on) {
    if (on == depthWrite_) return;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
    depthWrite_ = on;
  }
  void Program(GLuint id) {
    if (id == program_) return;
    glUseProgram(id);
    program_ = id;
  }
  void VertexArray(GLuint id) {
    if (id == vertexArray_) return;
    glBindVertexArray(id);
    vertexArray_ = id;
  }
  void Texture(GLint unit, GLuint id) {
    // The unit indexes the array unchecked, so it must be 0 to 2.
    GLuint& bound = textures_[static_cast<size_t>(unit)];
    if (id == bound) return;
    // Reached only when a bind is due: after ForgetBindings(), Texture(2, 7) selects unit 2 and
    // binds 7, and repeating it does neither.
    if (unit != activeUnit_) {
      glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
      activeUnit_ = unit;
    }
    glBindTexture(GL_TEXTURE_2D, id);
    bound = id;
  }

 private:
  static constexpr GLuint kUnknown = ~GLuint{0};

  // Takes the flag by reference, so one helper keeps all three capabilities in step.
  static void Toggle(GLenum cap, bool on, bool& current) {
    if (on == current) return;
    (on ? glEnable : glDisable)(cap);
    current = on;
  }

  bool depthTest_ = true;
  bool depthWrite_ = true;
  bool cull_ = true;
  bool blend_ = false;
  GLuint program_ = kUnknown;
  GLuint vertexArray_ = kUnknown;
  GLint activeUnit_ = -1;
  std::array<GLuint, 3> textures_{};
};

}  // namespace platform::gl
