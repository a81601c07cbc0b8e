/*
 * Checks the atomic guest-memory helpers on one shared word that four threads add to at once, then
 * on a separate byte.
 */
#include "kit/core/guest_atomic.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kit/core/guest_globals.h"
#include "testing/guest_test.h"

namespace {

using tol::u32;
namespace mem = tol::memory;

struct SharedWords {
  tol::be<u32> words[4];
};
const tol::GuestGlobal<SharedWords> g_words("guest atomic test words");

class GuestAtomicTest : public orv::testing::GuestTest {};

TEST_F(GuestAtomicTest, ConcurrentAddsToAGuestWordLoseNoneAndStayBigEndian) {
  const u32 kWord = g_words.address();
  // The adds carry across byte borders: 0x00010000 + 4 * 20000 is 0x00023880, a sum that adding
  // without the byte swaps would miss on a little-endian host.
  mem::AtomicStoreU32(kWord, 0x00010000);
  constexpr u32 kThreads = 4;
  constexpr u32 kAdds = 20000;
  std::vector<std::thread> threads;
  for (u32 t = 0; t < kThreads; ++t) {
    threads.emplace_back([kWord] {
      for (u32 i = 0; i < kAdds; ++i) {
        mem::AtomicAddU32(kWord, 1);
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(mem::Load<u32>(kWord), 0x00010000u + kThreads * kAdds) << "the word reads back in guest byte order";
  EXPECT_EQ(mem::AtomicLoadU32(kWord), 0x00010000u + kThreads * kAdds);
  // Offset 8 is the first byte of words[2], clear of the counter.
  mem::AtomicStoreU8(kWord + 8, 1);
  EXPECT_EQ(mem::Load<tol::u8>(kWord + 8), 1u);
  EXPECT_EQ(mem::AtomicLoadU8(kWord + 8), 1u);
}

}  // namespace
