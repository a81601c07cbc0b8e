// The online services' small records on guest memory, the kit's address
// query and socket layer, and a guest thread for the copy worker.

#include "port/game/net/services/online_records.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "kit/system/net_socket.h"
#include "platform/files/platform_files.h"
#include "platform/online/online_sockets.h"
#include "platform/online/platform_online_layers.h"
#include "platform/os/platform_sync.h"
#include "platform/os/platform_threads.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using tol::system::ScopedCallLog;
using Names = std::vector<std::string>;

// Gives the tests a private guest image to reserve records in. The records are reached by guest
// address through their static functions, so the helpers hand back addresses rather than pointers.
class OnlineRecordsTest : public orv::testing::GuestTest {
 protected:
  // Reserves the larger of size and the list's length, but stores just the listed bytes; a tail up
  // to size is not written here.
  u32 Bytes(std::initializer_list<u8> bytes, u32 size = 0) {
    const u32 at = image_.Reserve(std::max<u32>(size, static_cast<u32>(bytes.size())), 8);
    u32 i = 0;
    for (u8 b : bytes) {
      Store<u8>(at + i++, b);
    }
    return at;
  }
  // Fills the address with consecutive values, so a byte's value tells its offset: Address(0x10)
  // holds 0x10 + 35 = 0x33 in its last byte.
  u32 Address(u8 first) {
    const u32 at = image_.Reserve(NetAddressCell::kAddressSize, 8);
    for (u32 i = 0; i < NetAddressCell::kAddressSize; ++i) {
      Store<u8>(at + i, static_cast<u8>(first + i));
    }
    return at;
  }
  u32 Cell() { return image_.Reserve(sizeof(NetAddressCell), 8); }
  orv::testing::ImageBuilder image_;
};

TEST_F(OnlineRecordsTest, TheRefusedUserIdTestLooksAtBits48To51And54To55) {
  struct Case {
    u64 top16;
    bool refused;
  };
  // The true cases have 9 in the low four bits together with bit 54 or 55. 0x0009 and 0x0019 lack
  // the upper pair and 0x0040 lacks the 9, so neither half is enough alone.
  for (const Case& c : {Case{0x0009, false}, Case{0x0049, true}, Case{0x0089, true}, Case{0x00C9, true},
                        Case{0x0040, false}, Case{0x0019, false}}) {
    EXPECT_EQ(IsRefusedUserId((c.top16 << 48) | 0x1234), c.refused) << std::hex << c.top16;
  }
}

TEST_F(OnlineRecordsTest, NetworkingStartsWithTheThirteenByteBlockAndStopsInOrder) {
  ScopedCallLog log;
  StartOnlineNetworking();
  StopOnlineNetworking();
  // The names are compared as an ordered list, so the sockets must start after the network layer
  // and stop before it.
  EXPECT_EQ(log.Only({"OnlineNetStartup", "OnlineSocketsStartup", "OnlineSocketsShutdown", "OnlineNetCleanup"}),
            (Names{"OnlineNetStartup", "OnlineSocketsStartup", "OnlineSocketsShutdown", "OnlineNetCleanup"}));
}

TEST_F(OnlineRecordsTest, AnAddressCellCopiesAssignsAndComparesOnlyWhenValid) {
  const u32 a = Cell();
  const u32 b = Cell();
  const u32 address = Address(0x10);
  // Seeds unrelated bits so that Set has something to preserve: 0x05 with bit 7 added is 0x85.
  NetAddressCell::At(a).flags = 0x05;
  NetAddressCell::Set(a, address);
  EXPECT_EQ(NetAddressCell::At(a).flags, 0x85) << "the other flag bits stay";
  EXPECT_EQ(Load<u8>(NetAddressCell::Address(a) + 35), 0x10 + 35);

  // The target gets low bits of its own. Assign brings over the address and bit 7, so 0x03 becomes
  // 0x83 and not a copy of the source's 0x85.
  NetAddressCell::At(b).flags = 0x03;
  NetAddressCell::Assign(b, a);
  EXPECT_EQ(NetAddressCell::At(b).flags, 0x83);
  EXPECT_EQ(NetAddressCell::Equals(b, a), 1u);
  // Takes away bit 7 and leaves the address bytes, which is why b still equals a below while a no
  // longer equals b.
  NetAddressCell::Invalidate(a);
  EXPECT_EQ(NetAddressCell::At(a).flags, 0x05);
  EXPECT_EQ(NetAddressCell::Equals(a, b), 0u) << "an invalid cell equals nothing, even the same bytes";
  EXPECT_EQ(NetAddressCell::Equals(b, a), 1u) << "the other's flag is not looked at";
  NetAddressCell::Assign(b, a);
  EXPECT_EQ(NetAddressCell::IsValid(b), 0u) << "validity comes along";

  // The address lies at bytes 8 to 43 of the 60-byte description. Marking both ends catches a
  // wrong offset as well as a wrong length.
  const u32 info = image_.Reserve(60, 8);
  tol::memory::Fill(info, 0, 60);
  Store<u8>(info + 8, 0xAB);
  Store<u8>(info + 43, 0xCD);
  NetAddressCell::SetFromSessionInfo(a, info);
  EXPECT_EQ(NetAddressCell::IsValid(a), 1u);
  EXPECT_EQ(Load<u8>(NetAddressCell::Address(a)), 0xAB);
  EXPECT_EQ(Load<u8>(NetAddressCell::Address(a) + 35), 0xCD);
}

