#include "app/console.h"

#include <gtest/gtest.h>

#include <deque>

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

}  // namespace
}  // namespace kestrine
