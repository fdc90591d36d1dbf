#pragma once
// Where the achievements login token is kept instead of settings.ini: the
// system's credential store (the Secret Service), one entry per user name.
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace rt::settings {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The user's token; "" when there is none, nullopt when the store failed.
  virtual std::optional<std::string> read(const std::string& user) = 0;
  // Replaces the user's token. False (with `error` set) on failure.
  virtual bool store(const std::string& user, const std::string& token, std::string& error) = 0;
  // Removes the user's token, if any. False (with `error` set) on failure.
  virtual bool clear(const std::string& user, std::string& error) = 0;
};

// For tests, and a model of what a store must do.
class MemoryCredentialStore : public CredentialStore {
 public:
  std::optional<std::string> read(const std::string& user) override;
  bool store(const std::string& user, const std::string& token, std::string& error) override;
  bool clear(const std::string& user, std::string& error) override;

  std::map<std::string, std::string> entries;
  int writes = 0;  // store and clear calls
};

// The Secret Service back end when a session bus is there and the service
// answers on it; null otherwise (and then quickly, without starting a bus).
std::unique_ptr<CredentialStore> openSecretService();

// An owner-only file (0600, replaced whole and atomically) holding one
// "user<TAB>token" line per user: the store where no Secret Service answers.
std::unique_ptr<CredentialStore> openFileStore(const std::string& path);

// The store the settings use, chosen on first use: the Secret Service, else
// the file "ra_login" in the user folder; null when neither can be had.
CredentialStore* credentialStore();

// Makes the settings use `store` (null: no store) instead of the system's.
void setCredentialStoreForTest(CredentialStore* store);

}  // namespace rt::settings
