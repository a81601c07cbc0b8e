// orv-net-node: one machine of a network session over the host's UDP.
//
//   orv-net-node --host [--bind 127.0.0.2] [options]
//   orv-net-node --join 127.0.0.2 [--bind 127.0.0.3] [options]
//   orv-net-node --matchmake --report FILE [matchmaking options]
//
// Options: --frames N (bounded run, 600), --messages N (the stream's
// length, 20), --port-offset N (added to the title's port 1000, 0),
// --session-key HEX32 (the key both machines share; a default is given).
// Once linked, the host sends every other machine a reliable stream of
// counters with their CRC through a keyed object on channel 7 and publishes
// a counter snapshot under key 38 each frame; the others log what they
// take. Every send, delivery, callback and accepted snapshot is logged. The
// exit status is 0 when the host saw every message delivered, or a joined
// machine received every message once with a good CRC.
//
// The matchmaking run (matchmake_node.h) starts the online state block and
// a search-or-host task instead: the node's search ends after
// --search-polls N frames (10) with nothing, or with the session hosted at
// --found ADDRESS, so it hosts or joins. Once --players N (3) machines are
// linked it runs the session's state machine, the statistics exchange of
// its player --player N (1), a voice stream of --talk-frames N frames
// (120) and the host's keyed stream of --messages N (20), for --frames N
// (900) frames of --frame-us N microseconds (16667), within --seconds N
// (60) of wall-clock time; then it shuts the block down and writes what it
// saw to the report. --cycles N (3) is how many state machine cycles count
// as done.

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "kit/host/cvar.h"
#include "kit/system/net_socket.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "port/game/net/online/keyed_message_object.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/datagram_socket.h"
#include "port/game/net/transport/net_packet.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/wire_builder.h"
#include "tools/net_node/matchmake_node.h"
#include "tools/net_node/node_common.h"

namespace {

namespace k = tol::kernel;
using namespace net_node;

constexpr u32 kSnapshotKey = 38;
constexpr u32 kSnapshotChannel = 3;
constexpr auto kFrameTime = std::chrono::microseconds(16667);

struct Options {
  bool host = false;
  std::string join;
  std::string bind = "127.0.0.2";
  u32 frames = 600;
  u32 messages = 20;
  s32 port_offset = 0;
  std::string key = kDefaultKey;
};

bool ParseOptions(int argc, char** argv, Options& o, std::string& problem) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    const auto number = [&](u32 max) -> std::optional<u32> {
      const std::optional<std::string> v = value();
      return v ? ParseNumber(*v, 0, max) : std::nullopt;
    };
    std::optional<std::string> v;
    std::optional<u32> n;
    if (flag == "--host") {
      o.host = true;
    } else if (flag == "--join" && (v = value())) {
      o.join = *v;
    } else if (flag == "--bind" && (v = value())) {
      o.bind = *v;
    } else if (flag == "--frames" && (n = number(1000000))) {
      o.frames = *n;
    } else if (flag == "--messages" && (n = number(1000))) {
      o.messages = *n;
    } else if (flag == "--port-offset" && (n = number(60000))) {
      o.port_offset = static_cast<s32>(*n);
    } else if (flag == "--session-key" && (v = value())) {
      o.key = *v;
    } else {
      problem = fmt::format("unknown or incomplete flag {}", flag);
      return false;
    }
  }
  if (o.host == !o.join.empty()) {
    problem = "give exactly one of --host and --join ADDRESS";
    return false;
  }
  return true;
}

// What the node saw, for its log and its exit status.
struct Seen {
  std::set<u32> received;
  u32 bad = 0, duplicates = 0, delivered = 0, snapshots = 0, last_snapshot = 0;
};
Seen g_seen;

