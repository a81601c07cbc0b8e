/*
 * Pushes keys and typed text into the keystroke queue and reads them back through the game's call.
 * Covered are order, the empty and error answers, the capacity limit, UTF-8 decoding and the
 * reset. Drain empties the queue as it reads, so one test can run several cases in a row.
 */
#include "kit/system/keystroke.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/core/state_reset.h"
#include "testing/guest_test.h"

namespace {

using namespace tol::kernel;
using tol::u16;
using tol::u32;

class KeystrokeTest : public orv::testing::GuestTest {
 protected:
  // Every character waiting, oldest first.
  static std::vector<u16> Drain() {
    std::vector<u16> out;
    X_INPUT_KEYSTROKE record{};
    while (PlatformGetKeystroke(0xFF, kKeystrokeFromKeyboard, &record) == kErrorSuccess) {
      // The field is stored big-endian; reading it converts to the host's order.
      out.push_back(record.unicode);
    }
    return out;
  }
};

TEST_F(KeystrokeTest, KeysComeOutOldestFirstThenTheQueueAnswersEmpty) {
  PushKeystroke('a');
  PushKeystroke('b');
  // This record lies in guest memory, where a game's own record would be.
  auto* record = tol::memory::Translate<X_INPUT_KEYSTROKE>(0x40000000);
  ASSERT_EQ(PlatformGetKeystroke(0xFF, kKeystrokeFromKeyboard, record), kErrorSuccess);
  EXPECT_EQ(record->unicode, u16{'a'});
  EXPECT_EQ(record->flags, kKeystrokeKeyDown);
  ASSERT_EQ(PlatformGetKeystroke(0xFF, kKeystrokeFromKeyboard, record), kErrorSuccess);
  EXPECT_EQ(record->unicode, u16{'b'});
  EXPECT_EQ(PlatformGetKeystroke(0xFF, kKeystrokeFromKeyboard, record), kErrorEmpty);
  // The record is checked before the queue, so the answer is bad arguments even with nothing
  // waiting.
  EXPECT_EQ(PlatformGetKeystroke(0xFF, kKeystrokeFromKeyboard, nullptr), kErrorBadArguments);
}

TEST_F(KeystrokeTest, ARequestWithoutTheKeyboardFlagLeavesTheQueue) {
  PushKeystroke('q');
  X_INPUT_KEYSTROKE record{};
  // 1 lacks the keyboard bit, so the call answers empty although a key waits.
  EXPECT_EQ(PlatformGetKeystroke(0xFF, 1, &record), kErrorEmpty);
  EXPECT_EQ(Drain(), std::vector<u16>{'q'});
}

TEST_F(KeystrokeTest, AFullQueueDropsNewKeys) {
  for (u32 i = 0; i < kKeystrokeQueueCapacity; ++i) {
    ASSERT_TRUE(PushKeystroke(static_cast<u16>('0' + i % 10)));
  }
  EXPECT_FALSE(PushKeystroke('x'));
  std::vector<u16> drained = Drain();
  ASSERT_EQ(drained.size(), kKeystrokeQueueCapacity);
  // The last accepted key is number 255, the digit '5'. Finding it at the back shows that the
  // refused 'x' pushed nothing out.
  EXPECT_EQ(drained.back(), u16{'0' + (kKeystrokeQueueCapacity - 1) % 10});
}

TEST_F(KeystrokeTest, TypedTextBecomesUtf16Units) {
  struct Case {
    const char* name;
    std::string utf8;
    std::vector<u16> units;
  };
  // Each malformed case ends in a letter, which shows that decoding picks up again after the bad
  // bytes. The letter is a separate literal because a to d are hex digits and would otherwise join
  // the \x escape. The overlong bytes would decode to 0x2F and the encoded surrogate to 0xD800.
  const Case cases[] = {
      {"ascii", "Hi", {'H', 'i'}},
      {"two-byte", "\xC3\xA9", {0x00E9}},
      {"three-byte", "\xE2\x82\xAC", {0x20AC}},
      {"four-byte gives a surrogate pair", "\xF0\x9F\x98\x80", {0xD83D, 0xDE00}},
      {"stray continuation byte skipped",
       "\x80"
       "a",
       {'a'}},
      {"truncated sequence skipped",
       "\xE2\x82"
       "b",
       {'b'}},
      {"overlong form skipped",
       "\xE0\x80\xAF"
       "c",
       {'c'}},
      {"encoded surrogate skipped",
       "\xED\xA0\x80"
       "d",
       {'d'}},
  };
  for (const Case& c : cases) {
    PushTypedText(c.utf8.c_str());
    EXPECT_EQ(Drain(), c.units) << c.name;
  }
  PushTypedText(nullptr);
  EXPECT_TRUE(Drain().empty());
}

// Each test starts with an empty queue.
TEST_F(KeystrokeTest, AFreshAddressSpaceStartsWithNoKeys) {
  PushKeystroke('z');
  // Calls the reset directly, so the key pushed just above has to be gone within the same test.
  tol::ResetRegisteredState();
  EXPECT_TRUE(Drain().empty());
}

}  // namespace
