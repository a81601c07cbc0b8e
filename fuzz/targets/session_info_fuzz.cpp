// Platform session information from outside: the input as the payload of a
// host handover's session-information message (taken only from the expected
// peer, and only while it is awaited), as the information the platform
// session service hands back to a migration, and then through the readers
// of a found session's published description. The first byte picks the
// sending peer, the handover state and the payload's length in bits.

#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/online/platform_requests.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/platform_session.h"
#include "port/game/net/services/online_records.h"
#include "port/game/net/services/search_result_table.h"
#include "port/game/net/transport/bit_stream.h"
#include "testing/image_builder.h"

namespace {

u32 g_session = 0, g_expected = 0, g_other = 0, g_reader = 0, g_data = 0, g_info = 0, g_found = 0;
constexpr u32 kDataBytes = 256;

void SetUp() {
  static orv::testing::ImageBuilder image;
  g_session = NetSession::Construct(image.Reserve(NetSession::kSize, 16));
  NetSessionRecord& s = NetSessionRecord::At(g_session);
  s.localPlayers.count = 1;
  s.state = NetSessionState::kActive;
  g_expected = NetSession::AllocatePeer(g_session);
  g_other = NetSession::AllocatePeer(g_session);
  NetPeer::At(g_expected).peerId = 8;
  NetPeer::At(g_other).peerId = 12;
  s.chosenPeer = g_expected;
  PlatformSessionLink::At(g_session + offsetof(NetSessionRecord, platform)).session = g_session;
  g_reader = image.Reserve(sizeof(BitReader), 8);
  g_data = image.Reserve(kDataBytes + 64, 8);
  g_info = image.Reserve(64, 8);
  g_found = image.Reserve(sizeof(FoundSession), 8);
}

void Check(bool ok, const char* what) {
  if (!ok) orv::fuzz::Fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const u8 options = in.U8();
  const auto payload = in.Bytes(kDataBytes);
  const u32 bytes = static_cast<u32>(payload.size());
  std::memset(Translate<u8>(g_data), 0xEE, kDataBytes + 64);
  if (bytes != 0) tol::memory::Write(g_data, payload.data(), bytes);
  const u32 bits = bytes * 8 - ((options >> 4) & 7) * (bytes != 0 ? 1 : 0);
  const u32 link = g_session + offsetof(NetSessionRecord, platform);
  PlatformSessionLink& l = PlatformSessionLink::At(link);

  // The handover message, to a task whose platform session is in use.
  l.task.base.flags |= online_task_flag::kInUse;
  BitReader::Init(g_reader, g_data, bits, false);
  const u32 state = (options & 1) != 0 ? host_handover_state::kAwaitingInfo : host_handover_state::kNone;
  HostHandover::SetState(state);
  const u32 sender = (options & 2) != 0 ? g_expected : g_other;
  HostHandover::OnSessionInfo(link, g_reader, sender);
  const bool taken = state == host_handover_state::kAwaitingInfo && sender == g_expected;
  Check(HostHandover::GetState() == (taken ? host_handover_state::kMigrating : state), "a handover state not earned");
  Check(BitReader::At(g_reader).position == (taken ? 480u : 0u), "the reader moved by other than the information");
  if (taken) {
    const u8* info = l.task.base.migrateInfo;
    for (u32 i = 0; i < OnlineTaskBase::kInfoBytes; ++i) {
      const u8 want = i * 8 + 8 <= bits ? payload[i] : (i * 8 >= bits ? 0 : info[i]);
      Check(info[i] == want, "information bytes other than the message's, or not zero past its end");
    }
  }

  // The same bytes as what a migration hands back, then read as a found
  // session's description.
  std::memset(Translate<u8>(g_info), 0, 64);
  tol::memory::Write(g_info, payload.data(), bytes < 60 ? bytes : 60);
  OnlineSessionTask::BeginMigrate(PlatformSessionLink::TaskOf(link), g_info);
  ReadSessionInfo(g_reader, g_info);
  BitReader::Init(g_reader, g_data, bits, false);
  HostInfo::Read(g_reader, g_found);
  const FoundSession& found = *Translate<FoundSession>(g_found);
  Check(found.hostName[15] == 0, "a host name without its end");
  HostHandover::SetState(host_handover_state::kNone);
  OnlineTaskBase::ResetState(PlatformSessionLink::TaskOf(link));
  return 0;
}