TEST_F(OnlineRecordsTest, FetchingTheOwnAddressRetriesAndGivesUpAfterAThousandQueries) {
  const u32 cell = Cell();
  // Three queries answer pending and the fourth succeeds, well within the attempt limit.
  tol::kernel::SetTitleAddressPendingQueries(3);
  NetAddressCell::FetchOwn(cell);
  EXPECT_EQ(NetAddressCell::IsValid(cell), 1u) << "known at the fourth query";

  // As many pending answers as there are attempts use up the whole limit. The cell is still valid
  // from the fetch above, so this also shows that a failed fetch takes validity away.
  tol::kernel::SetTitleAddressPendingQueries(NetAddressCell::kFetchAttempts);
  NetAddressCell::FetchOwn(cell);
  EXPECT_EQ(NetAddressCell::IsValid(cell), 0u) << "never known: the cell is left invalid";
  // The pending count is held outside the fixture, so it is put back for whatever runs next.
  tol::kernel::SetTitleAddressPendingQueries(0);
}

TEST_F(OnlineRecordsTest, AnAddressAndASessionDescriptionTravelThroughBitStreams) {
  // Each byte holds its own offset, so a value read back tells where in the stream it came from.
  const u32 data = image_.Reserve(128, 8);
  for (u32 i = 0; i < 128; ++i) {
    Store<u8>(data + i, static_cast<u8>(i));
  }
  const u32 reader = image_.Reserve(sizeof(BitReader), 8);
  BitReader::Init(reader, data, 128, true);
  const u32 info = image_.Reserve(60, 8);
  ReadSessionInfo(reader, info);
  // The description is 60 bytes, and 60 * 8 = 480 bits; its last byte is therefore 59.
  EXPECT_EQ(BitReader::At(reader).position, 480u);
  EXPECT_EQ(Load<u8>(info + 59), 59);
  const u32 cell = Cell();
  // Reading goes on where the description ended, so the address starts with byte 60 and takes 36 *
  // 8 = 288 bits more.
  NetAddressCell::Read(cell, reader);
  EXPECT_EQ(BitReader::At(reader).position, 480u + 288u);
  EXPECT_EQ(NetAddressCell::IsValid(cell), 1u);
  EXPECT_EQ(Load<u8>(NetAddressCell::Address(cell)), 60);

  struct Case {
    u32 room;
    u32 bitsWritten;
  };
  // A room of 40 bytes fits the whole address. A room of 10 cuts it to 80 bits: the write is
  // shortened, not refused.
  for (const Case& c : {Case{40, 288}, Case{10, 80}}) {
    const u32 out = image_.Reserve(40, 8);
    tol::memory::Fill(out, 0, 40);
    const u32 writer = image_.Reserve(sizeof(BitWriter), 8);
    BitWriter::Construct(writer, out, c.room);
    NetAddressCell::Write(cell, writer);
    EXPECT_EQ(BitWriter::At(writer).position, c.bitsWritten) << "room " << c.room;
    // The last byte written is 60 + 35 = 95 for the full address and 60 + 9 = 69 for the shortened
    // one.
    EXPECT_EQ(Load<u8>(out + c.bitsWritten / 8 - 1), 60 + c.bitsWritten / 8 - 1);
    if (c.room < 36) {
      EXPECT_EQ(Load<u8>(out + c.room), 0) << "nothing past the writer's room";
    }
  }
}

