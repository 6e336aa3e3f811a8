// What changed since the last frame, and so what a frame must draw again. The renderer keeps its
// frame's pixels from one frame to the next; when only drawables changed, it clears the
// rectangles where they were and are, and draws again whatever touches them. Plain rectangle
// work on the frames' records (frame_records.hpp), no GL.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <glm/glm.hpp>

#include "platform/gl/frame_records.hpp"

namespace platform::frame {

inline constexpr size_t kMaxDamage = 8;  // rectangles redrawn in one frame; more are joined
// Past this share of the viewport, redrawing rectangles saves nothing over drawing it whole.
inline constexpr double kMostDamage = 0.5;

// The rectangles a frame clears and draws again, none overlapping another.
struct Damage {
  std::array<PixelRect, kMaxDamage> rects{};
  size_t count = 0;
};

// Adds a rectangle, cut to the viewport, joined with those it overlaps; past the limit it is
// joined with the one that grows least.
void AddDamage(Damage& damage, PixelRect rect, const PixelRect& viewport);
// True when the box touches a rectangle, or has no bounds.
bool IsDamaged(const Damage& damage, const ScreenBox& box);

// The rectangles that must be drawn again, from the drawables of the last frame and of this one,
// each sorted by node: where a drawable was or is, if it appeared, went or changed. False when
// the frame must be drawn whole: a changed drawable with no box, or rectangles covering more than
// kMostDamage of the viewport.
bool FindDamage(const std::vector<Drawn>& before, const std::vector<Drawn>& now,
                const PixelRect& viewport, Damage& damage);

// What the frame target holds from one frame to the next.
struct FrameHistory {
  // The last frame was drawn from a clear, and no clear or new target came after it: its pixels
  // and depth show just its drawables.
  bool known = false;
  bool shown = false;         // the window was last given the frame target's pixels as they are
  FrameView view;             // what the last frame was seen through
  std::vector<Drawn> before;  // the last frame's drawables, sorted by node
  std::vector<Drawn> now;     // this frame's, sorted by node (RecordDrawn)
  Damage damage;              // this frame's, when it redraws its changes only
};

// The frame target's pixels are gone, or about to be cleared: the next frame starts afresh.
void ForgetFrame(FrameHistory& history);
// True when this frame may restore and redraw only what changed over the last frame's pixels,
// and history.damage then holds the rectangles: the last frame is known, was seen through the
// same view, its viewport covers the window, and FindDamage finds few enough rectangles.
bool FindChangesOnly(FrameHistory& history, const FrameView& view, glm::ivec2 windowSize);
// Of a frame that redraws its changes only: nothing changed, and the window shows the frame.
bool IsUnchanged(const FrameHistory& history);
// After a frame is drawn: its drawables become the last frame's. known as above.
void EndFrame(FrameHistory& history, const FrameView& view, bool known, bool unchanged);

}  // namespace platform::frame
