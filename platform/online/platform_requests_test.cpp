/*
 * Runs requests through their life in guest memory and checks what the guest would read at each
 * point. A request is started on a block, PlatformAdvanceRequests moves time on by one tick, and
 * the status word, output buffer, size cell and result calls are then compared with the chosen
 * outcome. The fixture supplies that memory and a short Start. Later tests add cancels, races
 * between threads, scripts that override an outcome by kind, and scenarios that load such scripts
 * from text.
 */
#include "platform/online/platform_requests.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>

#include "kit/core/guest_memory.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/online_scenario.h"

namespace {

using tol::u32;
using tol::u8;
using tol::memory::Load;
using tol::memory::Store;
namespace rb = request_block;

class PlatformRequestsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    block_ = image_.Reserve(rb::kSize, 8);
    out_ = image_.Reserve(16, 8);
    size_ = image_.Reserve(4, 4);
    // The 0xEE filling tells a byte nobody wrote from a reply byte, so a test can prove that an
    // error leaves the buffer alone.
    tol::memory::Fill(out_, 0xEE, 16);
  }
  // Announces only 8 of the 16 bytes reserved at out_. A write past the announced size then lands
  // in bytes the tests can inspect.
  u32 Start(RequestOutcome outcome, std::string kind = "test.kind") {
    return PlatformStartRequest(RequestStart{std::move(kind), block_, out_, 8, size_, std::move(outcome)});
  }
  // Copies the whole record, so that a comparison catches a change in any field and not just in
  // the status word.
  std::array<u8, rb::kSize> Block() const {
    std::array<u8, rb::kSize> bytes{};
    tol::memory::Read(bytes.data(), block_, rb::kSize);
    return bytes;
  }
  orv::testing::ImageBuilder image_;
  u32 block_ = 0;
  u32 out_ = 0;
  u32 size_ = 0;
};

