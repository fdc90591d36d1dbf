#pragma once
// The browser sign-in page and its script, served by the sign-in server.
namespace rt::ra {

// "@BASE@" stands for the page's path ("/" + its secret).
extern const char kSignInPage[];
extern const char kSignInScript[];

}  // namespace rt::ra
