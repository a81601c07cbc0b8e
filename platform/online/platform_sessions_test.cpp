/*
 * These tests drive the session service the way a game task does: they place arguments in guest
 * memory, start a request, advance it one tick, then compare the guest cells and the service's own
 * views with what was asked. Work is done only as a request ends, so the checks on sessions come
 * after the tick. A test that needs success scripts it before its first start, since unscripted
 * requests end refused. Handles, nonce and information written by one create feed the later calls.
 */
#include "platform/online/platform_sessions.h"

#include <gtest/gtest.h>

#include "kit/core/guest_memory.h"
#include "kit/system/net_socket.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_requests.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::u32;
using tol::u64;
using tol::u8;
using tol::memory::Load;
using tol::memory::Store;

// The tests share one request block and one set of cells, so a request must have ended before the
// next one starts, and a value needed later must be loaded before another call overwrites its
// cell.
class PlatformSessionsTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    block_ = image_.Reserve(request_block::kSize, 8);
    nonce_ = image_.Reserve(8, 8);
    info_ = image_.Reserve(kSessionInfoBytes, 8);
    handle_ = image_.Reserve(4, 4);
    // Holds either u32 user indices or u64 player ids, hence the alignment of 8; 64 bytes give
    // room for eight ids.
    list_ = image_.Reserve(64, 8);
    kinds_ = image_.Reserve(64, 8);
  }
  // Starts, ticks once and answers the request's final status.
  u32 Run(u32 started) {
    // An answer other than pending is already final, so it is returned without a tick. For the
    // rest the tests count on a single tick being enough.
    if (started != kOnlineRequestPending) return started;
    PlatformAdvanceRequests();
    return PlatformGetAsyncRequestResult(block_, 0, 0);
  }
  // The default 0x3F has bit 0 set, so this hosts. It asks for 4 public and 2 private slots for
  // user 0.
  u32 Host(u32 flags = 0x3F) { return Run(OnlineSessionCreate(flags, 0, 4, 2, nonce_, info_, block_, handle_)); }

  orv::testing::ImageBuilder image_;
  u32 block_ = 0, nonce_ = 0, info_ = 0, handle_ = 0, list_ = 0, kinds_ = 0;
};

TEST_F(PlatformSessionsTest, OfflineEveryStartEndsRefused) {
  EXPECT_EQ(Host(), kOnlineServiceUnavailable);
  EXPECT_TRUE(PlatformSessions().empty()) << "a refused create makes no session";
}