u32 StreamPayloadSize(u32) { return 6; }
void StreamOnDelivered(u32) {
  ++g_seen.delivered;
  fmt::print("delivered {}\n", g_seen.delivered);
}
void StreamReceive(u32, u32 reader, u32 peer) {
  const u32 counter = BitReader::ReadBits(reader, 16);
  const u32 crc = BitReader::ReadBits(reader, 32);
  const bool good = crc == StreamCrc(counter);
  if (!good) ++g_seen.bad;
  if (!g_seen.received.insert(counter).second) ++g_seen.duplicates;
  fmt::print("received {} from peer {:08X} crc {}\n", counter, peer, good ? "good" : "bad");
}
u32 OnSnapshot(u32 reader, u32, u32) {
  const u32 counter = BitReader::ReadBits(reader, 16);
  ++g_seen.snapshots;
  g_seen.last_snapshot = counter;
  fmt::print("snapshot {}\n", counter);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--matchmake") return net_node::RunMatchmake(argc, argv);
  Options o;
  std::string problem;
  if (!ParseOptions(argc, argv, o, problem)) {
    fmt::print(stderr, "orv-net-node: {}\n", problem);
    return 2;
  }
  const std::optional<u32> bind = ParseAddress(o.bind);
  const std::optional<u32> host_address = o.host ? bind : ParseAddress(o.join);
  const std::optional<k::SessionKey> key = ParseKey(o.key);
  if (!bind || !host_address || !key) {
    fmt::print(stderr, "orv-net-node: addresses are a.b.c.d and the session key 32 hex digits\n");
    return 2;
  }

  orv::testing::GuestEnvironment environment;
  orv::testing::ImageBuilder image;
  image.BytesAt(kMessageLengthWidths, orv::testing::wire::kPlaceholderWidths.data(), 4);
  k::UseHostNetwork({.port_offset = o.port_offset});
  tol::cvar::SetFlag("net_bind_address", o.bind);
  // The host's platform session takes the agreed id and key, which the
  // others' search result names.
  PlatformHostSessionsAs(kKeyId, *key);

  const u32 session = NetSession::Construct(image.Reserve(NetSession::kSize));
  NetSessionRecord& s = NetSessionRecord::At(session);
  GetOnlineState().netSession = session;
  // Opened at once only to report an address that cannot be bound; the
  // session gives its socket the port and its key on every receive pass.
  DatagramSocket& socket = DatagramSocket::At(session + NetSession::kSocket);
  socket.port = DatagramSocket::kPort;
  DatagramSocket::Open(session + NetSession::kSocket);
  if (socket.handle == DatagramSocket::kClosed) {
    fmt::print(stderr, "orv-net-node: cannot bind {}\n", o.bind);
    return 1;
  }
  const u32 players = image.Reserve(sizeof(LocalPlayerList));
  LocalPlayerList::At(players).count = 1;
  const u32 description = image.Reserve(48);
  std::memcpy(Translate<u8>(description), Translate<u8>(session + NetSession::kSettings), 48);
  // The platform's session service answers: each node keeps the platform
  // session it creates or joins.
  PlatformScriptRequests("", RequestOutcome::Success());
  if (o.host) {
    NetSession::BeginLocalJoin(session, description, players);
  } else {
    // The search result: the session's information with where the host is.
    const u32 found = image.Reserve(OnlineSessionTask::kDescriptionBytes, 8);
    const k::TitleAddress address =
        k::EncodeTitleAddress({*host_address, static_cast<u16>(DatagramSocket::kPort + o.port_offset)});
    std::memcpy(Translate<u8>(found), kKeyId.data(), kKeyId.size());
    std::memcpy(Translate<u8>(found + 8), address.data(), address.size());
    std::memcpy(Translate<u8>(found + 44), key->data(), key->size());
    NetSession::BeginJoin(session, found, description, players, 0);
  }

  const u32 table =
      image.DispatchTable({orv::testing::ImageBuilder::Bind(GuestEntry<&StreamPayloadSize>, "StreamSize"), 0,
                           orv::testing::ImageBuilder::Bind(GuestEntry<&StreamOnDelivered>, "StreamDelivered"),
                           orv::testing::ImageBuilder::Bind(GuestEntry<&StreamReceive>, "StreamReceive")});
  const u32 object = image.Reserve(sizeof(KeyedMessageObjectRecord));
  Translate<KeyedMessageObjectRecord>(object)->classTable = table;
  BitWriter::Construct(object + offsetof(KeyedMessageObjectRecord, writer), 0, 0);
  const u32 snapshot = image.Reserve(sizeof(NetPacket) + NetPacket::kBufferBytes);
  NetPacket::Construct(snapshot, snapshot + sizeof(NetPacket), kSnapshotChannel);
  const u32 on_snapshot = orv::testing::ImageBuilder::Bind(GuestEntry<&OnSnapshot>, "OnSnapshot");

  bool linked = false;
  std::set<u32> published;  // the host's linked peers, given the snapshot
  u32 sent = 0, expected_deliveries = 0;
  auto next = std::chrono::steady_clock::now();
  for (u32 frame = 0; frame < o.frames; ++frame) {
    PlatformAdvanceRequests();
    NetSession::Update(session);
    if (s.state == NetSessionState::kEnded) {
      fmt::print("session ended at frame {}\n", frame);
      break;
    }
    if (!linked && s.state == NetSessionState::kActive) {
      linked = true;
      fmt::print("active at frame {} with {} peers\n", frame, NetSession::ActivePeerCount(session));
      KeyedMessageObject::Register(object, kStreamChannel, kStreamKey);
      if (!o.host && s.hostPeer != 0) NetPeer::AddKeyedHandler(s.hostPeer, kSnapshotKey, on_snapshot, 0);
    }
    if (!linked || !o.host) {
      next += kFrameTime;
      std::this_thread::sleep_until(next);
      continue;
    }
    // The host streams to the machines linked so far.
    std::vector<u32> remotes;
    for (u32 i = 0; i < NetSession::ActivePeerCount(session); ++i) {
      const u32 peer = NetSession::ActivePeer(session, i);
      const u32 link = NetPeer::At(peer).linkState;
      if (peer == s.localPeer || (link != NetPeerState::kLinked && link != NetPeerState::kLinkedFirst)) continue;
      remotes.push_back(peer);
      if (published.insert(peer).second) {
        NetPeer::AddChannelEntry(peer, kSnapshotKey, snapshot);
        fmt::print("peer {:08X} linked at frame {}\n", peer, frame);
      }
    }
    NetPacket::BeginRewrite(snapshot);
    BitWriter::Write(snapshot, frame & 0xFFFF, 16);
    NetPacket::StampSequence(snapshot);
    if (!remotes.empty() && sent < o.messages) {
      const u32 writer = object + offsetof(KeyedMessageObjectRecord, writer);
      for (u32 peer : remotes) {
        BitWriter::Reset(writer);
        BitWriter::Write(writer, kStreamKey, 32);
        BitWriter::Write(writer, sent, 16);
        BitWriter::Write(writer, StreamCrc(sent), 32);
        NetPeer::PushReliable(peer, writer, kStreamChannel, orv::addr::kKeyedMessageObjectDelivered, object);
        ++expected_deliveries;
      }
      fmt::print("sent {} to {} peers\n", sent, remotes.size());
      ++sent;
    }
    next += kFrameTime;
    std::this_thread::sleep_until(next);
  }
  const bool ok = o.host ? sent == o.messages && g_seen.delivered == expected_deliveries
                         : linked && g_seen.received.size() == o.messages && g_seen.bad == 0 && g_seen.duplicates == 0;
  fmt::print("{}: linked {}, sent {}, delivered {}, received {}, bad {}, duplicates {}, snapshots {} (last {})\n",
             ok ? "ok" : "incomplete", linked ? "yes" : "no", sent, g_seen.delivered, g_seen.received.size(),
             g_seen.bad, g_seen.duplicates, g_seen.snapshots, g_seen.last_snapshot);
  return ok ? 0 : 1;
}
