/*
 * Implements the operations on small guest records that the online services share, plus the start
 * and stop of the network layers. Callers pass guest addresses, and each operation translates its
 * record through At and works on it in place. Addresses and session descriptions come in through a
 * BitReader as a peek followed by a separate move. The socket and handle records split closing
 * from resetting, so a reset has to come after the close that needs the old handle.
 * CopyWorker::Run differs from the rest: it loops on its own thread and is driven by two events.
 */
#include "port/game/net/services/online_records.h"

#include <cstring>

#include "kit/core/guest_thread.h"
#include "kit/host/logging.h"
#include "platform/files/platform_files.h"
#include "platform/online/online_sockets.h"
#include "platform/online/platform_online_layers.h"
#include "platform/os/platform_sync.h"
#include "port/game/net/transport/bit_stream.h"

namespace {

constexpr u32 kSessionInfoSize = 60;
// The host address takes bytes 8 to 43 of the 60.
constexpr u32 kSessionInfoHostOffset = 8;

// The platform's start-up block, field by field in its order.
constexpr u8 kNetworkStartup[kNetworkStartupBlockSize] = {
    kNetworkStartupBlockSize,
    2,    // flags
    4,    // datagram sockets
    0,    // stream sockets
    64,   // receive buffer, KB
    64,   // send buffer, KB
    16,   // key registrations
    128,  // security associations
    9,    // quality-of-service data limit, in units of 4 bytes
    2,    // quality-of-service probe time-out, seconds
    3,    // probe retries
    16,   // simultaneous quality-of-service responses
    2,    // pair wait time, seconds
};

// The position counts bits, so callers multiply their byte counts by 8. Peeking does not advance
// the reader; without this step the next read would return the same bytes.
void MoveReader(u32 reader, u32 bits) {
  BitReader& r = BitReader::At(reader);
  r.position = r.position + bits;
}

}  // namespace

void StartOnlineNetworking() {
  // The platform reads the block from guest memory, so the host constant is first copied to the
  // guest stack; 16 bytes hold the 13.
  GuestStackFrame frame(16);
  tol::memory::Write(frame.address(), kNetworkStartup, kNetworkStartupBlockSize);
  OnlineNetStartup(frame.address());
  OnlineSocketsStartup();
}

void StopOnlineNetworking() {
  // Stops in the reverse order of the start, since the sockets sit on top of the network layer.
  OnlineSocketsShutdown();
  OnlineNetCleanup();
}

void ReadSessionInfo(u32 reader, u32 destination) {
  BitReader::PeekBytes(reader, destination, kSessionInfoSize);
  MoveReader(reader, kSessionInfoSize * 8);
}

void NetAddressCell::FetchOwn(u32 cell) {
  // The bit is set before the address is known and taken back only when all attempts fail, so the
  // early return leaves a valid cell.
  At(cell).flags |= kValid;
  // The attempts follow one another without a pause, so the limit bounds the number of queries,
  // not a length of time.
  for (u32 attempt = 0; attempt < kFetchAttempts; ++attempt) {
    if (OnlineGetTitleNetAddress(Address(cell)) != 0) {
      return;
    }
  }
  At(cell).flags &= static_cast<u8>(~kValid);
  TOL_LOG_ERROR(GetCoreLogCategory(), "This console's network address is still unknown after {} queries",
                kFetchAttempts);
}

void NetAddressCell::Set(u32 cell, u32 address) {
  At(cell).flags |= kValid;
  tol::memory::Copy(Address(cell), address, kAddressSize);
}

void NetAddressCell::SetFromSessionInfo(u32 cell, u32 session_info) {
  Set(cell, session_info + kSessionInfoHostOffset);
}

void NetAddressCell::Assign(u32 cell, u32 other) {
  NetAddressCell& c = At(cell);
  // Replaces bit 7 alone: flags 0x05 assigned from 0x83 become 0x85. The address bytes are copied
  // even when the other cell is invalid.
  c.flags = static_cast<u8>((c.flags & ~kValid) | (At(other).flags & kValid));
  tol::memory::Copy(Address(cell), Address(other), kAddressSize);
}

u32 NetAddressCell::Equals(u32 cell, u32 other) {
  // Only this cell's valid bit is tested; the other's is not consulted.
  if (IsValid(cell) == 0) {
    return 0;
  }
  return std::memcmp(At(cell).address, At(other).address, kAddressSize) == 0 ? 1u : 0u;
}

u32 NetAddressCell::IsValid(u32 cell) { return (At(cell).flags & kValid) != 0 ? 1u : 0u; }
u32 NetAddressCell::Address(u32 cell) { return cell + offsetof(NetAddressCell, address); }
void NetAddressCell::Invalidate(u32 cell) { At(cell).flags &= static_cast<u8>(~kValid); }

void NetAddressCell::Read(u32 cell, u32 reader) {
  At(cell).flags |= kValid;
  BitReader::PeekBytes(reader, Address(cell), kAddressSize);
  MoveReader(reader, kAddressSize * 8);
}