TEST_F(PlatformSessionsTest, AHostedSessionIsSharedByTheHandleOfAJoiningCreate) {
  PlatformScriptRequests("", RequestOutcome::Success());
  ASSERT_EQ(Host(), 0u);
  // The joining create below writes its handle to the same cell, so the host's is taken out first.
  const u32 host = Load<u32>(handle_);
  EXPECT_NE(Load<u64>(nonce_), 0u);
  const auto own = tol::kernel::OwnTitleAddress();
  EXPECT_EQ(std::memcmp(tol::memory::Translate<u8>(info_ + kSessionHostAddressOffset), own.data(), own.size()), 0)
      << "the host's own address is in the information";
  // The joining machine creates with the host's information.
  const u32 info2 = image_.Reserve(kSessionInfoBytes, 8);
  // The joining create gets its own copy, so the host's information stays as the first create
  // wrote it.
  std::memcpy(tol::memory::Translate<u8>(info2), tol::memory::Translate<u8>(info_), kSessionInfoBytes);
  // 0x3E is 0x3F with bit 0 clear: the same create, but joining the session named by info2 for
  // user 1.
  ASSERT_EQ(Run(OnlineSessionCreate(0x3E, 1, 4, 2, nonce_, info2, block_, handle_)), 0u);
  const u32 joiner = Load<u32>(handle_);
  Store<u32>(list_, 0);
  Store<u32>(kinds_, 1);
  ASSERT_EQ(Run(OnlineSessionJoin(host, 1, list_, kinds_, block_)), 0u);
  // The list now carries a 64-bit id where it carried a user index; reusing it is possible because
  // the first join has already ended.
  Store<u64>(list_, 0x0009000000000042ull);
  Store<u32>(kinds_, 0);
  ASSERT_EQ(Run(OnlineSessionJoinById(joiner, 1, list_, kinds_, block_)), 0u);
  // The new flags and the 3 and 1 slots go to the host's handle alone; the joiner keeps its own
  // set.
  ASSERT_EQ(Run(OnlineSessionModify(host, 0x33F, 3, 1, block_)), 0u);

  auto sessions = PlatformSessions();
  ASSERT_EQ(sessions.size(), 1u);
  ASSERT_EQ(sessions[0].handles.size(), 2u);
  // Handles are listed oldest first, so index 0 is the host's and index 1 the joiner's.
  const auto& h = sessions[0].handles[0];
  EXPECT_TRUE(h.host);
  EXPECT_EQ(h.flags, 0x33Fu);
  EXPECT_EQ(h.publicSlots, 3u);
  ASSERT_EQ(h.members.size(), 1u);
  EXPECT_EQ(h.members[0].userIndex, 0u);
  EXPECT_TRUE(h.members[0].privateSlot);
  const auto& j = sessions[0].handles[1];
  ASSERT_EQ(j.members.size(), 1u);
  EXPECT_EQ(j.members[0], (PlatformSessionMember{PlatformSessionMember::kById, 0x0009000000000042ull, false}));

  Store<u64>(list_, 0x0009000000000042ull);
  ASSERT_EQ(Run(OnlineSessionLeave(joiner, 1, list_, block_)), 0u);
  EXPECT_TRUE(PlatformSessions()[0].handles[1].members.empty());

  // Deleting one handle keeps the session; closing the other, never
  // deleted, deletes it.
  ASSERT_EQ(Run(OnlineSessionDelete(joiner, block_)), 0u);
  EXPECT_EQ(PlatformSessions()[0].handles.size(), 1u);
  PlatformCloseHandle(host);
  EXPECT_TRUE(PlatformSessions().empty());
}

TEST_F(PlatformSessionsTest, ASessionHostedAsAgreedTakesThatIdAndKeyAndSealsWithThem) {
  PlatformScriptRequests("", RequestOutcome::Success());
  const PlatformSessionId id = {'A', 'G', 'R', 'E', 'E', 'D', '!', '1'};
  std::array<u8, kSessionKeyBytes> key{};
  // The bytes run from 0xC0 to 0xCF, all different, so a shifted or shortened copy of the key
  // would fail the comparison.
  for (u32 i = 0; i < key.size(); ++i) key[i] = static_cast<u8>(0xC0 + i);
  // This has to come before the create, because it applies to sessions hosted from then on.
  PlatformHostSessionsAs(id, key);
  ASSERT_EQ(Host(), 0u);
  EXPECT_EQ(std::memcmp(tol::memory::Translate<u8>(info_), id.data(), id.size()), 0);
  // The key fills the last 16 of the 60 bytes, from offset 44.
  EXPECT_EQ(std::memcmp(tol::memory::Translate<u8>(info_ + kSessionKeyOffset), key.data(), key.size()), 0);
  ASSERT_EQ(PlatformSessions().size(), 1u);
  EXPECT_EQ(PlatformSessions()[0].id, id);
  // The key is registered under the id: an address converts under it.
  const u32 address = image_.Reserve(4, 4);
  EXPECT_EQ(tol::kernel::NetDll_XNetXnAddrToInAddr(1, info_ + kSessionHostAddressOffset, info_, address), 0);
  // A joining create is not changed by it: it takes the information's id.
  const u32 info2 = image_.Reserve(kSessionInfoBytes, 8);
  std::memcpy(tol::memory::Translate<u8>(info2), tol::memory::Translate<u8>(info_), kSessionInfoBytes);
  ASSERT_EQ(Run(OnlineSessionCreate(0x3E, 1, 4, 2, nonce_, info2, block_, handle_)), 0u);
  // The count stays at one because the id in info2 matched the hosted session, which gained a
  // second handle.
  ASSERT_EQ(PlatformSessions().size(), 1u);
  EXPECT_EQ(PlatformSessions()[0].handles.size(), 2u);
}

