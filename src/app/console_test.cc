#include "app/console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

namespace kestrine {
namespace {

// Codes waiting on the keyboard, as a player typed them.
class ScriptedKeyboard final : public platform::Keyboard {
 public:
  explicit ScriptedKeyboard(std::deque<int> codes) : codes_(std::move(codes)) {}
  bool key_waiting() override { return !codes_.empty(); }
  int read_key() override {
    const int code = codes_.front();
    codes_.pop_front();
    return code;
  }
  void discard_input() override { discarded_ = true; }

  std::deque<int> codes_;
  bool discarded_ = false;
};

TEST(SpaceBar, StopsAtASpaceAmongOtherCodes) {
  // A cursor key's codes are read one by one; the codes behind the space stay.
  ScriptedKeyboard keys({'x', 27, '[', 'A', ' ', 'y'});
  EXPECT_TRUE(space_bar_pressed(keys));
  EXPECT_TRUE(keys.discarded_);
  EXPECT_EQ(keys.codes_, std::deque<int>{'y'});

  ScriptedKeyboard others({'x', 0, 72, '\t'});
  EXPECT_FALSE(space_bar_pressed(others));
  EXPECT_TRUE(others.codes_.empty());
  EXPECT_FALSE(others.discarded_);

  ScriptedKeyboard none({});
  EXPECT_FALSE(space_bar_pressed(none));
}

// Counts the flushes that reach it, each with the text it wrote out.
class CountedWrites final : public std::stringbuf {
 public:
  std::vector<std::string> written;

 protected:
  int sync() override {
    if (str().size() > flushed_) written.push_back(str().substr(flushed_));
    flushed_ = str().size();
    return 0;
  }

 private:
  std::size_t flushed_ = 0;
};

TEST(Console, LineEndsAndFlushesWriteOutHeldUpdatesInOrder) {
  CountedWrites writes;
  std::ostream out(&writes);
  const std::chrono::steady_clock::time_point now{};  // time stands still
  Console console(out, [&now] { return now; });
  console.write("A:      ");
  console.progress().update(50);  // out at once, with the caption
  console.progress().update(100);
  console.progress().update(150);
  console.line_end();  // the held updates first, then the line end
  console.write("B:      ");
  console.flush();
  console.progress().update(7);  // held: the caption was just written out
  console.flush();
  EXPECT_EQ(writes.written,
            (std::vector<std::string>{"A:      \b\b\b\b\b   50", "\b\b\b\b\b  100\b\b\b\b\b  150\n",
                                      "B:      ", "\b\b\b\b\b    7"}));
}

}  // namespace
}  // namespace kestrine