TEST_F(OnlineRecordsTest, ASetOnceValueKeepsTheFirstAndMarksASecond) {
  const u32 cell = image_.Reserve(sizeof(SetOnceValue), 8);
  tol::memory::Fill(cell, 0, sizeof(SetOnceValue));
  const u32 first = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
  const u32 second = Bytes({9, 9, 9, 9, 9, 9, 9, 9});
  SetOnceValue::Set(cell, first);
  EXPECT_EQ(SetOnceValue::At(cell).flags, SetOnceValue::kSet);
  // A second set keeps the stored bytes and adds the conflict bit. The repeat after it must leave
  // the flags exactly as they are.
  SetOnceValue::Set(cell, second);
  EXPECT_EQ(SetOnceValue::HasConflict(cell), 1u);
  SetOnceValue::Set(cell, second);
  EXPECT_EQ(SetOnceValue::At(cell).flags, SetOnceValue::kSet | SetOnceValue::kConflict);
  EXPECT_EQ(Load<u8>(cell + 7), 8) << "the first value stays";

  SetOnceValue::Reset(cell);
  EXPECT_EQ(SetOnceValue::At(cell).flags, 0);
  EXPECT_EQ(Load<u64>(cell), 0u);
  // Conflict without kSet does not arise from the calls above, so it is stored by hand to show
  // that this bit blocks Set too.
  SetOnceValue::At(cell).flags = SetOnceValue::kConflict;
  SetOnceValue::Set(cell, first);
  EXPECT_EQ(Load<u64>(cell), 0u) << "a conflict alone also refuses the value";
}

TEST_F(OnlineRecordsTest, ASocketRecordClosesButOnlyTheResetForgetsTheHandle) {
  tol::kernel::UseMemoryNetwork();
  const u32 record = image_.Reserve(sizeof(SocketRecord), 8);
  SocketRecord::Configure(record, 1);
  EXPECT_EQ(SocketRecord::At(record).port, 1000);
  EXPECT_EQ(SocketRecord::IsActive(record), 1u);
  SocketRecord::Init(record);
  EXPECT_EQ(SocketRecord::IsActive(record), 0u);
  EXPECT_EQ(SocketRecord::At(record).socket, SocketRecord::kNoSocket);

  const u32 socket = OnlineSocket(2, 2, 254);
  ASSERT_NE(socket, SocketRecord::kNoSocket);
  // The handle is stored by hand so that Close has a live socket to act on. The failing direct
  // close afterwards proves that Close reached it.
  SocketRecord::At(record).socket = socket;
  SocketRecord::Close(record);
  EXPECT_EQ(SocketRecord::At(record).socket, socket) << "the field keeps the closed handle";
  EXPECT_NE(OnlineCloseSocket(socket), 0) << "already closed";
  // Makes the record active again, so that the reset has both an active state and a handle to
  // clear.
  SocketRecord::Configure(record, 1);
  SocketRecord::CloseAndReset(record);
  EXPECT_EQ(SocketRecord::At(record).socket, SocketRecord::kNoSocket);
  EXPECT_EQ(SocketRecord::IsActive(record), 0u);
}

TEST_F(OnlineRecordsTest, AHandleRecordClosesItsHandleAndReportsItsState) {
  const u32 record = image_.Reserve(sizeof(HandleRecord), 8);
  const u32 listener = PlatformCreateNotificationListener(1);
  HandleRecord::At(record).handle = listener;
  HandleRecord::At(record).code = -3;
  EXPECT_EQ(HandleRecord::GetCode(record), -3);
  struct Case {
    u8 state;
    u32 isState2;
    u32 active;
  };
  // The state byte counts as signed and is active above zero: 1 to 127 are active, while 128 and
  // 255 read as -128 and -1 and are not.
  for (const Case& c :
       {Case{0, 0, 0}, Case{1, 0, 1}, Case{2, 1, 1}, Case{127, 0, 1}, Case{128, 0, 0}, Case{255, 0, 0}}) {
    HandleRecord::At(record).state = c.state;
    EXPECT_EQ(HandleRecord::IsState2(record), c.isState2) << int{c.state};
    EXPECT_EQ(HandleRecord::IsActive(record), c.active) << int{c.state};
  }
  // The loop leaves state at 255, so the zero expected below must come from this call.
  HandleRecord::CloseAndReset(record);
  EXPECT_EQ(PlatformFindNotificationListener(listener), nullptr) << "closed";
  EXPECT_EQ(HandleRecord::At(record).handle, 0u);
  EXPECT_EQ(HandleRecord::At(record).state, 0);
}

