/*
 * Checks the generator's sequence, its range and its separation by thread, drawing through
 * crt::rand on the fixture's guest thread, whose state must be 1 when a test begins.
 */
#include "platform/crt/crt_random.h"

#include <gtest/gtest.h>

#include <vector>

#include "kit/core/guest_thread.h"
#include "testing/guest_test.h"

namespace {

using tol::s32;

class CrtRandomTest : public orv::testing::GuestTest {};

std::vector<s32> Draw(int count) {
  std::vector<s32> values;
  for (int i = 0; i < count; ++i) {
    values.push_back(crt::rand());
  }
  return values;
}

TEST_F(CrtRandomTest, AFreshThreadFollowsTheUnseededSequence) {
  // From state 1 the next state is 2745024, whose upper half is 41.
  EXPECT_EQ(Draw(6), (std::vector<s32>{41, 18467, 6334, 26500, 19169, 15724}));
}

TEST_F(CrtRandomTest, AnswersStayWithinFifteenBitsWhateverTheState) {
  // Includes states at both edges of the sign bit.
  for (tol::u32 state : {0u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
    tol::cpu::CurrentThread()->crt_rand_state = state;
    for (s32 value : Draw(64)) {
      EXPECT_GE(value, 0) << "state " << state;
      EXPECT_LE(value, 0x7FFF) << "state " << state;
    }
  }
}

// Each guest thread has a sequence of its own: drawing on one does not
// move another.
TEST_F(CrtRandomTest, AnotherGuestThreadStartsItsOwnSequence) {
  EXPECT_EQ(crt::rand(), 41);
  std::vector<s32> other;
  {
    tol::cpu::GuestThread thread("rand worker", tol::cpu::kWorkerThreadStackSize, [&] { other = Draw(2); });
    // Joined first, so other is complete when read.
    thread.Join();
  }
  EXPECT_EQ(other, (std::vector<s32>{41, 18467}));
  // The second number of this thread's sequence, unmoved by the worker's two draws.
  EXPECT_EQ(crt::rand(), 18467);
}

}  // namespace
