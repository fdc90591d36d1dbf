/*
 * One empty test, which passes whenever the test program runs.
 */
#include <gtest/gtest.h>
TEST(Quit, Placeholder) {}
