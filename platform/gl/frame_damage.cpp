/*
 * Compares two node-sorted lists of drawn records and turns their differences into a few disjoint
 * pixel rectangles. FindChangesOnly is the gate: once its cheap checks pass it runs FindDamage,
 * which marks the boxes of changed drawables and then widens the set for those whose order
 * matters, both through AddDamage. IsUnchanged reads the damage that call left in the history.
 * EndFrame comes after both, since it swaps this frame's list into the previous one's place.
 * StillDrawn and KeptDepthMatters stand apart from that path and look at the drawables flagged
 * still.
 */
#include "platform/gl/frame_damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace platform::frame {
namespace {

// std::less orders pointers to unrelated objects, which a bare < does not promise. It must stay
// the same order that RecordDrawn sorts by, or the merge in MarkChanged pairs the wrong records.
bool Before(const Drawn& a, const Drawn& b) {
  return std::less<const Node*>()(a.node, b.node);
}

// Marks where each drawable that appeared, went or changed was and is. False when one of those
// has no bounds.
bool MarkChanged(const std::vector<Drawn>& before, const std::vector<Drawn>& now,
                 const PixelRect& viewport, Damage& damage) {
  auto mark = [&damage, &viewport](const ScreenBox& box) {
    if (box.bounded) AddDamage(damage, box.rect, viewport);
    return box.bounded;
  };
  size_t i = 0;
  size_t j = 0;
  while (i < before.size() || j < now.size()) {
    // Merge step over two sorted lists: with before {A, C} and now {B, C}, A is gone, B came, and
    // the two C records are compared.
    const bool gone = j == now.size() || (i < before.size() && Before(before[i], now[j]));
    const bool came = !gone && (i == before.size() || Before(now[j], before[i]));
    if (gone) {
      if (!mark(before[i++].box)) return false;
    } else if (came) {
      if (!mark(now[j++].box)) return false;
    } else {
      // A drawable that moved needs both boxes: the old one to uncover what was behind it, the new
      // one to show it.
      if (!(before[i].state == now[j].state) && (!mark(before[i].box) || !mark(now[j].box))) {
        return false;
      }
      ++i;
      ++j;
    }
  }
  return true;
}

// Whether a drawable whose order matters must be drawn again: it touches a rectangle, or an
// opaque drawable that is drawn again (and would cover it) touches it.
bool IsTouched(const Drawn& d, const std::vector<Drawn>& now, const Damage& damage) {
  bool touched = IsDamaged(damage, d.box);
  for (size_t k = 0; !touched && k < now.size(); ++k) {
    const Drawn& o = now[k];
    touched = !OrderMatters(o.state) && !o.still && IsDamaged(damage, o.box) &&
              (!o.box.bounded || !d.box.bounded || o.box.rect.Overlaps(d.box.rect));
  }
  return touched;
}

// Grows the rectangles by the whole box of every drawable whose order matters and that must be
// drawn again, until none is left out. False when one of those has no bounds, or it never ends.
bool AddOrderedBoxes(const std::vector<Drawn>& now, const PixelRect& viewport, Damage& damage) {
  for (size_t round = 0;; ++round) {
    bool grown = false;
    for (const Drawn& d : now) {
      if (!OrderMatters(d.state) || !IsTouched(d, now, damage)) continue;
      if (!d.box.bounded) return false;
      const PixelRect box = d.box.rect.Within(viewport);
      bool covered = box.Empty();
      for (size_t k = 0; k < damage.count && !covered; ++k) {
        // Only a single rectangle holding the whole box counts. A box split between two rectangles
        // is added again, which joins them into one.
        covered = damage.rects[k].Within(box).Area() == box.Area();
      }
      if (covered) continue;
      AddDamage(damage, box, viewport);
      grown = true;
    }
    if (!grown) return true;
    // Rectangles only grow or join, so a box once covered stays covered. Each growing round
    // therefore settles at least one more drawable, and now.size() rounds bound the loop.
    if (round == now.size()) return false;
  }
}

}  // namespace

