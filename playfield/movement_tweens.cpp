// Glides live in one vector reserved before start-up, so a step's appends and the in-place
// compaction of finished glides never allocate. A frame shows the position for the timer as it
// was before that frame's time is added, so a glide starts exactly on its start point.
#include "playfield/movement_tweens.hpp"

#include <algorithm>

namespace coilrun {
namespace {

// 128 tiles bound the glides of one step; the rest is headroom.
constexpr size_t kTweenCapacity = 512;

std::vector<PositionTween> MakeTweenList() {
  std::vector<PositionTween> tweens;
  tweens.reserve(kTweenCapacity);
  return tweens;
}

}  // namespace

std::vector<PositionTween> positionTweens = MakeTweenList();

float Clamp(float v) {
  const double upper = std::min(1.0, static_cast<double>(v));
  return static_cast<float>(std::max(0.0, upper));
}

glm::vec3 CubicOutTweenV3(glm::vec3 startValue, glm::vec3 endValue, float progress) {
  const float t = Clamp(progress) - 1.0f;
  const float easedProgress = t * (t * t) + 1.0f;
  return (endValue - startValue) * easedProgress + startValue;
}

void AppendPositionTween(const PositionTween& tween) {
  positionTweens.push_back(tween);
}

void UpdateTweens(float dt) {
  size_t kept = 0;
  for (size_t i = 0; i < positionTweens.size(); ++i) {
    PositionTween& tween = positionTweens[i];
    if (tween.timer < tween.time) {
      platform::SetPosition(*tween.node,
                            CubicOutTweenV3(tween.start, tween.end, tween.timer / tween.time));
      tween.timer += dt;
      if (kept != i) positionTweens[kept] = tween;
      ++kept;
    } else {
      platform::SetPosition(*tween.node, tween.end);
    }
  }
  positionTweens.resize(kept);
}

void FinishAllTweens() {
  for (const PositionTween& tween : positionTweens) platform::SetPosition(*tween.node, tween.end);
  positionTweens.clear();
}

void DropAllTweens() {
  positionTweens.clear();
}

}  // namespace coilrun