TEST_F(PlatformRequestsTest, ARequestEndsAsItsOutcomeSaysAtTheTickItIsDue) {
  struct Case {
    const char* name;
    RequestOutcome outcome;
    u32 status;
    u32 result;  // the word GetAsyncRequestResult copies out on success
    u32 extended;
    // 0xEE here means that no reply may have been written.
    u32 firstOutByte;
  };
  // Due on the third tick, so the loop below must find it still pending after ticks 1 and 2.
  RequestOutcome late = RequestOutcome::Error(1627, 33);
  late.ticks = 3;
  const Case cases[] = {
      {"success with a reply", RequestOutcome::Success(7, {1, 2, 3}), 0, 7, 0, 1},
      {"an error", RequestOutcome::Error(1245, 5), 1245, 0, 5, 0xEE},
      {"a later error", late, 1627, 0, 33, 0xEE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tol::memory::Fill(out_, 0xEE, 16);
    ASSERT_EQ(Start(c.outcome), kOnlineRequestPending);
    for (u32 tick = 1; tick < c.outcome.ticks; ++tick) {
      PlatformAdvanceRequests();
      EXPECT_EQ(Load<u32>(block_), kOnlineRequestPending) << "tick " << tick;
    }
    const u32 result = image_.Reserve(4, 4);
    // Asking without waiting gives an answer of its own while the request runs; it is not the
    // pending status that stands in the block.
    EXPECT_EQ(PlatformGetAsyncRequestResult(block_, result, 0), kOnlineRequestIncomplete);
    EXPECT_EQ(PlatformGetAsyncExtendedError(block_), kOnlineRequestIncomplete);
    PlatformAdvanceRequests();
    EXPECT_EQ(Load<u32>(block_), c.status);
    EXPECT_EQ(PlatformGetAsyncRequestResult(block_, result, 0), c.status);
    // The result cell is compared on success alone, as an error promises no word there.
    if (c.status == 0) {
      EXPECT_EQ(Load<u32>(result), c.result);
    }
    EXPECT_EQ(PlatformGetAsyncExtendedError(block_), c.extended);
    EXPECT_EQ(Load<u8>(out_), c.firstOutByte);
    // The longest reply, {1, 2, 3}, fills offsets 0 to 2, so offset 3 is the first byte that must
    // keep its filling.
    EXPECT_EQ(Load<u8>(out_ + 3), 0xEE) << "nothing past the reply";
    EXPECT_EQ(PlatformRunningRequestCount(), 0u);
  }
}

TEST_F(PlatformRequestsTest, AReplyLongerThanTheBufferEndsWith122AndTheSizeNeeded) {
  // Twelve bytes against the announced eight: the reply must be dropped whole and not cut to fit,
  // which the loop over all 16 bytes checks.
  ASSERT_EQ(Start(RequestOutcome::Success(0, std::vector<u8>(12, 0x11))), kOnlineRequestPending);
  PlatformAdvanceRequests();
  EXPECT_EQ(Load<u32>(block_), kOnlineBufferTooSmall);
  EXPECT_EQ(Load<u32>(size_), 12u);
  for (u32 i = 0; i < 16; ++i) {
    EXPECT_EQ(Load<u8>(out_ + i), 0xEE) << "byte " << i << " of the buffer is untouched";
  }
}

TEST_F(PlatformRequestsTest, AFailedStartReadsFinishedAndMissingBlocksAreRefused) {
  // A status of 0 would read as success, so the failure has to be written over it.
  Store<u32>(block_, 0);
  EXPECT_EQ(PlatformFailRequestStart(block_, kOnlineCouldNotStart), kOnlineCouldNotStart);
  EXPECT_EQ(Load<u32>(block_), kOnlineCouldNotStart) << "a waiter sees a finished, failed request";
  EXPECT_EQ(PlatformGetAsyncRequestResult(block_, 0, 0), kOnlineCouldNotStart);
  EXPECT_EQ(PlatformGetAsyncRequestResult(block_, 0, 1), kOnlineCouldNotStart) << "nothing to wait for";

  // With no block there is nowhere to put a status, so the return value alone carries the refusal.
  EXPECT_EQ(PlatformStartRequest(RequestStart{"test.kind", 0, 0, 0, 0, RequestOutcome::Success()}),
            kOnlineBadArguments);
  EXPECT_EQ(PlatformGetAsyncRequestResult(0, 0, 0), kOnlineBadArguments);
  EXPECT_EQ(PlatformCancelOverlapped(0), kOnlineNotFound);
}

TEST_F(PlatformRequestsTest, WaitingFinishesARunningRequestAtOnce) {
  ASSERT_EQ(Start(RequestOutcome::Success(42)), kOnlineRequestPending);
  const u32 result = image_.Reserve(4, 4);
  // No tick has run since the start; the last argument, 1, is what brings the request to its end.
  EXPECT_EQ(PlatformGetAsyncRequestResult(block_, result, 1), 0u);
  EXPECT_EQ(Load<u32>(result), 42u);
  EXPECT_EQ(PlatformRunningRequestCount(), 0u);
}

TEST_F(PlatformRequestsTest, ACancelEndsANeverFinishingRequestAndNothingWritesAfterIt) {
  ASSERT_EQ(Start(RequestOutcome::Never()), kOnlineRequestPending);
  for (int i = 0; i < 10; ++i) {
    PlatformAdvanceRequests();
  }
  EXPECT_EQ(Load<u32>(block_), kOnlineRequestPending);
  EXPECT_EQ(PlatformCancelOverlapped(block_), 0u);
  EXPECT_EQ(Load<u32>(block_), kOnlineRequestCancelled);
  EXPECT_EQ(PlatformGetAsyncRequestResult(block_, 0, 0), kOnlineRequestCancelled);

  // The record is reused for something else; later ticks leave it alone.
  tol::memory::Fill(block_, 0x5A, rb::kSize);
  PlatformAdvanceRequests();
  EXPECT_EQ(Load<u32>(block_), 0x5A5A5A5Au);
}

TEST_F(PlatformRequestsTest, ACancelOfAFinishedRequestChangesNothing) {
  ASSERT_EQ(Start(RequestOutcome::Success(3, {9})), kOnlineRequestPending);
  PlatformAdvanceRequests();
  // Taken after the request has ended, so the late cancel must leave every byte of the record as
  // the tick wrote it.
  const auto before = Block();
  EXPECT_EQ(PlatformCancelOverlapped(block_), kOnlineNotFound);
  EXPECT_EQ(Block(), before);
  EXPECT_EQ(Load<u8>(out_), 9u);
}

// Either side may win a round: the tick gives status 0, the cancel gives kOnlineRequestCancelled.
// In both cases the block and buffer belong to the caller again as soon as the cancel returns.
TEST_F(PlatformRequestsTest, ACancelRacingTheTickLeavesTheBlockAloneOnceItReturns) {
  for (int round = 0; round < 200; ++round) {
    tol::memory::Fill(out_, 0xEE, 16);
    ASSERT_EQ(Start(RequestOutcome::Success(1, {1, 2, 3, 4})), kOnlineRequestPending);
    std::atomic<bool> stop{false};
    std::thread ticker([&] {
      while (!stop.load()) {
        PlatformAdvanceRequests();
      }
    });
    PlatformCancelOverlapped(block_);
    const u32 status = Load<u32>(block_);
    EXPECT_TRUE(status == 0 || status == kOnlineRequestCancelled) << "round " << round << ": " << status;
    // Plays a caller who reuses the memory at once. A write still under way on the ticker thread
    // would break the 0x5A pattern.
    tol::memory::Fill(block_, 0x5A, rb::kSize);
    tol::memory::Fill(out_, 0x5A, 16);
    // These ticks run beside the ticker's own and give a late write more chances to show.
    for (int i = 0; i < 3; ++i) {
      PlatformAdvanceRequests();
    }
    // Must come before the join, since the ticker loops until it sees the flag.
    stop = true;
    ticker.join();
    EXPECT_EQ(Load<u32>(block_), 0x5A5A5A5Au) << "round " << round;
    EXPECT_EQ(Load<u32>(block_ + rb::kResult), 0x5A5A5A5Au) << "round " << round;
    EXPECT_EQ(Load<u32>(out_), 0x5A5A5A5Au) << "round " << round;
  }
}

TEST_F(PlatformRequestsTest, AReaderOnAnotherThreadSeesTheStatusLast) {
  for (int round = 0; round < 200; ++round) {
    // Clears what the last round left, so that stale values cannot pass for this round's.
    tol::memory::Fill(out_, 0, 16);
    Store<u32>(block_ + rb::kResult, 0);
    Store<u32>(block_ + rb::kExtendedError, 0);
    // Both values change with the round: round 0 expects 0x100 and 1, round 199 expects 0x1C7 and
    // 200, which still fits a byte.
    const u32 value = 0x100u + static_cast<u32>(round);
    const u8 first = static_cast<u8>(round + 1);
    ASSERT_EQ(Start(RequestOutcome::Success(value, {first, 2, 3, 4, 5, 6, 7, 8})), kOnlineRequestPending);
    std::atomic<bool> go{false};
    u32 result = 0;
    u32 out_first = 0;
    std::thread reader([&] {
      go = true;
      // The reader polls the guest word through a host pointer, so it has to swap the bytes itself
      // before comparing.
      auto* status = tol::memory::Translate<u32>(block_);
      // The acquire load keeps the two reads below from moving ahead of it. Once the status has
      // changed, the result word and the reply must already be visible, which holds only if the
      // writer stores the status last.
      while (tol::ByteSwap(std::atomic_ref<u32>(*status).load(std::memory_order_acquire)) == kOnlineRequestPending) {
      }
      result = Load<u32>(block_ + rb::kResult);
      out_first = Load<u8>(out_);
    });
    // Holds the tick back until the reader thread is running, so that its polling can overlap the
    // end of the request.
    while (!go.load()) {
    }
    PlatformAdvanceRequests();
    reader.join();
    EXPECT_EQ(result, value) << "round " << round;
    EXPECT_EQ(out_first, first) << "round " << round;
  }
}

TEST_F(PlatformRequestsTest, ScriptsDecideHowAKindOfRequestEnds) {
  struct Case {
    const char* name;
    std::string scriptedKind;
    RequestOutcome script;
    std::string startedKind;
    u32 statusAfterATick;
    u32 firstOutByte;
  };
  // The request itself would end as a success with the reply {4}. A first byte of 4 therefore
  // shows that the service's own reply stood, and 8 that the script's replaced it.
  const Case cases[] = {
      {"an error for its kind", "a.kind", RequestOutcome::Error(5), "a.kind", 5, 0xEE},
      {"another kind unchanged", "a.kind", RequestOutcome::Error(5), "b.kind", 0, 4},
      {"every kind", "", RequestOutcome::Error(6), "b.kind", 6, 0xEE},
      {"never", "a.kind", RequestOutcome::Never(), "a.kind", kOnlineRequestPending, 0xEE},
      {"a raw reply", "a.kind", RequestOutcome::Success(0, {8, 8}), "a.kind", 0, 8},
      {"a bare success keeps the service's reply", "a.kind", RequestOutcome::Success(), "a.kind", 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case without scripts, so one left by an earlier case cannot decide this one.
    PlatformClearRequestScripts();
    PlatformScriptRequests(c.scriptedKind, c.script);
    tol::memory::Fill(out_, 0xEE, 16);
    Start(RequestOutcome::Success(0, {4}), c.startedKind);
    PlatformAdvanceRequests();
    EXPECT_EQ(Load<u32>(block_), c.statusAfterATick);
    EXPECT_EQ(Load<u8>(out_), c.firstOutByte);
    // The never case is still running here and would otherwise hold the block into the next case;
    // for the others this changes nothing.
    PlatformCancelOverlapped(block_);
  }
}

TEST_F(PlatformRequestsTest, OfflineAnOnlineStartEndsRefusedWithinOneTick) {
  // The start itself reports pending even though the service is away. The refusal reaches the
  // guest through the block, on the next tick.
  ASSERT_EQ(PlatformStartOnlineRequest("session.create", block_), kOnlineRequestPending);
  PlatformAdvanceRequests();
  EXPECT_EQ(Load<u32>(block_), kOnlineServiceUnavailable);
  EXPECT_EQ(PlatformGetAsyncRequestResult(block_, 0, 0), kOnlineServiceUnavailable);
}

TEST_F(PlatformRequestsTest, AScenarioScriptsKindsOfRequestsAndAMalformedOneScriptsNothing) {
  std::string error;
  ASSERT_TRUE(orv::testing::LoadOnlineScenario(R"(
[[request]]
kind = "session.create"
outcome = "success"
result = 9
reply = [5, 6]

[[request]]
kind = "stats.read"
outcome = "error"
code = 1627
extended = 4
ticks = 2

[[request]]
kind = "friends.read"
outcome = "never"
)",
                                               &error))
      << error;
  struct Case {
    const char* kind;
    u32 ticks;
    u32 status;
    u32 extended;
    u8 firstOutByte;
  };
  // The ticks match the script: stats.read needs two, and friends.read is still pending after
  // five. The last kind has no script and gets the usual refusal.
  for (const Case& c : {Case{"session.create", 1, 0, 0, 5}, Case{"stats.read", 2, 1627, 4, 0xEE},
                        Case{"friends.read", 5, kOnlineRequestPending, 0, 0xEE},
                        Case{"other.kind", 1, kOnlineServiceUnavailable, 0, 0xEE}}) {
    SCOPED_TRACE(c.kind);
    tol::memory::Fill(out_, 0xEE, 16);
    ASSERT_EQ(PlatformStartOnlineRequest(c.kind, block_, out_, 8, size_), kOnlineRequestPending);
    for (u32 i = 0; i < c.ticks; ++i) {
      PlatformAdvanceRequests();
    }
    EXPECT_EQ(Load<u32>(block_), c.status);
    EXPECT_EQ(Load<u8>(out_), c.firstOutByte);
    // A running request answers kOnlineRequestIncomplete instead of an extended error, so
    // friends.read is left out.
    if (c.status != kOnlineRequestPending) {
      EXPECT_EQ(PlatformGetAsyncExtendedError(block_), c.extended);
    }
    PlatformCancelOverlapped(block_);
  }

  PlatformClearRequestScripts();
  for (const char* bad :
       {"[[request]]\noutcome = \"maybe\"\n", "[[request]]\ncode = -1\n", "[[request]]\nreply = [300]\n",
        "[[request]]\nkind = 7\n", "[[request]]\noutcome = 2\n", "[[request]\n"}) {
    SCOPED_TRACE(bad);
    // A valid entry comes before each bad one. Had it been taken before the error was found, the
    // request of kind a would stay pending; the refusal below proves that loading is all or
    // nothing.
    const std::string text = std::string("[[request]]\nkind = \"a\"\noutcome = \"never\"\n") + bad;
    EXPECT_FALSE(orv::testing::LoadOnlineScenario(text, &error));
    EXPECT_FALSE(error.empty());
    ASSERT_EQ(PlatformStartOnlineRequest("a", block_), kOnlineRequestPending);
    PlatformAdvanceRequests();
    EXPECT_EQ(Load<u32>(block_), kOnlineServiceUnavailable) << "nothing was scripted";
  }
}

TEST_F(PlatformRequestsTest, StartingARunningBlockAgainDropsTheEarlierRequest) {
  // Due on the first tick with status 5, while its replacement is due on the second, so a leftover
  // of the first would show as a 5 after one tick.
  ASSERT_EQ(Start(RequestOutcome::Error(5)), kOnlineRequestPending);
  RequestOutcome later = RequestOutcome::Success(7);
  later.ticks = 2;
  ASSERT_EQ(Start(later), kOnlineRequestPending);
  // One and not two: the second start on a block takes the place of the first.
  EXPECT_EQ(PlatformRunningRequestCount(), 1u);
  PlatformAdvanceRequests();
  EXPECT_EQ(Load<u32>(block_), kOnlineRequestPending) << "the first request's end is not written";
  PlatformAdvanceRequests();
  EXPECT_EQ(Load<u32>(block_), 0u);
  EXPECT_EQ(Load<u32>(block_ + rb::kResult), 7u);
}

}  // namespace
