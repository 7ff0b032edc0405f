#include "base/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace kestrine {
namespace {

TEST(Progress, FiveBackspacesAndTheNumberInFivePlaces) {
  for (const std::uint32_t n : {0u, 7u, 50u, 950u, 1000u, 65535u, 65536u, 99999u, 100000u}) {
    std::ostringstream out;
    ProgressCounter(out).update(n);
    char expected[32];
    std::snprintf(expected, sizeof expected, "\b\b\b\b\b%5u", static_cast<unsigned>(n));
    EXPECT_EQ(out.str(), expected) << n;
  }
}

}  // namespace
}  // namespace kestrine
