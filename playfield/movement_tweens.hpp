// Eased glides of scene nodes from tile to tile. The list is advanced once per frame of play,
// before anything else the step does; a glide whose time is up snaps its node to the end point.
#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "platform/scene/scene.hpp"

namespace coilrun {

struct PositionTween {
  glm::vec3 start{0.0f};
  glm::vec3 end{0.0f};
  platform::Node* node = nullptr;  // owned by the scene
  float time = 0.0f;               // seconds, > 0
  float timer = 0.0f;              // seconds of glide already shown
};

// Active glides in the order they were made; capacity reserved up front, so appending and
// removing during play never allocates.
extern std::vector<PositionTween> positionTweens;

float Clamp(float v);  // to [0, 1]
glm::vec3 CubicOutTweenV3(glm::vec3 startValue, glm::vec3 endValue, float progress);
void AppendPositionTween(const PositionTween& tween);
void UpdateTweens(float dt);
// Puts every node still gliding on its end point and empties the list.
void FinishAllTweens();
// Empties the list and leaves every node where the last update put it; keeps the capacity.
void DropAllTweens();

}  // namespace coilrun
