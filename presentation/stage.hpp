// The stage the game is shown on: the overhead camera kept in step with the window's size, the
// green playfield plane lying exactly under the tile field, two lights, a grid of lines on the
// tile borders and the clear colour. All of it is made once at start-up.
#pragma once

#include <glm/glm.hpp>

#include "platform/scene/scene.hpp"
#include "platform/shell/shell.hpp"

namespace coilrun {

inline constexpr float kHalfPi = 1.5707964f;  // pi / 2 in single precision
inline constexpr glm::vec4 kClearColor{0.1f, 0.095f, 0.12f, 1.0f};

// 60 degrees vertically, looking straight down from (0, 8, 0): screen top is -Z, screen right +X.
platform::NodePtr MakeOverheadCamera();
// The camera's vertical view for a window of that aspect: 60 degrees at 16:9 and wider, where
// the field and its edge fit the height. A narrower window widens it just enough that the field
// spans the same share of the picture's width as at 16:9, so all four edges stay in view.
float OverheadFovYDegrees(float aspect);
// The field's width in the picture of a window of that size, in window units (0 for no window).
float FieldWidthInWindow(glm::vec2 windowSize);
// The size-change handler. The viewport covers the framebuffer, which is larger than the window
// on scaled displays; the aspect, and with it the view's angle, comes from the window. A zero
// width or height (a minimised window) changes nothing, so the last usable viewport and
// projection stay.
void OnResize(platform::Shell& shell, platform::Node& cam);

// 16 x 8 one-unit segments of SeaGreen, turned to face up, 0.05 below the grid.
platform::NodePtr MakePlayfieldMesh();
platform::NodePtr MakeStageAmbientLight();  // white, 0.8
platform::NodePtr MakeStagePointLight();    // white, 5, at (1, 2, 2)
platform::NodePtr MakeStageGrid();          // 20 x 20 unlit lines, one unit apart, at y = 0

}  // namespace coilrun
