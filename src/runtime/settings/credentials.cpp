/*
 * Implements the memory, Secret Service and file back ends of the credential store and picks the
 * one the settings use. credentialStore() makes that choice once and keeps the result, even a null
 * one, unless an override was set. Every back end reports an absent user as an empty token and
 * keeps nullopt for a store that failed, so callers can tell "not logged in" from "cannot know".
 * The file back end caches nothing: each call loads the whole file, and a change writes the whole
 * file back.
 */
#include "runtime/settings/credentials.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "runtime/base/files.h"
#include "runtime/base/log.h"
#include "runtime/base/userdir.h"

namespace rt::settings {

std::optional<std::string> MemoryCredentialStore::read(const std::string& user) {
  auto it = entries.find(user);
  return it == entries.end() ? std::string() : it->second;
}

bool MemoryCredentialStore::store(const std::string& user, const std::string& token, std::string&) {
  // Counts calls rather than changes, so clearing a user who has no entry also raises it.
  ++writes;
  entries[user] = token;
  return true;
}

bool MemoryCredentialStore::clear(const std::string& user, std::string&) {
  ++writes;
  entries.erase(user);
  return true;
}

namespace {

const SecretSchema* schema() {
  // The schema name and the "user" attribute together identify an item, so changing either would
  // leave tokens already stored unfound. The entry with a null name ends the attribute list.
  static const SecretSchema s = {"org.quorvane.RetroAchievements",
                                 SECRET_SCHEMA_NONE,
                                 {{"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

// Takes ownership of `error`: the message is copied before the free, and the caller must not touch
// the pointer afterwards. Null gives "unknown error".
std::string takeError(GError* error) {
  std::string text = error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

class SecretServiceStore : public CredentialStore {
 public:
  // Takes over the caller's reference to the service; the destructor gives it back.
  explicit SecretServiceStore(SecretService* service) : service_(service) {}
  ~SecretServiceStore() override { g_object_unref(service_); }

  std::optional<std::string> read(const std::string& user) override {
    GError* error = nullptr;
    gchar* token = secret_password_lookup_sync(schema(), nullptr, &error, "user", user.c_str(), nullptr);
    if (error) {
      logf("config", "cannot read the achievements login from the Secret Service: %s", takeError(error).c_str());
      return std::nullopt;
    }
    // Null without an error means no such item, which becomes the empty token. The text is copied
    // because the library's buffer is released on the next line.
    std::string out = token ? token : "";
    if (token) secret_password_free(token);
    return out;
  }

  bool store(const std::string& user, const std::string& token, std::string& errorText) override {
    GError* error = nullptr;
    std::string label = "Quorvane RetroAchievements login (" + user + ")";
    bool ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), token.c_str(), nullptr,
                                         &error, "user", user.c_str(), nullptr);
    if (!ok) errorText = takeError(error);
    return ok;
  }

  bool clear(const std::string& user, std::string& errorText) override {
    GError* error = nullptr;
    // The call returns false both when nothing matched and when it failed, so only `error`
    // decides; clearing an absent user succeeds.
    secret_password_clear_sync(schema(), nullptr, &error, "user", user.c_str(), nullptr);
    if (error) {
      errorText = takeError(error);
      return false;
    }
    return true;
  }

 private:
  SecretService* service_;
};

// GLib would otherwise try to launch a bus of its own when none is set.
bool sessionBusPresent() {
  const char* address = getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address && *address) return true;
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  struct stat st;
  // With no address set, the bus may still listen on its usual socket, such as /run/user/1000/bus.
  // A plain file of that name does not count.
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

class FileStore : public CredentialStore {
 public:
  explicit FileStore(std::string path) : path_(std::move(path)) {}

  std::optional<std::string> read(const std::string& user) override {
    std::map<std::string, std::string> all;
    if (!load(all)) return std::nullopt;
    auto it = all.find(user);
    return it == all.end() ? std::string() : it->second;
  }

  bool store(const std::string& user, const std::string& token, std::string& error) override {
    // Tab separates the two fields and a line break ends the entry, so either inside a value would
    // be read back as different data.
    if (user.find_first_of("\t\r\n") != std::string::npos || token.find_first_of("\t\r\n") != std::string::npos) {
      error = "a user name or token with a tab or line break";
      return false;
    }
    std::map<std::string, std::string> all;
    // Stops here because writing after a failed load would replace the file with this one entry
    // and lose the other users.
    if (!load(all)) {
      error = "cannot read " + path_;
      return false;
    }
    all[user] = token;
    return write(all, error);
  }

  bool clear(const std::string& user, std::string& error) override {
    std::map<std::string, std::string> all;
    if (!load(all)) {
      error = "cannot read " + path_;
      return false;
    }
    // Nothing was removed, so the file is neither rewritten nor created.
    if (!all.erase(user)) return true;
    return write(all, error);
  }

 private:
  // A missing file holds nothing; lines that are not "user<TAB>token" are skipped.
  bool load(std::map<std::string, std::string>& all) {
    std::ifstream in(path_, std::ios::binary);
    // Only a file that does not exist counts as empty; one that cannot be opened, for lack of
    // permission for instance, is a failure.
    if (!in) return errno == ENOENT;
    std::string line;
    while (std::getline(in, line)) {
      size_t tab = line.find('\t');
      if (tab == std::string::npos || tab == 0) continue;
      // Splits at the first tab; if a user appears twice, the later line wins.
      all[line.substr(0, tab)] = line.substr(tab + 1);
    }
    // Reaching the end sets eof and fail but not bad, so this is false only after a real read
    // error.
    return !in.bad();
  }

  bool write(const std::map<std::string, std::string>& all, std::string& error) {
    std::string text;
    for (const auto& [user, token] : all) text += user + "\t" + token + "\n";
    // The result is an errno value, 0 on success.
    int err = replacePrivateFile(path_, text);
    if (err) error = path_ + ": " + strerror(err);
    return err == 0;
  }

  std::string path_;
};

// A flag of its own is needed because a null override is meaningful: it stands for having no
// store.
bool s_overridden = false;
CredentialStore* s_override = nullptr;

}  // namespace

std::unique_ptr<CredentialStore> openSecretService() {
  if (!sessionBusPresent()) return nullptr;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) {
    logf("config", "no Secret Service: %s", takeError(error).c_str());
    return nullptr;
  }
  return std::make_unique<SecretServiceStore>(service);
}

std::unique_ptr<CredentialStore> openFileStore(const std::string& path) { return std::make_unique<FileStore>(path); }

CredentialStore* credentialStore() {
  // Tested before the static below, so an override set early keeps the real store from being
  // opened at all.
  if (s_overridden) return s_override;
  static const std::unique_ptr<CredentialStore> chosen = [] {
    std::unique_ptr<CredentialStore> store = openSecretService();
    if (store) return store;
    const std::string dir = rt::mods::userDir();
    // `store` is null here, so without a user folder there is no store.
    if (dir.empty()) return store;
    logf("config", "no Secret Service: the achievements login is kept in %sra_login (owner-only)", dir.c_str());
    // The name is appended as it is, so `dir` has to end with a separator.
    return openFileStore(dir + "ra_login");
  }();
  return chosen.get();
}

void setCredentialStoreForTest(CredentialStore* store) {
  // The pointer is only borrowed: the caller keeps ownership and must keep the store alive while
  // it is set.
  s_overridden = true;
  s_override = store;
}

}  // namespace rt::settings
