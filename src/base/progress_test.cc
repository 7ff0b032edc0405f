#include "base/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace kestrine {
namespace {

using std::chrono::milliseconds;
using TimePoint = std::chrono::steady_clock::time_point;

TEST(Progress, FiveBackspacesAndTheNumberInFivePlaces) {
  for (const std::uint32_t n : {0u, 7u, 50u, 950u, 1000u, 65535u, 65536u, 99999u, 100000u}) {
    std::ostringstream out;
    ProgressCounter(out).update(n);
    char expected[32];
    std::snprintf(expected, sizeof expected, "\b\b\b\b\b%5u", static_cast<unsigned>(n));
    EXPECT_EQ(out.str(), expected) << n;
  }
}

// A stream that keeps what each flush wrote out, as the console would show it.
class Writes final : public std::stringbuf {
 public:
  std::vector<std::string> written;

 protected:
  int sync() override {
    written.push_back(str().substr(flushed_));
    flushed_ = str().size();
    return 0;
  }

 private:
  std::size_t flushed_ = 0;
};

std::string field(unsigned n) {
  char text[16];
  std::snprintf(text, sizeof text, "\b\b\b\b\b%5u", n);
  return text;
}

TEST(Progress, UpdatesAreWrittenOutAtMostEverySixtiethOfASecond) {
  Writes writes;
  std::ostream out(&writes);
  TimePoint now{};
  ProgressCounter progress(out, [&now] { return now; });

  out << "Caption:      ";
  progress.update(50);  // the first update goes out at once, with the text before it
  now += milliseconds(10);
  progress.update(100);
  now += milliseconds(6);
  progress.update(150);  // 16 ms after the last write: still held
  now += milliseconds(1);
  progress.update(200);  // 17 ms: written out with those before it
  now += milliseconds(40);
  progress.update(250);  // long after: at once
  now += milliseconds(1);
  progress.update(300);
  progress.write_out();  // the end of a phase writes out what is held
  progress.write_out();  // and nothing more after it
  now += milliseconds(5);
  progress.update(350);  // the interval counts from that write out

  EXPECT_EQ(writes.written, (std::vector<std::string>{"Caption:      " + field(50),
                                                      field(100) + field(150) + field(200),
                                                      field(250), field(300), ""}));
  EXPECT_EQ(writes.str(), "Caption:      " + field(50) + field(100) + field(150) + field(200) +
                              field(250) + field(300) + field(350));
}

TEST(Progress, IntervalIsASixtiethOfASecond) {
  Writes writes;
  std::ostream out(&writes);
  TimePoint now{};
  ProgressCounter progress(out, [&now] { return now; });
  progress.update(1);
  now += ProgressCounter::kWriteInterval - std::chrono::nanoseconds(1);
  progress.update(2);
  EXPECT_EQ(writes.written.size(), 1u);
  now += std::chrono::nanoseconds(1);
  progress.update(3);
  EXPECT_EQ(writes.written.size(), 2u);
  EXPECT_GE(ProgressCounter::kWriteInterval * 60, std::chrono::seconds(1));
}

}  // namespace
}  // namespace kestrine