TEST_F(PlatformSessionsTest, ArgumentsTheServiceDoesNotTakeFailAtOnce) {
  PlatformScriptRequests("", RequestOutcome::Success());
  struct Case {
    const char* name;
    u32 flags, user, pub, priv;
  };
  // Each row breaks one rule: 0x1001 sets bit 12, outside the mask 0x0FFF; 0 + 0 slots is none; 30
  // + 3 is 33, one over the limit of 32; and user 4 lies past the indices 0 to 3.
  const Case cases[] = {
      {"flags past bit 11", 0x1001, 0, 4, 0},
      {"no slots", 0x3F, 0, 0, 0},
      {"more slots than a session has", 0x3F, 0, 30, 3},
      {"a fifth user", 0x3F, 4, 4, 0},
  };
  for (const Case& c : cases) {
    // The start is called without Run, which shows that the refusal needs no tick even though
    // success is scripted.
    EXPECT_EQ(OnlineSessionCreate(c.flags, c.user, c.pub, c.priv, nonce_, info_, block_, handle_), kOnlineBadArguments)
        << c.name;
    EXPECT_EQ(Load<u32>(block_), kOnlineBadArguments) << c.name << ": the block shows the failure";
  }
  EXPECT_EQ(OnlineSessionModify(0x1234, 0x3E, 4, 0, block_), kOnlineBadArguments) << "no such handle";
}

TEST_F(PlatformSessionsTest, ListenerRegistrationAndMigration) {
  PlatformScriptRequests("", RequestOutcome::Success());
  ASSERT_EQ(Host(), 0u);
  const u32 host = Load<u32>(handle_);
  // 40 bytes, so that the oversized call with 37 still points at reserved memory and is refused
  // for its size alone.
  const u32 data = image_.Reserve(40, 8);
  EXPECT_EQ(OnlineQosListen(info_, data, 37, 16384, 13), kOnlineBadArguments) << "more than 36 bytes";
  EXPECT_TRUE(PlatformQosListens().empty());
  Store<u8>(data, 0xAB);
  EXPECT_EQ(OnlineQosListen(info_, data, 36, 16384, 13), 0u);
  // A listener without data is accepted and replaces the one before it, which is why the flags
  // read back are 2 and not 13.
  EXPECT_EQ(OnlineQosListen(info_, 0, 0, 16384, 2), 0u);
  ASSERT_EQ(PlatformQosListens().size(), 1u) << "one listener per machine and session";
  EXPECT_EQ(PlatformQosListens()[0].flags, 2u);

  const u32 results = image_.Reserve(kSessionRegistrationBytes, 8);
  const u32 size = image_.Reserve(4, 4);
  // 100 is below the 3592 bytes needed; the call fails, and the size cell tells the caller what to
  // bring to the second try.
  EXPECT_EQ(Run(OnlineSessionRegister(host, nonce_, 100, size, results, block_)), kOnlineBufferTooSmall);
  EXPECT_EQ(Load<u32>(size), kSessionRegistrationBytes);
  EXPECT_EQ(Run(OnlineSessionRegister(host, nonce_, kSessionRegistrationBytes, size, results, block_)), 0u);

  // A machine told of another host follows it; one that migrates with the
  // host it knew takes over.
  const u32 follow = image_.Reserve(kSessionInfoBytes, 8);
  std::memcpy(tol::memory::Translate<u8>(follow), tol::memory::Translate<u8>(info_), kSessionInfoBytes);
  // Zeroing only the host address leaves id and key intact, so the information still names this
  // session but with another host.
  std::memset(tol::memory::Translate<u8>(follow + kSessionHostAddressOffset), 0, kSessionHostAddressBytes);
  ASSERT_EQ(Run(OnlineSessionMigrateHost(host, kSessionNoLocalHost, follow, block_)), 0u);
  EXPECT_EQ(PlatformSessions()[0].migrations, 0u);
  // After the first call the handle knows the host that `follow` names, so the same call now
  // counts as a takeover and migrations goes from 0 to 1.
  ASSERT_EQ(Run(OnlineSessionMigrateHost(host, kSessionNoLocalHost, follow, block_)), 0u);
  EXPECT_EQ(PlatformSessions()[0].migrations, 1u);
  EXPECT_EQ(std::memcmp(tol::memory::Translate<u8>(follow), tol::memory::Translate<u8>(info_), kSessionInfoBytes), 0)
      << "the new host's information names this machine";
}

}  // namespace
