// The online services as this machine has them: none reached. Every
// request that would need the service ends refused (1245), leaves what it
// would have filled as it was and reports nothing done.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "kit/core/guest_memory.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_qos.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "platform/online/platform_stats.h"
#include "platform/online/platform_storage.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::u32;
using tol::memory::Load;
using tol::memory::Store;
namespace k = tol::kernel;

// Signs in one user, on pad 0 and only locally, which is the state in which requests for an online
// service are to be refused.
class PlatformOfflineTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    k::ClearLocalUsers();
    // The local profile of pad 0, as the program signs it in.
    k::SetLocalUser(0, k::SigninState::kSignedInLocally, 0x0009000000000001ull, "Player");
  }
  void TearDown() override {
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  orv::testing::ImageBuilder image_;
};

// Runs each kind of request through the same steps: mark the memory, start, advance, then check
// the status and the marks.
TEST_F(PlatformOfflineTest, RequestsThatNeedTheServiceEndRefusedAndFillNothing) {
  const u32 request = image_.Reserve(28, 8);
  const u32 buffer = image_.Reserve(64, 8);
  const u32 result = image_.Reserve(kStorageResultBytes, 8);
  const u32 path = image_.Reserve(64, 8);
  const u32 ids = image_.Reserve(8, 8);
  const u32 records = image_.Reserve(24, 8);
  const u32 nonce = image_.Reserve(8, 8);
  const u32 info = image_.Reserve(kSessionInfoBytes, 8);
  const u32 handle = image_.Reserve(4, 4);
  // `start` is called inside the loop, after the memory has been marked, so the inputs a case
  // writes itself (the path, the ids) are in place when its request begins.
  struct Case {
    const char* what;
    std::function<u32()> start;
    u32 filled;  // a guest word the request would fill on success
  };
  const Case cases[] = {
      {"a storage download",
       [&] {
         const std::string text = PlatformStoragePath(0x0009000000000001ull, kStorageFacilityPerUserTitle, "a");
         tol::memory::Write(path, text.c_str(), static_cast<u32>(text.size()) + 1);
         return OnlineDownloadStorage(0, path, 64, buffer, kStorageResultBytes, result, request);
       },
       result},
      {"a hosted session's creation",
       [&] { return OnlineSessionCreate(kSessionCreateHost, 0, 4, 0, nonce, info, request, handle); }, info},
      {"a statistics write", [&] { return PlatformWriteStatistics(0, records, 1, request); }, records},
      {"a leaderboard row read",
       [&] {
         Store<tol::u64>(ids, 0x0009000000000001ull);
         return PlatformReadStatisticsRows(0, 1, 1, ids, buffer, request);
       },
       buffer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The request block is zeroed so that a status found later comes from this case and not from
    // the one before. The other areas get 0xEE, so even a write of zeros would show.
    tol::memory::Fill(request, 0, 28);
    tol::memory::Fill(buffer, 0xEE, 64);
    tol::memory::Fill(result, 0xEE, kStorageResultBytes);
    tol::memory::Fill(records, 0xEE, 24);
    tol::memory::Fill(nonce, 0xEE, 8);
    tol::memory::Fill(info, 0xEE, kSessionInfoBytes);
    // Read after the marking and before the start, so the comparison below covers just this case's
    // request.
    const u32 before = Load<u32>(c.filled);
    const u32 answer = c.start();
    // Several rounds, so a request that needs more than one step to end still gets there before
    // the checks.
    for (int i = 0; i < 3; ++i) PlatformAdvanceRequests();
    // A request may be refused at once or accepted as pending and refused later. Both are allowed,
    // but the status word must hold the refusal in either case.
    EXPECT_TRUE(answer == kOnlineServiceUnavailable || answer == kOnlineRequestPending) << answer;
    EXPECT_EQ(Load<u32>(request), kOnlineServiceUnavailable) << "the request ends refused";
    EXPECT_EQ(Load<u32>(c.filled), before) << "nothing filled";
    // Checked for each case, though only the session's creation is given the nonce.
    EXPECT_EQ(Load<tol::u64>(nonce), 0xEEEEEEEEEEEEEEEEull) << "no session's nonce";
  }
  // The statistics case has run by now, so an empty list shows that its refused write was not
  // recorded.
  EXPECT_TRUE(PlatformStatisticsWrites().empty()) << "no write is kept as done";
}

// A probe of a host that does not listen reaches nobody: it ends refused,
// with no data and no round trip, never as a measurement.
TEST_F(PlatformOfflineTest, AProbeOfAHostThatDoesNotListenMeasuresNothing) {
  const u32 address = image_.Reserve(kSessionHostAddressBytes, 8);
  const u32 id = image_.Reserve(kSessionIdBytes, 8);
  const u32 key = image_.Reserve(16, 8);
  const u32 arrays = image_.Reserve(12, 8);
  const u32 handle = image_.Reserve(4, 4);
  tol::memory::Fill(address, 0x5A, kSessionHostAddressBytes);
  tol::memory::Fill(id, 0x33, kSessionIdBytes);
  // The lookup takes arrays of pointers, one for each kind of input. With a single host each array
  // is one word, so the three lie side by side at +0, +4 and +8.
  Store<u32>(arrays, address);
  Store<u32>(arrays + 4, id);
  Store<u32>(arrays + 8, key);
  // Starting the probe succeeds even though the host will not answer; the failure shows only in
  // the result block the handle leads to.
  ASSERT_EQ(OnlineQosLookup(1, arrays, arrays + 4, arrays + 8, 0, 0, 0, 8, 1024, 0, 0, handle), 0u);
  const u32 probe = Load<u32>(handle);
  ASSERT_NE(probe, 0u);
  for (int i = 0; i < 3; ++i) PlatformAdvanceRequests();
  // Checked first, because the zeros below would prove nothing while the probe was still running.
  EXPECT_EQ(Load<u32>(probe + kQosResultPending), 0u) << "the probe has ended";
  EXPECT_EQ(Load<tol::u16>(probe + kQosResultRoundTrip), 0u) << "no round trip is measured";
  EXPECT_EQ(Load<tol::u16>(probe + kQosResultDataSize), 0u);
  // The data address is 0 as well, so nothing can be read as the host's reply.
  EXPECT_EQ(Load<u32>(probe + kQosResultData), 0u);
  // The result block is read above and released last, since its fields are not to be used after
  // the release.
  EXPECT_EQ(OnlineQosRelease(probe), 0u);
}

}  // namespace