// Writes 288 bits, the amount Read takes back. The valid bit is not sent; Read sets it on the
// receiving side.
void NetAddressCell::Write(u32 cell, u32 writer) {
  for (u32 i = 0; i < kAddressSize; ++i) {
    BitWriter::Write(writer, At(cell).address[i], 8);
  }
}

void SetOnceValue::Set(u32 cell, u32 value) {
  SetOnceValue& c = At(cell);
  // Any second call marks the conflict, even with an equal value, because the values are not
  // compared. The stored bytes stay until Reset clears them together with both flags.
  if ((c.flags & kSet) != 0) {
    c.flags |= kConflict;
  } else if ((c.flags & kConflict) == 0) {
    tol::memory::Read(c.value, value, sizeof(c.value));
    c.flags |= kSet;
  }
}

void SetOnceValue::Reset(u32 cell) {
  SetOnceValue& c = At(cell);
  std::memset(c.value, 0, sizeof(c.value));
  c.flags &= static_cast<u8>(~(kSet | kConflict));
}

u32 SetOnceValue::HasConflict(u32 cell) { return (At(cell).flags & kConflict) != 0 ? 1u : 0u; }

// Leaves the socket field alone, so Init has to set it to kNoSocket before Close can rely on it.
void SocketRecord::Configure(u32 record, u32 value) {
  At(record).port = kPort;
  At(record).active = value;
}

void SocketRecord::Init(u32 record) {
  At(record).active = 0;
  At(record).socket = kNoSocket;
}

void SocketRecord::Close(u32 record) {
  const u32 socket = At(record).socket;
  if (socket != kNoSocket) {
    OnlineCloseSocket(socket);
  }
}

void SocketRecord::CloseAndReset(u32 record) {
  // Close must come first, because Init overwrites the only copy of the socket handle held here.
  Close(record);
  Init(record);
}

u32 SocketRecord::IsActive(u32 record) { return At(record).active != 0u ? 1u : 0u; }

void HandleRecord::Init(u32 record) {
  // Leaves `code` as it was, so GetCode still answers the last code after CloseAndReset.
  At(record).handle = 0;
  At(record).state = 0;
}

void HandleRecord::Close(u32 record) {
  const u32 handle = At(record).handle;
  if (handle != 0) {
    PlatformCloseHandle(handle);
  }
}

void HandleRecord::CloseAndReset(u32 record) {
  Close(record);
  Init(record);
}

s32 HandleRecord::GetCode(u32 record) { return At(record).code; }
u32 HandleRecord::IsState2(u32 record) { return At(record).state == 2 ? 1u : 0u; }
u32 HandleRecord::IsActive(u32 record) {
  const u8 state = At(record).state;
  // As a signed byte this means above zero: 1 and 127 are active, 0 and 128 to 255 are not.
  return state >= 1 && state <= 127 ? 1u : 0u;
}

void UserListRequest::Init(u32 record) {
  UserListRequest& r = At(record);
  std::memset(&r.request, 0, sizeof(r.request));
  r.players.count = 0;
  for (LocalPlayerEntry& entry : r.players.entries) {
    entry.slotWord = 0;
  }
  ClearFlags(record);
}

void UserListRequest::Cancel(u32 record) {
  UserListRequest& r = At(record);
  if ((r.flags & (kRunning | kRefused)) != 0) {
    // The platform finds the request through this block, so it is cancelled before the block is
    // zeroed.
    PlatformCancelOverlapped(record + offsetof(UserListRequest, request));
    std::memset(&r.request, 0, sizeof(r.request));
  }
}

void UserListRequest::ClearFlags(u32 record) { At(record).flags &= static_cast<u8>(~(kRunning | kRefused | kResult)); }

u32 CopyWorker::Run(u32 worker) {
  for (;;) {
    PlatformWaitForSingleObject(At(worker).startEvent, kPlatformWaitForever);
    // Checked after each wake, so stopping the thread takes both kQuit and a signal on the start
    // event. This exit neither sets kDone nor signals doneEvent.
    if ((At(worker).flags & kQuit) != 0) {
      return 0;
    }
    // The job address is read again on each round, so the owner can point to another job before
    // signalling.
    const CopyJob& job = *Translate<CopyJob>(At(worker).job);
    const u32 count = job.count;
    const u32 size = job.destinationSize;
    if (count != 0) {
      // A job that does not fit is not cut short: count 100 with size 64 copies nothing and zeroes
      // the 64 bytes. A count of 0 leaves the destination untouched but still reports done.
      if (count <= size) {
        tol::memory::Copy(job.destination, job.source, count);
      } else {
        tol::memory::Fill(job.destination, 0, size);
      }
    }
    // Set before the event, so a thread woken by doneEvent finds the flag in place. The loop
    // itself never clears it.
    At(worker).flags |= kDone;
    PlatformSetEvent(At(worker).doneEvent);
  }
}
