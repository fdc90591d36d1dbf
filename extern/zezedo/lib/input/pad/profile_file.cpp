// input.json: loading, saving, the first start's migration of older
// controller files, and keeping a file that failed to load before a save
// replaces it.
#include <algorithm>
#include <cmath>
#include <string>
#include <system_error>

#include "zezedo/lib/core/logging.hpp"
#include "zezedo/lib/host/io.hpp"
#include "zezedo/lib/input/gamepad.hpp"
#include "zezedo/lib/input/pad/profile_codec.hpp"
#include "zezedo/lib/input/pad/profiles_internal.hpp"

namespace zezedo::pad {

namespace fs = std::filesystem;
using detail::DecodeError;
using detail::Json;
using detail::store;

namespace {

constexpr Module Log{"zezedo::pad"};
constexpr const char* kFileName = "input.json";
constexpr int64_t kMaxFileSize = 16 * 1024 * 1024;
// Names tried for the unreadable file: input.json.unreadable, then .2 up to this.
constexpr int kKeepNames = 99;

enum class Load { Ok, Failed, Missing };

// A device intensity (0..1, 0.5 when missing) as the table's 16 bits. In
// single precision, so every written value reads back to the same bits.
uint16_t intensity(const Json& device, const char* key) {
  const double v = device.contains(key) ? device.at(key).get<double>() : 0.5;
  return uint16_t(float(std::clamp(v, 0.0, 1.0)) * 65535.0f);
}

Json document() {
  detail::ProfileStore& s = store();
  Json doc = Json::object();
  doc["$version"] = 1;
  Json ports = Json::array();
  for (const PortPreference& p : s.preferences) {
    Json entry = p.state == PortPreference::Controller ? detail::encode_identity(p.identity) : Json::object();
    entry["state"] = detail::kPortStates[p.state];
    ports.push_back(std::move(entry));
  }
  doc["ports"] = std::move(ports);
  Json keyboard = Json::array();
  for (const Profile& p : s.keyboards) keyboard.push_back(detail::encode_profile(p, false));
  doc["keyboard"] = std::move(keyboard);
  Json controllers = Json::array();
  for (const Profile& p : s.controllers) controllers.push_back(detail::encode_profile(p, true));
  doc["controllers"] = std::move(controllers);
  uint16_t low = 0, high = 0;
  gamepad::get_device_rumble_intensity(&low, &high);
  doc["device"] = {{"rumbleIntensityLow", double(float(low) / 65535.0f)},
                   {"rumbleIntensityHigh", double(float(high) / 65535.0f)}};
  return doc;
}

// Sorted keys (the library's objects are ordered maps), two spaces, UTF-8
// as it stands (invalid bytes become U+FFFD), a closing line feed.
std::string text_of(const Json& doc) { return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n"; }

void reset_state() {
  detail::ProfileStore& s = store();
  for (Profile& p : s.keyboards) p = detail::new_profile(nullptr);
  s.controllers.clear();
  s.preferences = detail::ProfileStore::initial_preferences();
  s.assigned = {};
  ++s.generation;
}

// Steps that can throw: the caller logs what they say.
bool decode(const std::string& text) {
  const Json doc = Json::parse(text, nullptr, true, false);
  const Json& version = doc.at("$version");
  if (!version.is_number()) throw DecodeError("\"$version\" is not a number");
  if (version.get<double>() != 1.0) return false;

  std::array<PortPreference, 4> preferences = detail::ProfileStore::initial_preferences();
  std::array<Profile, 4> keyboards;
  for (Profile& p : keyboards) p = detail::new_profile(nullptr);
  std::list<Profile> controllers;
  if (doc.contains("ports")) {
    const auto& ports = doc.at("ports").get_ref<const Json::array_t&>();
    for (size_t i = 0; i < std::min<size_t>(ports.size(), 4); ++i) {
      const int state = detail::token_index(ports[i].at("state").get<std::string>(), detail::kPortStates);
      if (state < 0) return false;
      preferences[i] = {PortPreference::State(state), detail::decode_identity(ports[i])};
    }
  }
  if (doc.contains("keyboard")) {
    const auto& list = doc.at("keyboard").get_ref<const Json::array_t&>();
    for (size_t i = 0; i < std::min<size_t>(list.size(), 4); ++i)
      keyboards[i] = detail::decode_profile(list[i], {ProfileTarget::Keyboard, i});
  }
  if (doc.contains("controllers"))
    for (const Json& c : doc.at("controllers").get_ref<const Json::array_t&>())
      controllers.push_back(detail::decode_profile(c, {ProfileTarget::Controller, 0}));

  detail::ProfileStore& s = store();
  s.keyboards = std::move(keyboards);
  s.controllers = std::move(controllers);
  s.preferences = std::move(preferences);
  ++s.generation;
  if (doc.contains("device")) {
    const Json& device = doc.at("device");
    const uint16_t low = intensity(device, "rumbleIntensityLow"), high = intensity(device, "rumbleIntensityHigh");
    gamepad::set_device_rumble_intensity(low, high);
  }
  return true;
}

// 1 there, 0 not there, -1 when the file system cannot tell.
int presence(const fs::path& p) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(p, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return -1;
  return fs::exists(status) ? 1 : 0;
}

Load load_file(const fs::path& file) {
  const int there = presence(file);
  if (there < 0) return Load::Failed;
  if (there == 0) return Load::Missing;
  io::Stream stream = io::open_file(file, "rb");
  if (!stream) return Load::Failed;
  const int64_t size = sdl3::GetIOSize(stream.get());
  if (size < 0 || size > kMaxFileSize) return Load::Failed;
  std::string text(size_t(size), '\0');
  if (size > 0 && !io::read_exact(stream.get(), text.data(), text.size())) return Load::Failed;
  try {
    return decode(text) ? Load::Ok : Load::Failed;
  } catch (const std::exception& e) {
    Log.warn("Unable to load input.json: {}", e.what());
    return Load::Failed;
  }
}

// Moves a file that failed to load out of the way under a name of its
// own; the path it went to, the file itself when it is gone already, or
// nothing when it could not be moved.
std::optional<fs::path> keep_unreadable(const fs::path& file) {
  if (presence(file) == 0) return file;
  for (int n = 1; n <= kKeepNames; ++n) {
    fs::path kept = file;
    kept += n == 1 ? ".unreadable" : ".unreadable." + std::to_string(n);
    if (presence(kept) != 0) continue;
    std::error_code ec;
    fs::rename(file, kept, ec);
    if (!ec) return kept;
    Log.error("Unable to keep the unreadable input.json as {}: {}", io::fs_path_to_string(kept), ec.message());
    return std::nullopt;
  }
  Log.error("Unable to keep the unreadable input.json: every name beside it is taken");
  return std::nullopt;
}

// The text written, or nothing when the save failed.
std::optional<std::string> save() {
  detail::ProfileStore& s = store();
  if (s.directory.empty()) return std::nullopt;
  const std::string text = text_of(document());
  const fs::path file = s.directory / kFileName;
  io::AtomicFileWriter writer = io::open_atomic_file(file, io::AtomicFileMode::Replace);
  if (!writer || !io::write_exact(writer.get(), text.data(), text.size())) return std::nullopt;
  // The player's file that failed to load is not lost to the first save.
  std::optional<fs::path> kept;
  if (s.keepUnreadable) {
    kept = keep_unreadable(file);
    if (!kept) return std::nullopt;
    if (*kept == file) kept.reset();
  }
  if (!writer.commit()) {
    std::error_code ec;
    if (kept) fs::rename(*kept, file, ec);
    if (kept && ec)
      Log.error("input.json was not saved, and the unreadable file stays at {}", io::fs_path_to_string(*kept));
    return std::nullopt;
  }
  if (kept) Log.warn("input.json could not be read; the old file is kept as {}", io::fs_path_to_string(*kept));
  s.keepUnreadable = false;
  return text;
}

bool migrate(const fs::path& folder) {
  detail::ProfileStore& s = store();
  s.migration = LegacyMigration{};
  std::vector<fs::path> used;
  detail::migrate_legacy(folder, used, *s.migration);
  if (used.empty()) s.migration.reset();
  const std::optional<std::string> text = save();
  if (!text) return false;
  if (used.empty()) return true;
  // The older files go only once the new file reads back as written.
  const std::optional<std::vector<uint8_t>> back = io::read_file(folder / kFileName);
  if (!back || std::string(back->begin(), back->end()) != *text) {
    Log.warn("input.json did not read back as written; the older controller files stay");
    return true;
  }
  for (const fs::path& p : used) {
    std::error_code ec;
    fs::remove(p, ec);
  }
  return true;
}

}  // namespace

bool load_profiles(const fs::path& folder) {
  detail::ProfileStore& s = store();
  s.directory = folder;
  detail::install_port_hook();
  s.loaded = true;
  s.migration.reset();
  s.keepUnreadable = false;
  reset_state();
  switch (load_file(folder / kFileName)) {
    case Load::Ok:
      return true;
    case Load::Missing:
      return migrate(folder);
    case Load::Failed:
      break;
  }
  s.keepUnreadable = true;
  return false;
}

bool save_profiles() { return save().has_value(); }

const std::optional<LegacyMigration>& legacy_migration() { return store().migration; }

}  // namespace zezedo::pad
