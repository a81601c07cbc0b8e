// Bytes another machine sent about itself, read into one peer record: the
// first input byte sets what the record expects (the session identifier's
// kind, how many remote talkers its voice queue holds); the rest, placed
// between no-access pages, is read as a status record, player information,
// a link-status record, a voice part and a voice flag payload, in turn.
// Every count stays within its record and every reader ends.

#include <fmt/format.h>

#include "fuzz/fuzz_support.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/peer_voice_queue.h"
#include "port/game/net/transport/bit_stream.h"
#include "testing/guest_guards.h"
#include "testing/image_builder.h"

namespace {

u32 g_peer = 0;
u32 g_reader = 0;
u32 g_users = 0;

void SetUp() {
  static orv::testing::ImageBuilder image;
  g_peer = image.Reserve(sizeof(NetPeer));
  NetPeer::Construct(g_peer);
  g_reader = image.Reserve(sizeof(BitReader));
  const u32 ids = image.Reserve(16);
  g_users = image.Reserve(8);
  for (u32 j = 0; j < 2; ++j) Store<u32>(g_users + 4 * j, ids + 8 * j);
}

void Over(u32 data, u32 size) { BitReader::At(g_reader) = BitReader{0, size * 8, 0, data}; }

void Check(bool ok, const char* what) {
  if (!ok) orv::fuzz::Fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  if (size == 0 || size > 0x4000) {
    return 0;
  }
  NetPeer::Init(g_peer);
  NetPeer& p = NetPeer::At(g_peer);
  p.sessionIdKind = data[0] % 3;
  const u32 queue = NetPeer::GetVoiceQueue(g_peer);
  PeerVoiceQueue::AttachUsers(queue, g_users, (data[0] >> 2) % 3);
  const orv::testing::GuardedInput input({data + 1, size - 1});
  const u32 bytes = input.size();

  Over(input.address(), bytes);
  NetPeer::ReadStatusByte(g_peer, g_reader);
  Check(p.playerCount <= NetPeer::kMaxPlayers, "the player count passes two");
  Check(p.modeClass <= 2, "the mode class passes two");
  NetPeer::ReadPlayerInfo(g_peer, g_reader);
  for (const PeerPlayer& player : p.players)
    Check(player.name[15] == 0 || p.playerCount < 2, "a name is not terminated");

  Over(input.address(), bytes);
  NetPeer::ReadLinkStatus(g_peer, g_reader);
  Check(p.linkState <= 15, "the link state passes four bits");

  Over(input.address(), bytes);
  NetPeer::ReceiveVoice(g_peer, g_reader);
  for (const RemoteTalker& r : PeerVoiceQueue::At(queue).remotes) {
    Check(r.receiveCount <= kVoiceQueueEntries, "a receive queue passes 63 entries");
  }
  Check(BitReader::At(g_reader).position <= bytes * 8, "the voice reader passed its end");
  u32 length = 0;
  PeerVoiceQueue::PeekReceived(queue, 0, &length);
  PeerVoiceQueue::ConsumeReceived(queue, 0, length / 2);

  Over(input.address(), bytes);
  NetPeer::OnVoiceChannel(g_reader, g_peer, queue);
  Check(BitReader::At(g_reader).Remaining() < 8, "the flag reader stopped early");
  PeerVoiceQueue::SendFlags(queue);
  return 0;
}