TEST_F(OnlineRecordsTest, AUserListRequestCancelsARunningRequestAndKeepsItsFlags) {
  const u32 record = image_.Reserve(sizeof(UserListRequest), 8);
  // Starting from all ones shows which bits Init clears: the flags go from 0xFF to 0x1F, so the
  // low five bits survive.
  tol::memory::Fill(record, 0xFF, sizeof(UserListRequest));
  UserListRequest::Init(record);
  UserListRequest& r = UserListRequest::At(record);
  EXPECT_EQ(r.request.internal_low, 0u);
  EXPECT_EQ(r.players.count, 0);
  EXPECT_EQ(r.players.entries[3].slotWord, 0u);
  EXPECT_EQ(r.flags, 0x1F) << "bits 7 to 5 cleared";

  // An outcome that never arrives keeps the request running, which gives Cancel something to
  // cancel.
  ASSERT_EQ(PlatformStartRequest(RequestStart{"users.query", record, 0, 0, 0, RequestOutcome::Never()}),
            kOnlineRequestPending);
  r.flags = UserListRequest::kRunning | 0x01;
  UserListRequest::Cancel(record);
  EXPECT_EQ(r.request.internal_low, 0u) << "the block cleared after the cancel";
  EXPECT_EQ(r.flags, UserListRequest::kRunning | 0x01);
  EXPECT_EQ(PlatformRunningRequestCount(), 0u);
  // One more step of the request layer shows that the cancelled request no longer writes into its
  // block.
  PlatformAdvanceRequests();
  EXPECT_EQ(r.request.internal_low, 0u);

  ScopedCallLog log;
  // kRunning is what makes Cancel call the platform; with kResult alone it must not.
  r.flags = UserListRequest::kResult;
  UserListRequest::Cancel(record);
  EXPECT_TRUE(log.Only({"PlatformCancelOverlapped"}).empty()) << "no request runs";
  UserListRequest::ClearFlags(record);
  EXPECT_EQ(r.flags, 0);
}

TEST_F(OnlineRecordsTest, TheCopyWorkerCopiesBoundedJobsOnItsThreadUntilToldToQuit) {
  const u32 worker = image_.Reserve(sizeof(CopyWorker), 8);
  const u32 job = image_.Reserve(sizeof(CopyJob), 8);
  const u32 source = Bytes({1, 2, 3, 4, 5, 6});
  const u32 destination = image_.Reserve(8, 8);
  CopyWorker& w = CopyWorker::At(worker);
  w.job = job;
  w.flags = 0;
  w.startEvent = PlatformCreateEvent(0, 0, 0, 0);
  w.doneEvent = PlatformCreateEvent(0, 0, 0, 0);
  u32 answer = 0xFFFFFFFF;
  // The job, flags and events are set before the thread exists, because Run uses them from the
  // start. The lambda writes the local answer by reference, so the join below has to come before
  // it is read.
  const u32 thread = PlatformCreateThread(
      0, [&] { answer = CopyWorker::Run(worker); }, 0);
  ASSERT_NE(thread, 0u);

  struct Case {
    u32 count;
    u32 destinationSize;
    std::array<u8, 6> expected;
  };
  // The expected bytes past destinationSize stay 0xEE, which shows that neither the copy nor the
  // clearing runs beyond it. Six bytes into four copies nothing and zeroes the four.
  const Case cases[] = {
      {0, 4, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},  // nothing to copy
      {4, 4, {1, 2, 3, 4, 0xEE, 0xEE}},
      {6, 4, {0, 0, 0, 0, 0xEE, 0xEE}},  // too long: the destination is cleared
  };
  for (const Case& c : cases) {
    tol::memory::Fill(destination, 0xEE, 8);
    CopyJob& j = *Translate<CopyJob>(job);
    j = {source, c.count, destination, c.destinationSize};
    // Job and flags are complete before the start event wakes the worker, and nothing is read back
    // until the done event. The two events thus keep both threads from using the record at once.
    w.flags = 0;
    PlatformSetEvent(w.startEvent);
    ASSERT_EQ(PlatformWaitForSingleObject(w.doneEvent, kPlatformWaitForever), kPlatformWaitObject0);
    EXPECT_EQ(w.flags, CopyWorker::kDone) << "count " << c.count;
    for (u32 i = 0; i < 6; ++i) {
      EXPECT_EQ(Load<u8>(destination + i), c.expected[i]) << "count " << c.count << " byte " << i;
    }
  }
  // The quit flag goes in before the event, so the woken worker sees it instead of taking another
  // job. The join precedes closing the events because the worker waits on them.
  w.flags = CopyWorker::kQuit;
  PlatformSetEvent(w.startEvent);
  PlatformJoinThread(thread);
  EXPECT_EQ(answer, 0u);
  PlatformCloseHandle(w.startEvent);
  PlatformCloseHandle(w.doneEvent);
}

}  // namespace
