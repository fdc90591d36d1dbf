#pragma once
// What the 2-D placement remembers across draws and frames, and the tests
// that let a later piece of a HUD element inherit the side of the pieces
// placed before it. Coordinates are normalised device coordinates after the
// game's projection, before any widening. Sides: 1 right, -1 left, 0 none.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zezedo::gx::placement {

struct Extent {
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  float width() const { return x1 - x0; }
  float height() const { return y1 - y0; }
};

struct AnchoredRect {
  float x0, x1, y0, y1;
  uint8_t right;
};
struct MarkerRect {
  float x0, x1, y0, y1;
};
struct AnchoredLine {
  float ax, ay, bx, by;
  uint8_t right;
};
struct XPlace {
  uint32_t lastFrame = 0;
  uint32_t frames = 0;
  bool known = false;
};
struct WindowPanel {
  float x0, x1, y0, y1;
  uint8_t right;
  uint32_t frame;
};

struct Memory {
  // [0] is this frame's list, then the last, then the one before.
  std::array<std::vector<AnchoredRect>, 3> anchored;
  std::vector<MarkerRect> markerPieces;
  std::vector<MarkerRect> markerGroups;
  std::array<std::vector<AnchoredLine>, 2> lines;
  std::array<std::vector<AnchoredRect>, 2> cornerBoxes;
  std::array<std::vector<AnchoredRect>, 2> kept;
  struct KeptImage {
    const void* data = nullptr;
    uint32_t frame = 0;
  };
  std::array<KeptImage, 16> keptImages{};
  uint32_t keptImageCounter = 0;
  std::unordered_map<uint64_t, XPlace> xPlaces;
  std::vector<WindowPanel> windowPanels;
  uint32_t anchoredFrame = 0;
  uint32_t xPlacesSwept = UINT32_MAX;
  int32_t windowPanelsSide = 0;
  uint32_t frame = 0;  // the frame of the draw being placed

  // Rotates the per-frame lists once per frame and groups the last frame's
  // marker pieces.
  void anchored_frame();
  bool x_place_known(float x0, float x1);
  // Empties the panel list when the HUD window changed sides.
  void sync_window_side(int32_t side);
  void note_anchored(bool right, const Extent& e, int32_t windowSide);
  void note_kept(const Extent& e);
  void note_kept_image(const void* data);
  bool kept_image_recently(const void* data) const;
  void note_line(bool right, float ax, float ay, float bx, float by);
  // The group centre x a new marker piece belongs to, if any.
  std::optional<float> note_marker_piece(const Extent& e);

  int contained_side(const Extent& e) const;
  int attached_side(const Extent& e) const;
  int row_side(const Extent& e, int side, bool windowOpening) const;
  int chain_side(const Extent& e) const;
  int line_end_side(float x, float y) const;
  bool border_of_kept(const Extent& e) const;
};

}  // namespace zezedo::gx::placement
