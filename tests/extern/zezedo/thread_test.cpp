// Thread options applied by the threads the layer starts.
#include "zezedo/lib/host/thread.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include <gtest/gtest.h>

namespace zth = zezedo::thread;

namespace {

std::string current_name() {
  char name[64] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

// Linux keeps 15 bytes and a terminator. "Zezedo texture" is 14 bytes, so the two-byte character
// after it would fill bytes 15 and 16; cutting at 15 would split it, and 14 bytes remain.
TEST(Threads, NamesAreCutToWhatLinuxKeeps) {
  struct Case {
    std::string given, kept;
  };
  const Case cases[] = {
      {"Main thread", "Main thread"},
      {"Zezedo render worker", "Zezedo render w"},
      {std::string(100, 'x'), std::string(15, 'x')},
      // A two-byte character across the cut is dropped whole.
      {"Zezedo texture\xc3\xa9", "Zezedo texture"},
  };
  for (const Case& c : cases) {
    std::string seen;
    {
      // The inner scope joins the thread before its result is read, so the plain string needs no
      // lock.
      zth::Thread t({c.given, zth::Normal, 0}, [&](std::stop_token) { seen = current_name(); });
    }
    EXPECT_EQ(seen, c.kept);
  }
  std::string before, after;
  {
    zth::Thread t({}, [&](std::stop_token) {
      before = current_name();
      zth::set_current({});
      after = current_name();
    });
  }
  EXPECT_EQ(before, after) << "an empty name leaves the name alone";
}

TEST(Threads, DestroyingAThreadStopsAndJoinsIt) {
  std::atomic<bool> stopped{false};
  {
    // The loop ends only on a stop request: a destructor that joined without asking would hang
    // here, and one that did not join could leave the flag unset.
    zth::Thread t({"Zezedo test", zth::Low, 0}, [&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::yield();
      stopped = true;
    });
  }
  EXPECT_TRUE(stopped);
}

TEST(Threads, PrioritiesAndTheCacheDomain) {
  // The starting values are the opposite of what is expected, so a thread body that never ran
  // fails the checks.
  int lowNice = 0, oddNice = 0;
  bool lowInDomain = true, oddInDomain = false;
  {
    zth::Thread low({"low", zth::Low, 0}, [&](std::stop_token) {
      // On Linux the nice value belongs to the thread, so the thread id is passed and the value is
      // read from inside the thread.
      lowNice = getpriority(PRIO_PROCESS, gettid());
      lowInDomain = zth::internal::cache_domain_configured();
    });
  }
  {
    zth::Thread odd({"odd", 7, 1}, [&](std::stop_token) {
      oddNice = getpriority(PRIO_PROCESS, gettid());
      oddInDomain = zth::internal::cache_domain_configured();
    });
  }
  EXPECT_GT(lowNice, oddNice) << "low runs nicer than the normal that 7 stands for";
  EXPECT_FALSE(lowInDomain);
  EXPECT_TRUE(oddInDomain);
  EXPECT_FALSE(zth::internal::cache_domain_configured()) << "the domain is the asking thread's, not the process's";
}

}  // namespace
