/*
 * Finds which parts of the window a new frame must redraw by comparing its drawables with the last
 * frame's. FindChangesOnly requires an unchanged view, then has FindDamage turn the differences
 * into a few rectangles, against which IsDamaged tests a box. EndFrame keeps the current list for
 * the next comparison; ForgetFrame rules that comparison out.
 */
#include "platform/gl/frame_damage.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace platform::frame {
namespace {

bool Before(const Drawn& a, const Drawn& b) {
  // std::less orders unrelated pointers, which plain < need not; both lists must be sorted this
  // way.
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
  // Walks both sorted lists together: with nodes 1, 3 before and 1, 2 now, 1 is compared, 2 came
  // and 3 is gone.
  size_t i = 0;
  size_t j = 0;
  while (i < before.size() || j < now.size()) {
    const bool gone = j == now.size() || (i < before.size() && Before(before[i], now[j]));
    const bool came = !gone && (i == before.size() || Before(now[j], before[i]));
    if (gone) {
      if (!mark(before[i++].box)) return false;
    } else if (came) {
      if (!mark(now[j++].box)) return false;
    } else {
      if (!(before[i].state == now[j].state) && (!mark(before[i].box) || !mark(now[j].box))) {
        return false;
      }
      ++i;
      ++j;
    }
  }
  return true;
}

}  // namespace

void AddDamage(Damage& damage, PixelRect rect, const PixelRect& viewport) {
  rect = rect.Within(viewport);
  if (rect.Empty()) return;
  for (size_t i = 0; i < damage.count;) {
    if (damage.rects[i].Overlaps(rect)) {
      rect = rect.Union(damage.rects[i]);
      damage.rects[i] = damage.rects[--damage.count];
      // The grown rectangle may touch ones already passed, so the search restarts; this keeps
      // stored rectangles from overlapping.
      i = 0;
    } else {
      ++i;
    }
  }
  // With no slot left, the new rectangle joins the one whose area grows least.
  if (damage.count == kMaxDamage) {
    size_t best = 0;
    int64_t bestGrowth = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < damage.count; ++i) {
      const int64_t growth = damage.rects[i].Union(rect).Area() - damage.rects[i].Area();
      if (growth < bestGrowth) {
        bestGrowth = growth;
        best = i;
      }
    }
    rect = rect.Union(damage.rects[best]);
    damage.rects[best] = damage.rects[--damage.count];
    // The union may overlap others, and the slot just freed has room for the result.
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
  int64_t area = 0;
  // Stored rectangles do not overlap, so no pixel counts twice.
  for (size_t k = 0; k < damage.count; ++k) area += damage.rects[k].Area();
  return static_cast<double>(area) <= kMostDamage * static_cast<double>(viewport.x1 - viewport.x0) *
                                          static_cast<double>(viewport.y1 - viewport.y0);
}

void ForgetFrame(FrameHistory& history) {
  history.known = false;
  history.shown = false;
}

bool FindChangesOnly(FrameHistory& history, const FrameView& view, glm::ivec2 windowSize) {
  return history.known && IsWholeWindow(view.viewport, windowSize) && view == history.view &&
         FindDamage(history.before, history.now, ViewportRect(view.viewport), history.damage);
}

bool IsUnchanged(const FrameHistory& history) {
  // A zero count means something only after FindChangesOnly returned true; otherwise damage may be
  // stale or partial.
  return history.damage.count == 0 && history.shown;
}

void EndFrame(FrameHistory& history, const FrameView& view, bool known, bool unchanged) {
  // After the swap, now holds the older list and must be refilled for the next frame.
  history.before.swap(history.now);
  history.known = known;
  history.shown = history.shown && unchanged;
  history.view = view;
}

}  // namespace platform::frame
