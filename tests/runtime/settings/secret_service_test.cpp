// The Secret Service back end against a real service: a private session bus
// with gnome-keyring on it, in a scratch home folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "child.h"
#include "runtime/settings/credentials.h"

namespace rt::settings {
namespace {

bool haveTool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return system(cmd.c_str()) == 0;
}

TEST(SecretServiceStore, StoreReadAndClearOnARealService) {
  if (!haveTool("dbus-daemon") || !haveTool("gnome-keyring-daemon"))
    GTEST_SKIP() << "needs dbus-daemon and gnome-keyring-daemon";
  char tmpl[] = "/tmp/qv_keyring_XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string home = tmpl;
  auto r = qvtest::runChild([&] {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
    mkdir((home + "/data").c_str(), 0700);
    mkdir((home + "/run").c_str(), 0700);
    FILE* p = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    char address[512] = {}, pid[32] = {};
    if (!p || !fgets(address, sizeof address, p) || !fgets(pid, sizeof pid, p)) _exit(10);
    pclose(p);
    address[strcspn(address, "\n")] = 0;
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    int bus = atoi(pid);
    // The keyring's password on standard input creates and unlocks the
    // default collection; the daemon ends with the bus.
    int started =
        system("printf test | gnome-keyring-daemon --unlock --components=secrets --daemonize >/dev/null 2>&1");
    int status = started == 0 ? 0 : 11;
    if (status == 0) {
      // On a loaded machine the daemon can take a moment to own its name
      // on the bus after it has forked.
      std::unique_ptr<CredentialStore> store;
      std::string error;
      for (int tries = 0; tries < 50; ++tries) {
        error.clear();
        store = openSecretService();
        if (store && store->store("corvin", "tok-1", error)) break;
        store.reset();
        usleep(100000);
      }
      if (!store)
        status = 12;
      else if (!store->store("corvin", "tok-2", error))
        status = 13;
      else if (store->read("corvin") != std::optional<std::string>("tok-2"))
        status = 14;
      else if (store->read("drask") != std::optional<std::string>(""))
        status = 15;
      else if (!store->clear("corvin", error) || store->read("corvin") != std::optional<std::string>(""))
        status = 16;
      else if (!store->clear("nobody", error))
        status = 17;
      if (!error.empty()) fprintf(stderr, "%s\n", error.c_str());
    }
    kill(bus, SIGTERM);
    _exit(status);
  });
  std::filesystem::remove_all(home);
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

}  // namespace
}  // namespace rt::settings