void AddDamage(Damage& damage, PixelRect rect, const PixelRect& viewport) {
  rect = rect.Within(viewport);
  if (rect.Empty()) return;
  for (size_t i = 0; i < damage.count;) {
    if (damage.rects[i].Overlaps(rect)) {
      rect = rect.Union(damage.rects[i]);
      damage.rects[i] = damage.rects[--damage.count];
      // The joined rectangle may now reach ones already passed, so the scan restarts. Adding
      // {3,0,7,4} to {0,0,4,4} and {6,0,10,4} ends as the single {0,0,10,4}.
      i = 0;
    } else {
      ++i;
    }
  }
  if (damage.count == kMaxDamage) {
    size_t best = 0;
    int64_t bestGrowth = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < damage.count; ++i) {
      // Growth is the extra area restored: joining {0,0,10,10} with {10,0,20,10} gives 200 pixels,
      // a growth of 100.
      const int64_t growth = damage.rects[i].Union(rect).Area() - damage.rects[i].Area();
      if (growth < bestGrowth) {
        bestGrowth = growth;
        best = i;
      }
    }
    rect = rect.Union(damage.rects[best]);
    damage.rects[best] = damage.rects[--damage.count];
    // The union may overlap other rectangles, so it goes through the joining scan again. One slot
    // was just freed, so this call cannot reach the limit a second time.
    AddDamage(damage, rect, viewport);
    return;
  }
  damage.rects[damage.count++] = rect;
}

bool IsDamaged(const Damage& damage, const ScreenBox& box) {
  if (!box.bounded) return true;
  for (size_t i = 0; i < damage.count; ++i) {
    if (damage.rects[i].Overlaps(box.rect)) return true;
  }
  return false;
}

bool FindDamage(const std::vector<Drawn>& before, const std::vector<Drawn>& now,
                const PixelRect& viewport, Damage& damage) {
  damage.count = 0;
  if (!MarkChanged(before, now, viewport, damage)) return false;
  if (!AddOrderedBoxes(now, viewport, damage)) return false;
  int64_t area = 0;
  for (size_t k = 0; k < damage.count; ++k) area += damage.rects[k].Area();
  // The rectangles are disjoint, so their areas add up without counting a pixel twice. In an 800
  // by 600 viewport, up to 240000 damaged pixels still pass.
  return static_cast<double>(area) <= kMostDamage * static_cast<double>(viewport.x1 - viewport.x0) *
                                          static_cast<double>(viewport.y1 - viewport.y0);
}

void ForgetFrame(FrameHistory& history) {
  history.known = false;
  history.shown = false;
}

bool FindChangesOnly(FrameHistory& history, const FrameView& view, glm::ivec2 windowSize) {
  // FindDamage runs last and only if the other checks hold, so history.damage belongs to this
  // frame only when the result is true.
  return history.known && IsWholeWindow(view.viewport, windowSize) && view == history.view &&
         FindDamage(history.before, history.now, ViewportRect(view.viewport), history.damage);
}

bool IsUnchanged(const FrameHistory& history) {
  return history.damage.count == 0 && history.shown;
}

void EndFrame(FrameHistory& history, const FrameView& view, bool known, bool depthWhole,
              bool unchanged) {
  history.before.swap(history.now);
  history.known = known;
  history.depthWhole = depthWhole;
  // This can keep shown or clear it, but never set it.
  history.shown = history.shown && unchanged;
  history.view = view;
}

ScreenBox StillDrawn(const std::vector<Drawn>& drawn, std::vector<DrawnState>& still) {
  still.clear();
  ScreenBox kept{.rect = {}, .bounded = true};
  for (const Drawn& d : drawn) {
    if (!d.still) continue;
    still.push_back(d.state);
    kept.bounded = kept.bounded && d.box.bounded;
    // The first box replaces the empty start value, whose coordinates would otherwise be joined
    // into the result.
    kept.rect = kept.rect.Empty() ? d.box.rect : kept.rect.Union(d.box.rect);
  }
  return kept;
}

bool KeptDepthMatters(const std::vector<DrawItem>& opaque,
                      const std::vector<DrawItem>& transparent) {
  // View-space z grows towards the viewer, so the nearest kept point is a maximum and the farthest
  // drawn point a minimum.
  float keptNearest = -std::numeric_limits<float>::infinity();
  float drawnFarthest = std::numeric_limits<float>::infinity();
  for (const DrawItem& item : opaque) {
    if (item.still) {
      keptNearest = std::max(keptNearest, item.viewNear);
    } else {
      drawnFarthest = std::min(drawnFarthest, item.viewFar);
    }
  }
  for (const DrawItem& item : transparent) drawnFarthest = std::min(drawnFarthest, item.viewFar);
  // The margin scales with distance: with keptNearest at -10 it is 0.01, so a drawnFarthest of
  // -9.98 gives false and -9.995 gives true.
  const float margin = 1e-3f * std::max(1.0f, std::abs(keptNearest));
  return !(drawnFarthest > keptNearest + margin);
}

}  // namespace platform::frame
