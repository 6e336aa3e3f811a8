// What a frame must draw again over the last frame's pixels, worked out from the two frames'
// records alone: no window, no GL.
#include <algorithm>
#include <array>
#include <cstddef>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "platform/gl/frame_damage.hpp"

namespace platform::frame {

void PrintTo(const PixelRect& r, std::ostream* os) {
  *os << "x " << r.x0 << ".." << r.x1 << ", y " << r.y0 << ".." << r.y1;
}

namespace {

const PixelRect kViewport{0, 0, 1280, 720};

// The drawables' identities; FindDamage walks both frames in the order of their addresses, which
// is the order of this array.
const std::array<Node, 4> nodes{};
constexpr int kA = 0, kB = 1, kC = 2, kLabel = 3;

Drawn Opaque(int node, PixelRect box, float x = 0.0f) {
  Drawn d{.node = &nodes[node], .state = {}, .box = {box, true}};
  d.state.geometry = 1;
  d.state.world = glm::translate(glm::mat4(1.0f), {x, 0.0f, 0.0f});
  return d;
}

Drawn Label(PixelRect box, uint64_t imageVersion) {
  Drawn d{.node = &nodes[kLabel], .state = {}, .box = {box, true}};
  d.state.blended = true;
  d.state.image = {7, imageVersion};
  d.state.pixelScale = 1.0f;
  return d;
}

Drawn Unbounded(Drawn d) {
  d.box.bounded = false;
  return d;
}

std::vector<PixelRect> Rects(const Damage& damage) {
  return {damage.rects.begin(), damage.rects.begin() + static_cast<ptrdiff_t>(damage.count)};
}

struct DamageCase {
  const char* change;
  std::vector<Drawn> before, now;  // each in node order
  bool found;                      // false: the frame is drawn whole
  std::vector<PixelRect> rects;
};

TEST(FrameDamage, FindsWhatChangedBetweenTwoFrames) {
  const PixelRect r1{100, 100, 150, 150}, r2{300, 100, 350, 150};
  const DamageCase cases[] = {
      {"nothing changed", {Opaque(kA, r1), Label(r2, 1)}, {Opaque(kA, r1), Label(r2, 1)}, true, {}},
      {"a moved mesh: its old and its new box",
       {Opaque(kA, r1)},
       {Opaque(kA, r2, 1.0f)},
       true,
       {r1, r2}},
      {"a short move: old and new boxes joined",
       {Opaque(kA, r1)},
       {Opaque(kA, {120, 100, 170, 150}, 0.2f)},
       true,
       {{100, 100, 170, 150}}},
      {"a label's new text: its box", {Label(r2, 1)}, {Label(r2, 2)}, true, {r2}},
      {"a mesh that appears", {Opaque(kA, r1)}, {Opaque(kA, r1), Opaque(kB, r2)}, true, {r2}},
      {"a mesh that goes", {Opaque(kA, r1), Opaque(kB, r2)}, {Opaque(kB, r2)}, true, {r1}},
      // What lies under a changed drawable is drawn again within the rectangles only, blended
      // or not: an unchanged label adds nothing.
      {"an unchanged label under a moved mesh: the mesh's boxes",
       {Opaque(kA, r1), Label({320, 140, 420, 180}, 1)},
       {Opaque(kA, r2, 1.0f), Label({320, 140, 420, 180}, 1)},
       true,
       {r1, r2}},
      {"boxes reaching out of the viewport are cut to it",
       {},
       {Opaque(kA, {-20, -20, 30, 30})},
       true,
       {{0, 0, 30, 30}}},
      {"a changed mesh without bounds",
       {Opaque(kA, r1)},
       {Unbounded(Opaque(kA, r2, 1.0f))},
       false,
       {}},
      {"changes over more than half of the viewport",
       {},
       {Opaque(kA, {0, 0, 1000, 720})},
       false,
       {}},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.change);
    Damage damage;
    ASSERT_EQ(FindDamage(c.before, c.now, kViewport, damage), c.found);
    if (c.found) {
      EXPECT_EQ(Rects(damage), c.rects);
    }
  }
}

TEST(FrameDamage, RectanglesThatOverlapAreJoinedAndTheirNumberIsBounded) {
  Damage damage;
  AddDamage(damage, {0, 0, 10, 10}, kViewport);
  AddDamage(damage, {20, 0, 30, 10}, kViewport);
  AddDamage(damage, {5, 5, 25, 8}, kViewport);  // overlaps both
  EXPECT_EQ(Rects(damage), (std::vector<PixelRect>{{0, 0, 30, 10}}));
  AddDamage(damage, {0, 700, 10, 760}, kViewport);  // reaches out of the viewport
  AddDamage(damage, {0, 800, 10, 900}, kViewport);  // wholly outside it
  EXPECT_EQ(Rects(damage), (std::vector<PixelRect>{{0, 0, 30, 10}, {0, 700, 10, 720}}));

  // Past the limit a rectangle joins the one it grows least.
  damage = Damage{};
  for (size_t i = 0; i < kMaxDamage; ++i) {
    const int x = static_cast<int>(i) * 100;
    AddDamage(damage, {x, 0, x + 10, 10}, kViewport);
  }
  AddDamage(damage, {712, 0, 720, 10}, kViewport);
  ASSERT_EQ(damage.count, kMaxDamage);
  const std::vector<PixelRect> rects = Rects(damage);
  EXPECT_NE(std::find(rects.begin(), rects.end(), PixelRect{700, 0, 720, 10}), rects.end());
  EXPECT_EQ(std::find(rects.begin(), rects.end(), PixelRect{700, 0, 710, 10}), rects.end());
}

struct HistoryCase {
  const char* since;
  void (*apply)(FrameHistory& history, FrameView& view, glm::ivec2& window);
  bool changesOnly;  // the frame may redraw its changes only
  bool unchanged;    // and the window already shows it as it is
};

// A frame built on the last one needs its pixels as that frame left them, seen the same way; it
// is unchanged for the window once the window was given the frame it repeats.
TEST(FrameDamage, AFrameRedrawsItsChangesOnlyOverTheSameFrameSeenTheSameWay) {
  const HistoryCase cases[] = {
      {"nothing", [](FrameHistory&, FrameView&, glm::ivec2&) {}, true, true},
      {"nothing, but the window was not given the frame",
       [](FrameHistory& h, FrameView&, glm::ivec2&) { h.shown = false; }, true, false},
      {"a mesh moved",
       [](FrameHistory& h, FrameView&, glm::ivec2&) {
         h.now.front() = Opaque(kA, {100, 110, 150, 160}, 0.1f);
       },
       true, false},
      {"the frame target was made anew or cleared",
       [](FrameHistory& h, FrameView&, glm::ivec2&) { ForgetFrame(h); }, false, false},
      {"the window was resized",
       [](FrameHistory&, FrameView&, glm::ivec2& window) {
         window = {1920, 1080};
       },
       false, false},
      {"the viewport no longer covers the window",
       [](FrameHistory&, FrameView& v, glm::ivec2&) {
         v.viewport = {100, 50, 640, 360};
       },
       false, false},
      {"the camera moved",
       [](FrameHistory&, FrameView& v, glm::ivec2&) { v.viewProjection[3].x += 0.5f; }, false,
       false},
      {"a light moved",
       [](FrameHistory&, FrameView& v, glm::ivec2&) { v.lights.positions[0].y += 1.0f; }, false,
       false},
      {"the clear colour changed",
       [](FrameHistory&, FrameView& v, glm::ivec2&) { v.clearColor.r = 0.5f; }, false, false},
  };
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(c.since);
    FrameView view{.viewProjection = glm::mat4(1.0f),
                   .lights = {.pointCount = 1},
                   .viewport = {0, 0, 1280, 720},
                   .clearColor = {0.1f, 0.1f, 0.1f, 1.0f}};
    glm::ivec2 window{1280, 720};
    FrameHistory history;
    history.now = {Opaque(kA, {100, 100, 150, 150}), Label({300, 100, 350, 150}, 1)};
    EndFrame(history, view, true, false);
    history.shown = true;  // the window was given the frame
    history.now = history.before;

    c.apply(history, view, window);
    EXPECT_EQ(FindChangesOnly(history, view, window), c.changesOnly);
    EXPECT_EQ(c.changesOnly && IsUnchanged(history), c.unchanged);
  }
}

}  // namespace
}  // namespace platform::frame
