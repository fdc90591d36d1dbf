#pragma once
// Windows, created from SDL3's property sets and kept with SDL3's flag
// values. A Window* is SDL2's SDL_Window* underneath, so GL code that
// speaks SDL2 (the WebGPU layer's GL back end) can take it as it is.
#include "platform/sdl/properties.h"
#include "platform/sdl/stdinc.h"
#include "platform/sdl/surface.h"

namespace sdl3 {

struct Window;
using WindowID = Uint32;
using DisplayID = Uint32;

using WindowFlags = Uint64;
constexpr WindowFlags WINDOW_FULLSCREEN = 0x1;
constexpr WindowFlags WINDOW_OPENGL = 0x2;
constexpr WindowFlags WINDOW_OCCLUDED = 0x4;
constexpr WindowFlags WINDOW_HIDDEN = 0x8;
constexpr WindowFlags WINDOW_BORDERLESS = 0x10;
constexpr WindowFlags WINDOW_RESIZABLE = 0x20;
constexpr WindowFlags WINDOW_MINIMIZED = 0x40;
constexpr WindowFlags WINDOW_MAXIMIZED = 0x80;
constexpr WindowFlags WINDOW_MOUSE_GRABBED = 0x100;
constexpr WindowFlags WINDOW_INPUT_FOCUS = 0x200;
constexpr WindowFlags WINDOW_MOUSE_FOCUS = 0x400;
constexpr WindowFlags WINDOW_HIGH_PIXEL_DENSITY = 0x2000;
constexpr WindowFlags WINDOW_ALWAYS_ON_TOP = 0x10000;

constexpr int WINDOWPOS_UNDEFINED = 0x1FFF0000;
constexpr int WINDOWPOS_CENTERED = 0x2FFF0000;

constexpr const char* PROP_WINDOW_CREATE_TITLE_STRING = "SDL.window.create.title";
constexpr const char* PROP_WINDOW_CREATE_X_NUMBER = "SDL.window.create.x";
constexpr const char* PROP_WINDOW_CREATE_Y_NUMBER = "SDL.window.create.y";
constexpr const char* PROP_WINDOW_CREATE_WIDTH_NUMBER = "SDL.window.create.width";
constexpr const char* PROP_WINDOW_CREATE_HEIGHT_NUMBER = "SDL.window.create.height";
constexpr const char* PROP_WINDOW_CREATE_FLAGS_NUMBER = "SDL.window.create.flags";
constexpr const char* PROP_WINDOW_CREATE_OPENGL_BOOLEAN = "SDL.window.create.opengl";
constexpr const char* PROP_WINDOW_CREATE_RESIZABLE_BOOLEAN = "SDL.window.create.resizable";
constexpr const char* PROP_WINDOW_CREATE_HIDDEN_BOOLEAN = "SDL.window.create.hidden";
constexpr const char* PROP_WINDOW_CREATE_FULLSCREEN_BOOLEAN = "SDL.window.create.fullscreen";
constexpr const char* PROP_WINDOW_CREATE_BORDERLESS_BOOLEAN = "SDL.window.create.borderless";
constexpr const char* PROP_WINDOW_CREATE_HIGH_PIXEL_DENSITY_BOOLEAN = "SDL.window.create.high_pixel_density";
// The caller brings its own graphics; on SDL2 this asks for nothing (an
// SDL2 window always lets its owner draw), so GL users also ask for opengl.
constexpr const char* PROP_WINDOW_CREATE_EXTERNAL_GRAPHICS_CONTEXT_BOOLEAN =
    "SDL.window.create.external_graphics_context";

// Flags and the booleans above are combined; a missing size is 0 (SDL2
// then makes the smallest window it can, as SDL3 does).
Window* CreateWindowWithProperties(PropertiesID props);
Window* CreateWindow(const char* title, int w, int h, WindowFlags flags);
// Also destroys the window's property set, running its clean-ups.
void DestroyWindow(Window* window);

WindowID GetWindowID(Window* window);
Window* GetWindowFromID(WindowID id);
WindowFlags GetWindowFlags(Window* window);
// Created on first use; lives as long as the window.
PropertiesID GetWindowProperties(Window* window);

bool ShowWindow(Window* window);
bool HideWindow(Window* window);
bool RaiseWindow(Window* window);
bool MinimizeWindow(Window* window);
bool MaximizeWindow(Window* window);
bool RestoreWindow(Window* window);

bool SetWindowTitle(Window* window, const char* title);
const char* GetWindowTitle(Window* window);
bool SetWindowFullscreen(Window* window, bool fullscreen);
bool SetWindowSize(Window* window, int w, int h);
bool GetWindowSize(Window* window, int* w, int* h);
bool GetWindowSizeInPixels(Window* window, int* w, int* h);
bool SetWindowMinimumSize(Window* window, int minW, int minH);
bool GetWindowMinimumSize(Window* window, int* w, int* h);
bool SetWindowPosition(Window* window, int x, int y);
bool GetWindowPosition(Window* window, int* x, int* y);
// Pixels per screen unit. SDL2 knows no desktop content scale, so the
// display scale is the pixel density; 0 on failure.
float GetWindowPixelDensity(Window* window);
float GetWindowDisplayScale(Window* window);
bool SetWindowIcon(Window* window, Surface* icon);

// Displays go by SDL3's ids, SDL2's index plus one; 0 means none.
struct Rect {
  int x, y, w, h;
};
DisplayID GetPrimaryDisplay();
// The display's area less task bars and docks.
bool GetDisplayUsableBounds(DisplayID display, Rect* rect);

bool DisableScreenSaver();
bool EnableScreenSaver();
bool ScreenSaverEnabled();

// How the display is turned: SDL3's numbering, which is SDL2's.
enum DisplayOrientation {
  ORIENTATION_UNKNOWN,
  ORIENTATION_LANDSCAPE,
  ORIENTATION_LANDSCAPE_FLIPPED,
  ORIENTATION_PORTRAIT,
  ORIENTATION_PORTRAIT_FLIPPED,
};
// SDL2 knows no natural orientation: every display it has is taken as
// landscape by nature (desktop screens are; SDL2's own orientation of a
// turned one is then relative to that).
DisplayOrientation GetNaturalDisplayOrientation(DisplayID display);
DisplayOrientation GetCurrentDisplayOrientation(DisplayID display);

// SDL2's text input is not per window (and it starts with the video: the
// layer stops it again, so that text input is off until asked for, as in
// SDL3); the window only decides where the candidate list would go.
bool StartTextInput(Window* window);
// SDL2 has no input types or keyboard options: the properties are checked
// for their types and otherwise change nothing.
bool StartTextInputWithProperties(Window* window, PropertiesID props);
bool StopTextInput(Window* window);
bool TextInputActive(Window* window);
bool ClearComposition(Window* window);
// Where the candidate list goes, in window units, with the cursor's offset
// from the area's left edge; null forgets the area. SDL2 takes no cursor
// offset, so the area it gets begins at the cursor.
bool SetTextInputArea(Window* window, const Rect* rect, int cursor);
bool GetTextInputArea(Window* window, Rect* rect, int* cursor);

enum TextInputType {
  TEXTINPUT_TYPE_TEXT,
  TEXTINPUT_TYPE_TEXT_NAME,
  TEXTINPUT_TYPE_TEXT_EMAIL,
  TEXTINPUT_TYPE_TEXT_USERNAME,
  TEXTINPUT_TYPE_TEXT_PASSWORD_HIDDEN,
  TEXTINPUT_TYPE_TEXT_PASSWORD_VISIBLE,
  TEXTINPUT_TYPE_NUMBER,
  TEXTINPUT_TYPE_NUMBER_PASSWORD_HIDDEN,
  TEXTINPUT_TYPE_NUMBER_PASSWORD_VISIBLE,
};
enum Capitalization { CAPITALIZE_NONE, CAPITALIZE_SENTENCES, CAPITALIZE_WORDS, CAPITALIZE_LETTERS };
constexpr const char* PROP_TEXTINPUT_TYPE_NUMBER = "SDL.textinput.type";
constexpr const char* PROP_TEXTINPUT_CAPITALIZATION_NUMBER = "SDL.textinput.capitalization";
constexpr const char* PROP_TEXTINPUT_AUTOCORRECT_BOOLEAN = "SDL.textinput.autocorrect";
constexpr const char* PROP_TEXTINPUT_MULTILINE_BOOLEAN = "SDL.textinput.multiline";

}  // namespace sdl3
