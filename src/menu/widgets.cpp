// The row widgets every page is built from: a label on the left, a value
// widget at the common value column, the selected row's highlight and help.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "menu/menu_internal.h"
#include "platform/sdl/input/keyboard.h"

namespace rt::gfx::menu {

namespace {

// The unused second argument gives this the shape that cutLabel and cutTail call back through; the
// calls here pass nullptr for it.
float measureText(const std::string& t, void*) { return ImGui::CalcTextSize(t.c_str()).x; }

// Selection wins over hover, so a row that is both keeps the cyan border.
ImU32 boxBorder(bool selected, bool hovered) {
  if (selected) return rgba(kCyan, 0xDC);
  return hovered ? rgba(kPhosphor, 0x8C) : rgba(kPhosphor, 0x46);
}

void valueBox(ImDrawList* dl, ImVec2 p0, ImVec2 p1, bool selected, bool hovered) {
  dl->AddRectFilled(p0, p1, hovered ? rgba(0x143C26, 0xF0) : rgba(0x0A1A11, 0xEB), 2);
  dl->AddRect(p0, p1, boxBorder(selected, hovered), 2);
}

// The row's value box as an item at the cursor; true on a click.
bool boxItem(const char* id, float width, ImVec2* p0, ImVec2* p1, bool* hovered) {
  *p0 = ImGui::GetCursorScreenPos();
  *p1 = {p0->x + width, p0->y + frameHeight()};
  // The button becomes ImGui's last item, which the hover test below reads and percentRow later
  // asks about being held. Drawing is left to the caller, since the colours depend on the hover
  // result.
  const bool clicked = ImGui::InvisibleButton(id, {width, frameHeight()});
  *hovered = ImGui::IsItemHovered();
  return clicked;
}

// Nothing is cut here: text wider than the box sticks out equally on both sides.
void centredText(ImDrawList* dl, ImVec2 p0, ImVec2 p1, const char* text, ImU32 col) {
  const ImVec2 size = ImGui::CalcTextSize(text);
  dl->AddText({(p0.x + p1.x - size.x) / 2, (p0.y + p1.y - size.y) / 2}, col, text);
}

float ui() { return state().ui; }

}  // namespace

// Follows the current font and style, so rows get their intended height only between drawMenu's
// pushes and pops. At a ui of 1 a page has a 23 pixel font and 7 pixels of padding: 23 + 2 * 7 =
// 37.
float frameHeight() { return ImGui::GetFontSize() + 2 * ImGui::GetStyle().FramePadding.y; }

ImVec2 valueBoxSize() { return {380 * ui(), frameHeight()}; }

// Accept cycles and wraps, while clicks and left or right stop at the ends. With first 0 and last
// 3, position 3 goes to 0 on accept but stays 3 on a step right. A click counts on an unselected
// row too. first must not exceed last, as std::clamp requires.
int selectorStep(int pos, int first, int last, int click, bool selected) {
  const State& st = state();
  if (selected && st.in.accept) return pos >= last ? first : pos + 1;
  return std::clamp(pos + click + (selected ? st.in.step : 0), first, last);
}

void heading(const char* text) {
  const float s = ui();
  // Draw-list calls do not move the cursor, so the two Dummy items are what reserve the heading's
  // height. A heading takes no row number and cannot be selected.
  ImGui::Dummy({0, 4 * s});
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float size = 21 * s;
  dl->AddRectFilled({p.x, p.y + 0.18f * size}, {p.x + 8 * s, p.y + 0.92f * size}, rgba(kAlarm));
  drawText(dl, state().font, rgba(kPhosphor), text, 0, size, p.x + 16 * s, p.y, 3 * s);
  const float end = p.x + 16 * s + spacedWidth(state().font, text, size, 3 * s) + 12 * s;
  const float right = p.x + ImGui::GetContentRegionAvail().x;
  // Skipped when the title already reaches the right edge, where the line would run backwards.
  if (end < right) dl->AddLine({end, p.y + size / 2}, {right, p.y + size / 2}, rgba(kPhosphor, 0x46));
  ImGui::Dummy({0, size + 4 * s});
}

// Rows are numbered by call order within a pass. The cursor is left at the value column, and the
// caller must submit an item of the row's height there, or the next row lands on top of this one.
// Afterwards state().row is one past this row's index.
bool rowBegin(const char* label, const char* help) {
  State& st = state();
  const int idx = st.row++;
  const int sec = st.section;
  const float s = ui();
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 cur = ImGui::GetCursorScreenPos();
  const float h = frameHeight();
  const float width = ImGui::GetContentRegionAvail().x;
  // Half the item spacing is added above and below, so neighbouring rows touch and the pointer
  // never falls into a gap between them.
  const ImVec2 r0{cur.x, cur.y - style.ItemSpacing.y / 2}, r1{cur.x + width, cur.y + h + style.ItemSpacing.y / 2};
  // Only a moving mouse takes the selection; a resting pointer would otherwise undo each arrow key
  // press. The rectangle test is unclipped, so pageHovered has to rule out rows scrolled out of
  // view.
  if (st.mouseMoved && st.pageHovered && ImGui::IsMouseHoveringRect(r0, r1, false)) st.rowSel[sec] = idx;
  const bool selected = st.rowSel[sec] == idx;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (selected) {
    dl->AddRectFilledMultiColor(r0, r1, rgba(kLeaf, 0x32), rgba(kLeaf, 0x04), rgba(kLeaf, 0x04), rgba(kLeaf, 0x32));
    dl->AddRectFilled(r0, {r0.x + 4 * s, r1.y}, rgba(kCyan));
    st.help = help ? help : "";
    // The request is used up by the selected row, so later wheel or touch scrolling is not pulled
    // back.
    if (st.scrollToSel) {
      st.scrollToSel = false;
      // The first row scrolls to the very top, which also brings back any heading above it.
      if (idx == 0) {
        ImGui::SetScrollY(0);
      } else {
        ImGuiWindow* w = ImGui::GetCurrentWindow();
        const float top = w->InnerRect.Min.y, bottom = w->InnerRect.Max.y;
        // Scrolls just far enough to show the whole row: with the view ending at 800 and the row
        // at 830, the scroll grows by 30.
        if (r0.y < top)
          ImGui::SetScrollY(ImGui::GetScrollY() - (top - r0.y));
        else if (r1.y > bottom)
          ImGui::SetScrollY(ImGui::GetScrollY() + (r1.y - bottom));
      }
    }
  }
  // The label starts 20 units in and stops 14 short of the value column. With valueX at 380 and a
  // ui of 1 it gets 346 pixels.
  const std::string shown = cutLabel(label, st.valueX - 20 * s - 14 * s, measureText, nullptr);
  dl->AddText({cur.x + 20 * s, cur.y + style.FramePadding.y}, rgba(selected ? kPhosphor : kPale), shown.c_str());
  ImGui::SetCursorScreenPos({cur.x + st.valueX, cur.y});
  return selected;
}

bool buttonRow(const char* label, const char* button, const char* help, ImU32 colour) {
  const bool selected = rowBegin(label, help);
  ImVec2 p0, p1;
  bool hovered = false;
  // The row number keeps the fixed "##button" id distinct when a page has several buttons.
  ImGui::PushID(state().row);
  const bool clicked = boxItem("##button", valueBoxSize().x, &p0, &p1, &hovered);
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  valueBox(dl, p0, p1, selected, hovered);
  centredText(dl, p0, p1, button, selected ? rgba(kPhosphor) : colour);
  return clicked || (selected && state().in.accept);
}

// Returns -1 or 1 for a click on the left or right half, 0 for none. canLeft and canRight only dim
// the arrows; the limits are kept by the caller, for instance by passing the result to
// selectorStep as click.
int selector(const char* id, const char* value, bool canLeft, bool canRight, bool selected) {
  ImVec2 p0, p1;
  bool hovered = false;
  ImGui::PushID(id);
  const bool clicked = boxItem("##selector", valueBoxSize().x, &p0, &p1, &hovered);
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  valueBox(dl, p0, p1, selected, hovered);
  const float s = ui(), h = p1.y - p0.y, cy = (p0.y + p1.y) / 2, tw = 0.4f * h, th = 0.52f * h;
  auto arrowColour = [&](bool possible) { return possible ? rgba(selected ? kPhosphor : kPale) : rgba(kDim, 0x46); };
  const float lx = p0.x + 18 * s, rx = p1.x - 18 * s;
  dl->AddTriangleFilled({lx, cy}, {lx + tw, cy - th / 2}, {lx + tw, cy + th / 2}, arrowColour(canLeft));
  dl->AddTriangleFilled({rx, cy}, {rx - tw, cy - th / 2}, {rx - tw, cy + th / 2}, arrowColour(canRight));
  centredText(dl, p0, p1, value, rgba(selected ? kPhosphor : kPale));
  if (!clicked) return 0;
  return ImGui::GetIO().MousePos.x < (p0.x + p1.x) / 2 ? -1 : 1;
}

bool toggleRow(const char* label, bool& value, const char* help) {
  const bool selected = rowBegin(label, help);
  const float s = ui();
  ImVec2 p0, p1;
  bool hovered = false;
  ImGui::PushID(state().row);
  const bool clicked = boxItem("##toggle", 150 * s, &p0, &p1, &hovered);
  ImGui::PopID();
  const State& st = state();
  // firstStep ignores key repeat, so holding left or right flips the value once instead of making
  // it flicker. Either direction flips it.
  const bool flip = clicked || (selected && (st.in.accept || st.in.firstStep != 0));
  // Changed before drawing, so the box shows the new state in the same frame.
  if (flip) value = !value;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (value) {
    dl->AddRectFilledMultiColor(p0, p1, rgba(kCyan, 0xAA), rgba(kCyan, 0x78), rgba(kCyan, 0x5A), rgba(kCyan, 0x8C));
    dl->AddRect(p0, p1, selected ? rgba(kPhosphor) : rgba(kCyan, 0xDC), 2);
    centredText(dl, p0, p1, "ON", rgba(0xFFF5DC));
  } else {
    valueBox(dl, p0, p1, selected, hovered);
    centredText(dl, p0, p1, "OFF", rgba(kDim));
  }
  return flip;
}

// Returns true only in the frame a typed text is stored in value. Until then the text lives in
// editBuf, and cancelling leaves value untouched.
bool textRow(const char* label, std::string& value, bool masked, const char* help) {
  const bool selected = rowBegin(label, help);
  State& st = state();
  const float s = ui();
  const int row = st.row - 1;
  // The edit is tied to its row and section, not to the selection, so moving the mouse over
  // another row does not end it.
  const bool editing = st.textEditing && st.editRow == row && st.editSection == st.section;
  ImGui::PushID(row);
  if (editing) {
    ImGui::SetNextItemWidth(380 * s);
    // Focus is asked for once, just before the field is submitted, because the call applies to the
    // next item.
    if (st.editFrames == 0) ImGui::SetKeyboardFocusHere();
    ImGuiInputTextFlags flags = ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue;
    if (masked) flags |= ImGuiInputTextFlags_Password;
    const bool enter = ImGui::InputText("##text", st.editBuf.data(), st.editBuf.size(), flags);
    const bool active = ImGui::IsItemActive();
    ++st.editFrames;
    ImGui::PopID();
    // navigate keeps nav and in empty during an edit, so the pad is read through padPress, which
    // is still filled.
    if (enter || st.padPress[kAccept]) {
      value = st.editBuf.data();
      endTextEditing();
      return true;
    }
    // The field needs a few frames to take the focus. The counter was raised above, so an inactive
    // field is tolerated at 1, 2 and 3 and ends the edit from 4 on, for example after a click
    // elsewhere.
    if (st.padPress[kBack] || ImGui::IsKeyPressed(int(sdl3::SCANCODE_ESCAPE), false) || (!active && st.editFrames > 3))
      endTextEditing();
    return false;
  }
  ImVec2 p0, p1;
  bool hovered = false;
  const bool clicked = boxItem("##text", valueBoxSize().x, &p0, &p1, &hovered);
  ImGui::PopID();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  valueBox(dl, p0, p1, selected, hovered);
  std::string shown;
  ImU32 col = rgba(selected ? kPhosphor : kPale);
  if (value.empty()) {
    shown = selected ? "PRESS A / ENTER TO TYPE" : "-";
    col = rgba(kDim);
  } else if (masked) {
    // At most 24 stars are shown, so longer values all look alike and fit the box.
    shown.assign(std::min<size_t>(value.size(), 24), '*');
  } else {
    shown = cutTail(value, (p1.x - p0.x) - 28 * s, measureText, nullptr);
  }
  dl->AddText({p0.x + 14 * s, p0.y + ImGui::GetStyle().FramePadding.y}, col, shown.c_str());
  // This only prepares the edit; the input field replaces the box from the next frame.
  if (clicked || (selected && st.in.accept)) {
    st.textEditing = true;
    st.editRow = row;
    st.editSection = st.section;
    st.editFrames = 0;
    st.editBuf.fill(0);
    // A value longer than the buffer is cut to fit, always leaving room for the closing zero.
    snprintf(st.editBuf.data(), st.editBuf.size(), "%s", value.c_str());
  }
  return false;
}

bool percentRow(const char* label, int& value, const char* help, int min, int max, int step) {
  const bool selected = rowBegin(label, help);
  const State& st = state();
  const float s = ui();
  ImVec2 p0, p1;
  bool hovered = false;
  ImGui::PushID(st.row);
  boxItem("##percent", valueBoxSize().x, &p0, &p1, &hovered);
  // Must follow boxItem directly, as it asks about the last item. It stays true while the button
  // is held, even with the pointer outside the box.
  const bool dragging = ImGui::IsItemActive();
  ImGui::PopID();
  const int before = value;
  const float t0 = p0.x + 14 * s, t1 = p1.x - 14 * s;
  if (dragging && t1 > t0) {
    // The position along the track becomes a fraction. At a ui of 1 the track is 380 - 28 = 352
    // pixels, so 176 pixels from its start gives 0.5, or 50 in a 0 to 100 range. Dragging can
    // reach any whole number; step applies to keys and pad only.
    const float f = std::clamp((ImGui::GetIO().MousePos.x - t0) / (t1 - t0), 0.0f, 1.0f);
    value = min + int(std::lround(f * float(max - min)));
  } else if (selected && st.in.step != 0) {
    value = percentStep(value, step, min, max, st.in.step);
  }
  ImDrawList* dl = ImGui::GetWindowDrawList();
  valueBox(dl, p0, p1, selected, hovered);
  const float cy = (p0.y + p1.y) / 2;
  dl->AddRectFilled({t0, cy - 3 * s}, {t1, cy + 3 * s}, rgba(0x183C28), 3 * s);
  for (int k = 0; k <= 10; ++k) {
    const float x = t0 + (t1 - t0) * float(k) / 10;
    dl->AddLine({x, cy - 6 * s}, {x, cy + 6 * s}, rgba(kDim, 0x3C));
  }
  // Clamped for drawing only, so an out-of-range value keeps the knob on the track while the text
  // shows the real number. An empty range puts the knob at the start instead of dividing by zero.
  const float f = max > min ? float(std::clamp(value, min, max) - min) / float(max - min) : 0;
  const float kx = t0 + (t1 - t0) * f;
  if (kx > t0)
    dl->AddRectFilledMultiColor({t0, cy - 3 * s}, {kx, cy + 3 * s}, rgba(kCyan, 0xC8), rgba(kPhosphor), rgba(kPhosphor),
                                rgba(kCyan, 0xC8));
  dl->AddCircle({kx, cy}, 14.4f * s, selected ? rgba(kCyan, 0xA0) : rgba(kCyan, 0x3C), 24);
  dl->AddCircleFilled({kx, cy}, 9 * s, rgba(dragging || selected ? kPhosphor : kPale), 24);
  char text[16];
  snprintf(text, sizeof text, "%d%%", value);
  dl->AddText({p1.x + 14 * s, p0.y + ImGui::GetStyle().FramePadding.y}, rgba(selected ? kPhosphor : kPale), text);
  // Pushing against a limit leaves the value as it was and returns false, so callers see real
  // changes only.
  return value != before;
}

void infoRow(const char* label, const std::string& value, const char* help, ImU32 colour, ImU32 selectedColour) {
  const bool selected = rowBegin(label, help);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddText({p.x, p.y + ImGui::GetStyle().FramePadding.y}, selected ? selectedColour : colour,
                                      value.c_str());
  // The text was drawn without an item, so this one advances the cursor past the row. The width is
  // kept at 1 or more for narrow pages.
  ImGui::Dummy({std::max(1.0f, ImGui::GetContentRegionAvail().x), frameHeight()});
}

// Takes no row number, so the selection passes over it. The text is not treated as a format
// string, and a percent sign prints as it is.
void noteText(const std::string& text, ImU32 colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

}  // namespace rt::gfx::menu
