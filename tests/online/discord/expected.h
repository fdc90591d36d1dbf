#pragma once
// What every activity sent ends with: the assets with the version these
// tests' updater gives, and the two buttons with the build's pages.
#include <string>

namespace qvtest {

inline std::string activityTail() {
  return std::string(R"(,"assets":{"large_image":"icon","large_text":"Quorvane 9.8.7-test"},"buttons":[)") +
         R"({"label":"Get Quorvane","url":")" + QV_TEST_RELEASES_URL + R"("},)" +
         R"({"label":"Join the Discord","url":")" + QV_TEST_INVITE_URL + R"("}]})";
}

}  // namespace qvtest
