/*
 * Stores rectangles, lines and marker pieces from draws already placed, and searches them to give
 * a later draw a side, a marker centre or a yes or no. The note_ methods fill the stores, using
 * index 0 of the per-frame lists; searches run from the newest list to the oldest and the first
 * match wins. The frame field must be set and anchored_frame called before a frame's first note,
 * or new entries land among the previous frame's. Ages are unsigned differences, so they stay
 * right when the frame counter wraps.
 */
#include "zezedo/lib/gx/placement/placement_memory.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zezedo::gx::placement {

namespace {

constexpr size_t kAnchoredPerFrame = 256;
constexpr size_t kLinesPerFrame = 256;
constexpr size_t kCornerBoxesPerFrame = 64;
constexpr size_t kKeptPerFrame = 128;
constexpr size_t kMarkerPiecesPerFrame = 256;
constexpr size_t kWindowPanels = 8;
constexpr size_t kSweepAbove = 4096;
constexpr size_t kSweepAllAbove = 6144;

int side_of(uint8_t right) { return right ? 1 : -1; }

bool near(float a, float b, float slack) { return std::fabs(a - b) <= slack; }

bool touches(const MarkerRect& a, const MarkerRect& b) {
  constexpr float g = 0.03f;
  return a.x0 <= b.x1 + g && b.x0 <= a.x1 + g && a.y0 <= b.y1 + g && b.y0 <= a.y1 + g;
}

// Groups of pieces that overlap or nearly touch, in the order of their first
// piece.
std::vector<MarkerRect> group_pieces(const std::vector<MarkerRect>& pieces) {
  // Joining is transitive: pieces in one row at x 0 to 0.10, 0.12 to 0.20 and 0.22 to 0.30 form
  // one group, though the first and last lie 0.12 apart.
  std::vector<size_t> parent(pieces.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto root = [&](size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (size_t i = 0; i < pieces.size(); ++i)
    for (size_t j = i + 1; j < pieces.size(); ++j)
      if (touches(pieces[i], pieces[j])) {
        size_t a = root(i), b = root(j);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
      }
  std::vector<MarkerRect> groups;
  std::vector<size_t> slot(pieces.size(), SIZE_MAX);
  for (size_t i = 0; i < pieces.size(); ++i) {
    size_t r = root(i);
    const MarkerRect& p = pieces[i];
    if (slot[r] == SIZE_MAX) {
      slot[r] = groups.size();
      groups.push_back(p);
      continue;
    }
    MarkerRect& g = groups[slot[r]];
    g = {std::min(g.x0, p.x0), std::max(g.x1, p.x1), std::min(g.y0, p.y0), std::max(g.y1, p.y1)};
  }
  return groups;
}

bool is_horizontal(float ay, float by) { return std::fabs(ay - by) < 0.005f; }
bool is_vertical(float ax, float bx) { return std::fabs(ax - bx) < 0.005f; }

}  // namespace

void Memory::anchored_frame() {
  if (anchoredFrame == frame) return;
  anchoredFrame = frame;
  // Moves the oldest list to the front, where it is emptied and reused: {A, B, C} becomes {C, A,
  // B}.
  std::rotate(anchored.rbegin(), anchored.rbegin() + 1, anchored.rend());
  anchored[0].clear();
  auto keep_one = [](auto& pair) {
    std::swap(pair[0], pair[1]);
    pair[0].clear();
  };
  keep_one(lines);
  keep_one(cornerBoxes);
  keep_one(kept);
  // Grouping must come before the clear. note_marker_piece looks new pieces up in these groups,
  // because a marker's full outline is known only once its frame is over.
  markerGroups = group_pieces(markerPieces);
  markerPieces.clear();
}

// An extent drawn in 45 frames without a gap over 3 is a known place. The map
// is swept above 4096 entries (places not known and unseen for 5 frames) and,
// above 6144, of every place not known.
bool Memory::x_place_known(float x0, float x1) {
  // The sweep comes before the lookup, so it cannot erase the entry in use, and runs at most once
  // per frame, so an overfull map is not scanned again for each draw.
  if (xPlaces.size() > kSweepAbove && xPlacesSwept != frame) {
    xPlacesSwept = frame;
    std::erase_if(xPlaces, [&](const auto& e) { return !e.second.known && frame - e.second.lastFrame >= 5; });
    if (xPlaces.size() > kSweepAllAbove) std::erase_if(xPlaces, [](const auto& e) { return !e.second.known; });
  }
  // Rounding to steps of 1/2048 lets slightly different floats share an entry: 0.5 gives 1024, and
  // -0.5 gives -1024, stored as its 32-bit pattern.
  const uint32_t hi = uint32_t(int32_t(std::lround(x0 * 2048.0f)));
  const uint32_t lo = uint32_t(int32_t(std::lround(x1 * 2048.0f)));
  XPlace& p = xPlaces[(uint64_t(hi) << 32) | lo];
  // Several draws in one frame count once. A longer gap restarts the count, but known stays set
  // once reached.
  if (p.frames == 0 || frame - p.lastFrame > 3)
    p.frames = 1;
  else if (frame != p.lastFrame)
    ++p.frames;
  p.lastFrame = frame;
  p.known |= p.frames > 44;
  return p.known;
}

void Memory::sync_window_side(int32_t side) {
  if (side == windowPanelsSide) return;
  windowPanelsSide = side;
  windowPanels.clear();
}

void Memory::note_anchored(bool right, const Extent& e, int32_t windowSide) {
  if (e.y0 < e.y1 && e.x0 < e.x1 && anchored[0].size() < kAnchoredPerFrame)
    anchored[0].push_back({e.x0, e.x1, e.y0, e.y1, uint8_t(right)});
  // Only extents wider than 0.8 become window panels, and only while the window has a side. The
  // negated comparisons also turn NaN away.
  if (!(e.y0 < e.y1) || !(e.width() > 0.8f) || windowSide == 0) return;
  sync_window_side(windowSide);
  for (WindowPanel& p : windowPanels)
    if (near(p.x0, e.x0, 0.01f) && near(p.x1, e.x1, 0.01f) && near(p.y0, e.y0, 0.01f) && near(p.y1, e.y1, 0.01f)) {
      p.frame = frame;
      return;
    }
  if (windowPanels.size() < kWindowPanels) windowPanels.push_back({e.x0, e.x1, e.y0, e.y1, uint8_t(right), frame});
}

void Memory::note_kept(const Extent& e) {
  const float w = e.width(), h = e.height();
  if (kept[0].size() < kKeptPerFrame && std::max(w, h) > 0.3f && std::min(w, h) > 0.02f)
    kept[0].push_back({e.x0, e.x1, e.y0, e.y1, 0});
}

void Memory::note_kept_image(const void* data) {
  if (!data) return;
  for (KeptImage& k : keptImages)
    if (k.data == data) {
      k.frame = frame;
      return;
    }
  // A ring of 16: the slot filled longest ago is overwritten, even if its image was refreshed
  // since.
  keptImages[keptImageCounter++ & 15] = {data, frame};
}

bool Memory::kept_image_recently(const void* data) const {
  if (!data) return false;
  for (const KeptImage& k : keptImages)
    if (k.data == data && frame - k.frame <= 2) return true;
  return false;
}

void Memory::note_line(bool right, float ax, float ay, float bx, float by) {
  auto& mine = lines[0];
  if (mine.size() >= kLinesPerFrame) return;
  const bool h = is_horizontal(ay, by), v = is_vertical(ax, bx);
  // A slanted line is neither and a near-point is both, so neither can form a corner. Two
  // perpendicular lines of one side that meet do: (0.5, 0.2)-(0.9, 0.2) with (0.9, 0.2)-(0.9,
  // -0.3) gives the box x 0.5 to 0.9, y -0.3 to 0.2.
  if (h != v) {
    auto near_end = [](float x, float y, const AnchoredLine& l) {
      return (near(x, l.ax, 0.03f) && near(y, l.ay, 0.03f)) || (near(x, l.bx, 0.03f) && near(y, l.by, 0.03f));
    };
    for (const AnchoredLine& l : mine) {
      if (l.right != uint8_t(right)) continue;
      const bool lh = is_horizontal(l.ay, l.by), lv = is_vertical(l.ax, l.bx);
      if (lh == lv || lh == h) continue;
      if (!near_end(ax, ay, l) && !near_end(bx, by, l)) continue;
      AnchoredRect box{std::min({ax, bx, l.ax, l.bx}), std::max({ax, bx, l.ax, l.bx}), std::min({ay, by, l.ay, l.by}),
                       std::max({ay, by, l.ay, l.by}), uint8_t(right)};
      auto& boxes = cornerBoxes[0];
      bool known = std::any_of(boxes.begin(), boxes.end(), [&](const AnchoredRect& b) {
        return b.right == box.right && near(b.x0, box.x0, 0.001f) && near(b.x1, box.x1, 0.001f) &&
               near(b.y0, box.y0, 0.001f) && near(b.y1, box.y1, 0.001f);
      });
      if (!known && boxes.size() < kCornerBoxesPerFrame) boxes.push_back(box);
    }
  }
  mine.push_back({ax, ay, bx, by, uint8_t(right)});
}

std::optional<float> Memory::note_marker_piece(const Extent& e) {
  if (markerPieces.size() < kMarkerPiecesPerFrame) markerPieces.push_back({e.x0, e.x1, e.y0, e.y1});
  const float cx = (e.x0 + e.x1) / 2, cy = (e.y0 + e.y1) / 2;
  // The result is the centre of the whole group, not of the piece, so pieces of one marker get the
  // same reference x.
  for (const MarkerRect& g : markerGroups)
    if (cx >= g.x0 - 0.02f && cx <= g.x1 + 0.02f && cy >= g.y0 - 0.02f && cy <= g.y1 + 0.02f) return (g.x0 + g.x1) / 2;
  return std::nullopt;
}

int Memory::contained_side(const Extent& e) const {
  for (const auto& list : anchored)
    for (const AnchoredRect& r : list)
      if (e.x0 >= r.x0 - 0.02f && e.x1 <= r.x1 + 0.02f && e.y0 >= r.y0 - 0.02f && e.y1 <= r.y1 + 0.02f)
        return side_of(r.right);
  // For a corner box only the extent's centre must lie inside horizontally, so an extent wider
  // than the box can match; its full height must still fit.
  const float c = (e.x0 + e.x1) / 2;
  for (const auto& list : cornerBoxes)
    for (const AnchoredRect& r : list)
      if (c >= r.x0 - 0.03f && c <= r.x1 + 0.03f && e.y0 >= r.y0 - 0.03f && e.y1 <= r.y1 + 0.03f)
        return side_of(r.right);
  return 0;
}

int Memory::attached_side(const Extent& e) const {
  auto attached = [&](float x0, float x1, float y0, float y1) {
    return e.x0 >= x0 - 0.02f && e.x1 <= x1 + 0.02f && (std::fabs(e.y1 - y0) <= 0.03f || std::fabs(e.y0 - y1) <= 0.03f);
  };
  for (const auto& list : anchored)
    for (const AnchoredRect& r : list)
      if (attached(r.x0, r.x1, r.y0, r.y1)) return side_of(r.right);
  // Panels count for 30 frames after their last draw, well beyond the three anchored lists, so a
  // piece can still attach when its panel is no longer drawn.
  for (const WindowPanel& p : windowPanels)
    if (frame - p.frame <= 30 && attached(p.x0, p.x1, p.y0, p.y1)) return side_of(p.right);
  return 0;
}

int Memory::row_side(const Extent& e, int side, bool windowOpening) const {
  if (e.width() > 0.5f) return 0;
  if (windowOpening && ((side > 0 && e.x0 < -0.8f) || (side < 0 && e.x1 > 0.8f))) return 0;
  for (const auto& list : anchored)
    for (const AnchoredRect& r : list) {
      const float rh = r.y1 - r.y0;
      if (r.right != uint8_t(side > 0) || rh < 0.2f || rh > 0.4f || r.x1 - r.x0 > 0.5f) continue;
      // The extent must fill most of the row's height, at least 0.18 for a row 0.3 high, and reach
      // no further towards the screen edge than the anchored rectangle does.
      if (e.height() < 0.6f * rh || e.y0 < r.y0 - 0.03f || e.y1 > r.y1 + 0.03f) continue;
      if (side < 0 ? e.x0 >= r.x0 : e.x1 <= r.x1) return side;
    }
  return 0;
}

int Memory::chain_side(const Extent& e) const {
  const float w = e.width();
  if (!(w > 0 && w <= 0.06f) || e.height() > 0.1f) return 0;
  // Matches a neighbour of the same size in the same row, at most half a width away: for a width
  // of 0.04 and a neighbour ending at 0.54, a start at 0.55 matches and 0.57 does not.
  for (const auto& list : anchored)
    for (const AnchoredRect& r : list)
      if (near(r.y0, e.y0, 0.004f) && near(r.y1, e.y1, 0.004f) && near(r.x1 - r.x0, w, 0.004f) &&
          e.x0 <= r.x1 + w / 2 && e.x1 >= r.x0 - w / 2)
        return side_of(r.right);
  return 0;
}

int Memory::line_end_side(float x, float y) const {
  if (x > 0.45f) return 1;
  if (x < -0.45f) return -1;
  // Between 0.4 and 0.45 the position alone does not decide, so the end takes the side of a noted
  // line that ends at the same point.
  if (std::fabs(x) <= 0.4f) return 0;
  for (const auto& list : lines)
    for (const AnchoredLine& l : list)
      if ((near(x, l.ax, 0.03f) && near(y, l.ay, 0.03f)) || (near(x, l.bx, 0.03f) && near(y, l.by, 0.03f)))
        return side_of(l.right);
  return 0;
}

bool Memory::border_of_kept(const Extent& e) const {
  constexpr float s = 0.03f;
  const bool thinX = e.width() <= s, thinY = e.height() <= s;
  if (!thinX && !thinY) return false;
  for (const auto& list : kept)
    for (const AnchoredRect& r : list) {
      // Both long edges of the thin extent must lie close to the same edge of the kept rectangle,
      // so a strip through its middle is no border.
      auto within = [](float a0, float a1, float edge) { return a0 >= edge - s && a1 <= edge + s; };
      if (thinX && e.y0 >= r.y0 - s && e.y1 <= r.y1 + s && (within(e.x0, e.x1, r.x0) || within(e.x0, e.x1, r.x1)))
        return true;
      if (thinY && e.x0 >= r.x0 - s && e.x1 <= r.x1 + s && (within(e.y0, e.y1, r.y0) || within(e.y0, e.y1, r.y1)))
        return true;
    }
  return false;
}

}  // namespace zezedo::gx::placement
