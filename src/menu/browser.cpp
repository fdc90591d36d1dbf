// The folder browser: places, the listing of one folder in a fixed order,
// and its rows; the path and text helpers the menu shares.
#include "menu/browser.h"

#include <imgui.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>

#include "menu/discs.h"
#include "menu/discs_internal.h"
#include "menu/menu_internal.h"
#include "mods/packs/packs.h"
#include "mods/textures/textures.h"
#include "platform/sdl/filesystem.h"
#include "platform/sdl/misc.h"
#include "platform/sdl/init.h"
#include "runtime/base/log.h"
#include "runtime/base/userdir.h"
#include "session/drive.h"

namespace rt::gfx::menu {

namespace fs = std::filesystem;

namespace {
// Lists one folder or the fixed places as button rows and acts on the row pressed, with all pages
// working on this single record. browseBegin stores the mode and the row to return to, then
// browseOpen fills the listing, and pageBrowse draws it each frame. A pressed folder goes back
// through browseOpen, while a chosen texture folder or an accepted disc image ends in endBrowser.
// Disc mode reads the sought disc from the record, so discBrowse sets it before browseBegin starts
// the first listing and sort.
Browser s_browser;
std::string s_modsStatus;

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool isDirectory(const std::string& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(u8path(path), ec);
}

bool discExtension(const fs::path& p) {
  std::string ext = u8str(p.extension());
  // tolower takes an int in the unsigned char range, so a negative char from a non-ASCII name is
  // cast first.
  for (char& c : ext) c = char(tolower(static_cast<unsigned char>(c)));
  return ext == ".iso" || ext == ".gcm" || ext == ".rvz" || ext == ".wia";
}

float imguiWidth(const std::string& text, void*) { return ImGui::CalcTextSize(text.c_str()).x; }

void endBrowser() {
  State& st = state();
  // A second call must not restore the saved row again, since the player may have moved on by
  // then.
  if (!st.browsing) return;
  st.browsing = false;
  st.browseLeft = true;
  st.rowSel[st.browseSection] = st.browseReturnRow;
  st.scrollToSel = true;
}

}  // namespace

Browser& browser() { return s_browser; }
std::string& modsStatus() { return s_modsStatus; }

// Copies the char8_t units one by one into a plain string, so the bytes stay UTF-8 whatever the
// platform's narrow encoding is.
std::string u8str(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

fs::path u8path(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }

fs::path tidyPath(const std::string& text) {
  fs::path p = u8path(text).lexically_normal();
  // A trailing separator leaves a path without a filename: "/a/b/" becomes "/a/b". "/" equals its
  // own root path and stays, and so does an empty path.
  if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
  return p;
}

// Cuts from the end and measures again with the dots added, so the dots count towards the width.
// If no character fits, the result is "..." alone.
std::string fitText(const std::string& text, float width, float (*measure)(const std::string&, void*), void* user) {
  if (measure(text, user) <= width) return text;
  std::string t = text;
  while (!t.empty() && measure(t + "...", user) > width) {
    while (!t.empty() && (static_cast<unsigned char>(t.back()) & 0xC0) == 0x80) t.pop_back();
    // The loop above drops continuation bytes (10xxxxxx) and this drops the lead byte. For "é",
    // stored as C3 A9, A9 goes first and then C3, so no half character is left.
    if (!t.empty()) t.pop_back();
  }
  return t + "...";
}

std::string fitText(const std::string& text, float width) { return fitText(text, width, imguiWidth, nullptr); }

std::string folderUrl(const std::string& folder) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char ch : folder) {
    // Unsigned, because a negative char would break both isalnum and the kHex index below.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (isalnum(c) || c == '-' || c == '.' || c == '/' || c == ':' || c == '_' || c == '~') {
      url += char(c);
    } else if (c == '\\') {
      url += '/';
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

void openFolder(const std::string& folder) { openUrl(folderUrl(folder)); }

PlaceSources systemPlaces() {
  PlaceSources p;
  auto folder = [](sdl3::Folder f) {
    const char* d = sdl3::GetUserFolder(f);
    // Building a std::string from a null pointer is undefined, so a folder SDL does not know
    // becomes an empty one, which browsePlaces skips.
    return d ? std::string(d) : std::string();
  };
  p.home = folder(sdl3::FOLDER_HOME);
  p.downloads = folder(sdl3::FOLDER_DOWNLOADS);
  p.desktop = folder(sdl3::FOLDER_DESKTOP);
  const char* user = getenv("USER");
  p.user = user ? user : "";
  // p.user must be set before this line. When it is empty both roots name the same folder, and
  // browsePlaces drops the repeats.
  p.mediaRoots = {"/run/media/" + p.user, "/run/media"};
  p.ownFolder = rt::mods::userDir();
  return p;
}

// Order matters: the first label to reach a folder keeps it, so a Desktop that is the home folder
// itself appears only as "Home".
std::vector<BrowseEntry> browsePlaces(const PlaceSources& from) {
  std::vector<BrowseEntry> out;
  std::vector<std::string> seen;
  auto add = [&](const std::string& label, const std::string& folder) {
    if (!isDirectory(folder)) return;
    const fs::path tidy = tidyPath(folder);
    std::error_code ec;
    // Compared with links resolved, so two routes to one folder count as one. The row keeps the
    // unresolved path, which is the one the player knows.
    const std::string real = u8str(fs::weakly_canonical(tidy, ec));
    if (std::find(seen.begin(), seen.end(), real) != seen.end()) return;
    seen.push_back(real);
    BrowseEntry e;
    e.name = label;
    e.path = u8str(tidy);
    out.push_back(e);
  };
  add("Home", from.home);
  add("Downloads", from.downloads);
  add("Desktop", from.desktop);
  for (const std::string& root : from.mediaRoots) {
    std::error_code ec;
    fs::directory_iterator it(u8path(root), fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const std::string name = u8str(it->path().filename());
      std::error_code e2;
      // Under "/run/media" the user's own folder is only the parent of drives already listed from
      // the first root, so it gets no row.
      if (!it->is_directory(e2) || name == "root" || (!from.user.empty() && name == from.user)) continue;
      add("SD card / drive: " + name, u8str(it->path()));
    }
  }
  add("Quorvane's folder", from.ownFolder);
  return out;
}

// Must stay a strict ordering for std::sort. The sought disc counts only when the two discs
// differ; two images of the same disc fall through to the name instead of each claiming to come
// first. With soughtDisc 1, a disc 2 "b.iso" comes before a disc 1 "a.iso".
bool browseBefore(const BrowseEntry& a, const BrowseEntry& b, int soughtDisc) {
  if (a.isDisc != b.isDisc) return a.isDisc;
  if (a.discKnown != b.discKnown) return a.discKnown;
  if (a.discKnown && a.disc != b.disc && (a.disc == soughtDisc || b.disc == soughtDisc))
    return a.disc == soughtDisc;
  return strcasecmp(a.name.c_str(), b.name.c_str()) < 0;
}

// Replaces the whole listing, so references into the old b.list are dead after this call. Needs
// b.mode, b.disc and the browsed section to be set already.
void browseOpen(const std::string& folder) {
  Browser& b = s_browser;
  const fs::path p = tidyPath(folder);
  b.dir = u8str(p);
  // A root has no relative part, so its parent is empty, and pageBrowse then offers no way up.
  b.parent = p.has_relative_path() ? u8str(p.parent_path()) : std::string();
  b.list.clear();
  b.error.clear();
  std::error_code ec;
  fs::directory_iterator it(p, fs::directory_options::skip_permission_denied, ec);
  // A failed increment sets ec and ends the loop. Entries read before it stay in the list, and the
  // error is reported below.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = u8str(it->path().filename());
    if (name.empty() || name[0] == '.') continue;
    // Kept apart from ec, so one broken link is passed over without ending the listing.
    std::error_code e2;
    const fs::file_status st = fs::status(it->path(), e2);  // through links
    BrowseEntry e;
    e.name = name;
    e.path = u8str(it->path());
    if (fs::is_directory(st)) {
      if (b.mode == BrowseMode::TextureFolder) {
        const int kind = rt::mods::textureFolderKind(e.path);
        // Kind 1 is a pack folder itself and kind 2 a folder holding one, as the note at the end
        // tells them apart.
        e.isPack = kind == 1 || kind == 2;
      }
      b.list.push_back(e);
    } else if (b.mode == BrowseMode::Disc && fs::is_regular_file(st) && discExtension(it->path())) {
      e.isDisc = true;
      std::string description;
      const std::string problem = discProblem(e.path, &description, &e.disc);
      // e.disc starts at -1, so an image for which discProblem gives no number stays unknown and
      // its note shows the problem instead.
      e.discKnown = e.disc >= 0;
      e.note = e.discKnown ? description : problem;
      b.list.push_back(e);
    }
  }
  if (ec) b.error = "Cannot read this folder: " + ec.message();
  const int sought = b.disc;
  std::sort(b.list.begin(), b.list.end(),
            [sought](const BrowseEntry& x, const BrowseEntry& y) { return browseBefore(x, y, sought); });
  State& st = state();
  // The old row number means nothing in a new listing. browseBegin has saved the section's row
  // before this overwrites it.
  st.rowSel[st.browseSection] = 0;
  st.scrollToSel = true;
  if (b.mode == BrowseMode::TextureFolder) {
    std::string name;
    const int n = rt::mods::textureFolderKind(b.dir, &name);
    b.note = n == 1   ? "This is a texture pack folder: its textures load."
             : n == 2 ? "Holds a texture pack: " + name + " loads."
                      : "No " + gameId() +
                            " folder here: open your pack's folder, or use this one only if the pack's files are "
                            "inside it.";
  }
}

// `start` is in and out: if it is not a folder it is replaced by Downloads, then home, then "/",
// and the caller's string keeps that value.
void browseBegin(BrowseMode mode, int section, std::string& start) {
  State& st = state();
  Browser& b = s_browser;
  b.mode = mode;
  st.browseSection = section;
  // Has to happen before browseOpen, which sets this row to 0.
  st.browseReturnRow = st.rowSel[section];
  b.places = browsePlaces(systemPlaces());
  if (!isDirectory(start)) {
    const char* d = sdl3::GetUserFolder(sdl3::FOLDER_DOWNLOADS);
    const char* h = sdl3::GetUserFolder(sdl3::FOLDER_HOME);
    start = d && isDirectory(d) ? d : h && isDirectory(h) ? h : "/";
  }
  st.browsing = true;
  browseOpen(start);
}

void discBrowse(const std::string& folder, int disc) {
  s_browser.disc = disc;
  std::string start = folder;
  browseBegin(BrowseMode::Disc, 0, start);
}

// Draws one frame. Rows only note a target, and the folder is opened at the end, because
// browseOpen clears the list the loops are walking.
void pageBrowse(settings::Settings& s) {
  State& st = state();
  Browser& b = s_browser;
  const bool discs = b.mode == BrowseMode::Disc;
  heading(discs ? (b.disc != 0 ? "FIND DISC 2" : "FIND DISC 1") : "CHOOSE A TEXTURE PACK FOLDER");
  noteText(b.dir, rgba(kLeaf));
  const float labelWidth = std::max(st.valueX - 40 * st.ui, 40.0f);
  std::string target;
  if (!discs && buttonRow("Use this folder", "SELECT", b.note.c_str(), rgba(kCyan))) {
    s.textures_folder = b.dir;
    s.custom_textures = true;
    st.changed = true;
    endBrowser();
    rt::mods::setTexturesEnabled(true);
    // Counted after the textures are switched on, and only over chosen packs, so the status line
    // tells what this choice led to.
    u64 n = 0;
    for (const rt::mods::PackInfo& p : rt::mods::loadedPacks())
      if (p.chosen) n += p.textures;
    s_modsStatus = n > 0 ? std::to_string(n) + " replacement textures loaded from " + b.dir
                         : "No replacement textures found in " + b.dir + ".";
    logf("menu", "texture folder chosen: %s (%llu textures)", b.dir.c_str(), static_cast<unsigned long long>(n));
    return;
  }
  if (!b.parent.empty() &&
      buttonRow(".. (parent folder)", "UP", "Back up one folder (X / Backspace too).", rgba(kPale)))
    target = b.parent;
  if (discs) {
    heading("DISC IMAGES");
    const bool any = std::any_of(b.list.begin(), b.list.end(), [](const BrowseEntry& e) { return e.isDisc; });
    if (!any) ImGui::TextDisabled("No .iso, .gcm, .rvz or .wia files here.");
    if (!discRecord().error.empty()) noteText(discRecord().error, rgba(kCyan));
    for (size_t i = 0; i < b.list.size(); ++i) {
      const BrowseEntry& e = b.list[i];
      if (!e.isDisc) continue;
      // The index serves as id because two long names can be cut to the same label. Images and
      // folders share one list, so their indices never meet.
      ImGui::PushID(int(i));
      const char* value = !e.discKnown ? "NOT THIS ONE" : e.disc == 0 ? "DISC 1" : "DISC 2";
      const ImU32 colour = !e.discKnown ? rgba(kDim) : e.disc == b.disc ? rgba(kCyan) : rgba(kLeaf);
      const bool pressed = buttonRow(fitText(e.name, labelWidth).c_str(), value, e.note.c_str(), colour);
      ImGui::PopID();
      // On a refusal the browser stays open, and the reason, kept in the disc record, is drawn
      // above the images from the next frame on.
      if (pressed && discPick(e.path, b.disc)) {
        endBrowser();
        return;
      }
    }
  }
  heading("FOLDERS");
  const bool anyFolder = std::any_of(b.list.begin(), b.list.end(), [](const BrowseEntry& e) { return !e.isDisc; });
  if (!anyFolder) ImGui::TextDisabled("%s", b.error.empty() ? "No folders here." : b.error.c_str());
  const std::string packHelp = "A Caldrith texture pack (" + gameId() + "): open it, then Use this folder.";
  for (size_t i = 0; i < b.list.size(); ++i) {
    const BrowseEntry& e = b.list[i];
    if (e.isDisc) continue;
    ImGui::PushID(int(i));
    if (buttonRow(fitText(e.name, labelWidth).c_str(), e.isPack ? "TEXTURE PACK" : "OPEN",
                  e.isPack ? packHelp.c_str() : "Open this folder.", e.isPack ? rgba(kCyan) : rgba(kDim)))
      target = e.path;
    ImGui::PopID();
  }
  heading("PLACES");
  for (size_t i = 0; i < b.places.size(); ++i) {
    // Offset so that the first place does not push the same id as the first list entry.
    ImGui::PushID(int(1000 + i));
    if (buttonRow(b.places[i].name.c_str(), "GO", b.places[i].path.c_str(), rgba(kDim))) target = b.places[i].path;
    ImGui::PopID();
  }
  // After the rows: the parent wins over a row pressed in the same frame.
  if (st.in.clear && !b.parent.empty()) target = b.parent;
  if (!target.empty()) browseOpen(target);
}

}  // namespace rt::gfx::menu
