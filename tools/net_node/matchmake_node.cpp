#include "tools/net_node/matchmake_node.h"
#include "tools/net_node/node_common.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "kit/host/cvar.h"
#include "kit/system/net_socket.h"
#include "kit/system/voice_engine.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_sessions.h"
#include "platform/online/platform_stats.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/net/online/keyed_message_object.h"
#include "port/game/net/online/local_player_list.h"
#include "port/game/net/online/matchmaking_tasks.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/session_state_machine.h"
#include "port/game/net/online/session_stats_exchange.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/net/online/voice_chat.h"
#include "port/game/net/online/voice_relay.h"
#include "port/game/net/services/stats_row.h"
#include "port/game/net/services/triple_key_table.h"
#include "port/game/net/transport/bit_stream.h"
#include "port/game/net/transport/datagram_socket.h"
#include "port/generated/default/port_addresses.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "testing/recording_class.h"
#include "testing/wire_builder.h"

namespace net_node {

namespace {

namespace k = tol::kernel;
namespace ssm = SessionStateMachine;
namespace sse = SessionStatsExchange;
using H = SearchOrHostTaskRecord;
using M = SessionStateMachineRecord;
using tol::system::VoiceEngine;

constexpr u32 kTurnsPerCycle = 4;
// A player's id and statistics follow from the player's number, so that
// every node knows what the others must have sent.
constexpr u64 kPlayerIdBase = 0x0009000000000A00ull;
u64 PlayerId(u32 number) { return kPlayerIdBase | number; }
s64 Rating(u32 number) { return (s64{0x12} << 32) | (0x34 * number); }
// The host lists the others only once their state machines are likely
// attached, so its first list is not sent to a machine that cannot take it.
constexpr u32 kHostAttachDelayFrames = 30;

struct Options {
  std::string bind = "127.0.0.2";
  std::string found;  // the search's one result: the session hosted here
  u32 search_polls = 10;
  u32 player = 1;
  u32 players = 3;
  u32 cycles = 3;
  u32 talk_frames = 120;
  u32 messages = 20;
  u32 frames = 900;
  u32 frame_us = 16667;
  u32 seconds = 60;
  s32 port_offset = 0;
  std::string key = kDefaultKey;
  std::string report;
};

bool ParseOptions(int argc, char** argv, Options& o, std::string& problem) {
  for (int i = 2; i < argc; ++i) {
    const std::string flag = argv[i];
    const auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    const auto number = [&](u32 min, u32 max) -> std::optional<u32> {
      const std::optional<std::string> v = value();
      return v ? ParseNumber(*v, min, max) : std::nullopt;
    };
    std::optional<std::string> v;
    std::optional<u32> n;
    if (flag == "--bind" && (v = value())) {
      o.bind = *v;
    } else if (flag == "--found" && (v = value())) {
      o.found = *v;
    } else if (flag == "--search-polls" && (n = number(1, 10000))) {
      o.search_polls = *n;
    } else if (flag == "--player" && (n = number(1, 255))) {
      o.player = *n;
    } else if (flag == "--players" && (n = number(2, 4))) {
      o.players = *n;
    } else if (flag == "--cycles" && (n = number(0, 1000))) {
      o.cycles = *n;
    } else if (flag == "--talk-frames" && (n = number(0, 100000))) {
      o.talk_frames = *n;
    } else if (flag == "--messages" && (n = number(0, 1000))) {
      o.messages = *n;
    } else if (flag == "--frames" && (n = number(1, 1000000))) {
      o.frames = *n;
    } else if (flag == "--frame-us" && (n = number(0, 1000000))) {
      o.frame_us = *n;
    } else if (flag == "--seconds" && (n = number(1, 3600))) {
      o.seconds = *n;
    } else if (flag == "--port-offset" && (n = number(0, 60000))) {
      o.port_offset = static_cast<s32>(*n);
    } else if (flag == "--session-key" && (v = value())) {
      o.key = *v;
    } else if (flag == "--report" && (v = value())) {
      o.report = *v;
    } else {
      problem = fmt::format("unknown or incomplete flag {}", flag);
      return false;
    }
  }
  return true;
}

struct Stream {
  std::set<u32> received;
  u32 bad = 0, duplicates = 0, delivered = 0;
};
Stream g_stream;
u32 StreamPayloadSize(u32) { return 6; }
void StreamOnDelivered(u32) { ++g_stream.delivered; }
void StreamReceive(u32, u32 reader, u32) {
  const u32 counter = BitReader::ReadBits(reader, 16);
  if (BitReader::ReadBits(reader, 32) != StreamCrc(counter)) ++g_stream.bad;
  if (!g_stream.received.insert(counter).second) ++g_stream.duplicates;
}

bool IsLinkedPeer(u32 peer) {
  const u32 link = NetPeer::At(peer).linkState;
  return link == NetPeerState::kLinked || link == NetPeerState::kLinkedFirst;
}

// Every peer of the active session linked, and as many as expected.
bool AllLinked(u32 session, u32 expected) {
  const NetSessionRecord& s = NetSessionRecord::At(session);
  if (s.state != NetSessionState::kActive || NetSession::ActivePeerCount(session) != expected) return false;
  for (u32 i = 0; i < s.peerCount; ++i) {
    if (!IsLinkedPeer(s.peers[i])) return false;
  }
  return true;
}

u64 PeerPlayerId(u32 peer) {
  u64 id = 0;
  for (u8 b : NetPeer::At(peer).players[0].userId) id = id << 8 | b;
  return id;
}

// The complete cycles at the start of a machine's hooks (L list, T turn,
// F finish), and whether anything but a cycle under way follows them. A
// machine ahead of a member may cut its count short to let it catch up, so
// a cycle has one to the full count of turns.
struct Cycles {
  u32 complete = 0;
  bool broken = false;
};
Cycles CountCycles(const std::string& hooks) {
  Cycles c;
  size_t at = 0;
  while (true) {
    size_t end = at;
    if (end >= hooks.size() || hooks[end] != 'L') break;
    ++end;
    u32 turns = 0;
    while (end < hooks.size() && hooks[end] == 'T') ++end, ++turns;
    if (end >= hooks.size()) break;  // under way
    if (hooks[end] != 'F' || turns == 0 || turns > kTurnsPerCycle) {
      c.broken = true;
      return c;
    }
    ++c.complete;
    at = end + 1;
  }
  // What is left is a cycle under way: a list and at most the full count.
  const std::string rest = hooks.substr(at);
  c.broken = !rest.empty() && (rest[0] != 'L' || rest.size() > 1 + kTurnsPerCycle ||
                               rest.find_first_not_of('T', 1) != std::string::npos);
  return c;
}

class Node {
 public:
  explicit Node(const Options& o) : o_(o) {}
  int Run();

 private:
  bool SetUp(const k::SessionKey& key);
  void StartTask();
  void FinishSearch(u32 host_address, const k::SessionKey& key);
  void Frame(u32 frame);
  void Talk(u32 frame);
  void AttachStateMachine();
  void StepStream();
  void TakeStats();
  void TakeVoice();
  bool Done() const;
  void WriteReport(bool ok);

  const Options& o_;
  orv::testing::ImageBuilder image_;
  std::unique_ptr<orv::testing::ScopedLogCapture> capture_;
  std::unique_ptr<orv::testing::RecordingClass> hooks_;
  u32 session_ = 0, task_ = 0, machine_ = 0, exchange_ = 0, stream_object_ = 0;
  u32 polls_ = 0, linked_frame_ = 0, precedes_frame_ = 0, sent_ = 0, expected_deliveries_ = 0;
  bool searched_ = false, linked_ = false, stats_begun_ = false, wall_limit_ = false;
  u32 cached_row_ = 0;
  std::vector<u32> task_states_;
  u32 peak_peers_ = 0;
  // Per remote player: the statistics stored, and the voice frames heard
  // (with those whose bytes do not name their talker).
  std::map<u64, std::pair<u32, s64>> stats_;
  std::map<u64, u32> voice_frames_, voice_bad_;
  u32 talked_ = 0, unlinked_frames_ = 0;
  std::optional<u32> done_frame_;
  std::string hooks_seen_;
};

bool Node::SetUp(const k::SessionKey& key) {
  image_.BytesAt(kMessageLengthWidths, orv::testing::wire::kPlaceholderWidths.data(), 4);
  k::UseHostNetwork({.port_offset = o_.port_offset});
  tol::cvar::SetFlag("net_bind_address", o_.bind);
  // A session hosted here takes the agreed id and key, which the others'
  // search result names.
  PlatformHostSessionsAs(kKeyId, key);
  // The player signed in online, allowed to talk, with a headset.
  k::ClearLocalUsers();
  k::SetLocalUser(0, k::SigninState::kSignedInToLive, PlayerId(o_.player), fmt::format("Player{}", o_.player));
  k::SetLocalUserPrivilege(0, VoiceChat::kTalkPrivilege, true);
  VoiceEngine::SetHeadset(0, true);
  *UserManagerInstance() = UserManager::Construct(image_.Reserve(kUserManagerSize));
  Translate<UserManager>(UserManagerInstance()->value())->RefreshSlots();
  // The statistics service answers with the player's own row.
  std::array<u8, kStatsRowBytes> row{};
  StatsRow& r = *reinterpret_cast<StatsRow*>(row.data());
  r.rank = o_.player;
  r.rating = Rating(o_.player);
  r.stamp = 1;
  for (u32 i = 0; i < 8; ++i) r.userId[i] = static_cast<u8>(PlayerId(o_.player) >> (56 - 8 * i));
  PlatformSetStatisticsRow(0, row);
  // The service's replies carry no stamp: the row cache keeps the row as
  // held when the statistics exchange begins, which reads through it.
  cached_row_ = image_.Reserve(sizeof(StatsRow), 8);
  std::memcpy(Translate<u8>(cached_row_), row.data(), sizeof(StatsRow));
  PlatformScriptOnlineService(1, 0);
  // The platform's session service answers: each node keeps the platform
  // session it creates or joins.
  PlatformScriptRequests("", RequestOutcome::Success());

  InitOnlineState();
  OnlineState& state = GetOnlineState();
  session_ = state.netSession;
  exchange_ = state.peerMessageHost;
  if (session_ == 0 || exchange_ == 0 || state.playerLinkSet == 0) {
    fmt::print(stderr, "orv-net-node: the online objects could not be made\n");
    return false;
  }
  // Opened at once only to report an address that cannot be bound; the
  // session gives its socket the port and its key on every receive pass.
  DatagramSocket& socket = DatagramSocket::At(session_ + NetSession::kSocket);
  socket.port = DatagramSocket::kPort;
  DatagramSocket::Open(session_ + NetSession::kSocket);
  if (socket.handle == DatagramSocket::kClosed) {
    fmt::print(stderr, "orv-net-node: cannot bind {}\n", o_.bind);
    return false;
  }

  // The derived state machine's game: a new list starts a cycle, a finish
  // ends it, reports carry one bit.
  hooks_ = std::make_unique<orv::testing::RecordingClass>(image_);
  std::vector<u32> slots;
  for (u32 i = 0; i < ssm::kClassSlots; ++i) {
    slots.push_back(Load<u32>((i >= 3 && i <= 10 ? hooks_->table() : ssm::ClassTable()) + 4 * i));
  }
  const u32 table = image_.DispatchTable(slots);
  hooks_->OnCall(ssm::kOnMemberListChangedSlot, [this](tol::PPCContext&) {
    hooks_seen_ += 'L';
    ssm::Restart(machine_);
    M::At(machine_).flags |= M::kFlagStart | M::kFlagListEstablished;
  });
  hooks_->OnCall(ssm::kOnTurnSlot, [this](tol::PPCContext&) { hooks_seen_ += 'T'; });
  hooks_->OnCall(ssm::kOnFinishSlot, [this](tol::PPCContext&) {
    hooks_seen_ += 'F';
    ssm::EnterRefresh(machine_);
  });
  hooks_->OnCall(ssm::kWriteStatusPayloadSlot, [](tol::PPCContext& ctx) { BitWriter::Write(ctx.r[4].u32, 1, 1); });
  hooks_->OnCall(ssm::kReadStatusPayloadSlot, [](tol::PPCContext& ctx) { BitReader::ReadBits(ctx.r[4].u32, 1); });
  hooks_->Answer(ssm::kMayFinishSlot, 1);
  machine_ = image_.Reserve(ssm::kSize);
  ssm::Construct(machine_);
  M::At(machine_).classTable = table;
  M::At(machine_).tick = 1 << 2;  // a report every tick
  M::At(machine_).turnsPerCycle = kTurnsPerCycle;

  const u32 stream_table =
      image_.DispatchTable({orv::testing::ImageBuilder::Bind(GuestEntry<&StreamPayloadSize>, "StreamSize"), 0,
                            orv::testing::ImageBuilder::Bind(GuestEntry<&StreamOnDelivered>, "StreamDelivered"),
                            orv::testing::ImageBuilder::Bind(GuestEntry<&StreamReceive>, "StreamReceive")});
  stream_object_ = image_.Reserve(sizeof(KeyedMessageObjectRecord));
  Translate<KeyedMessageObjectRecord>(stream_object_)->classTable = stream_table;
  BitWriter::Construct(stream_object_ + offsetof(KeyedMessageObjectRecord, writer), 0, 0);
  return true;
}

// The task as the game starts it: its players, the description it hosts,
// its search under way.
void Node::StartTask() {
  task_ = SearchOrHostTask::Construct(AllocatorA().Allocate(SearchOrHostTask::kSize, 0), session_);
  GetOnlineState().sessionStepTask = task_;
  H& t = H::At(task_);
  LocalPlayerList::Add(task_ + offsetof(H, players), 0);
  std::memcpy(t.hostDescription, Translate<u8>(session_ + NetSession::kSettings), sizeof(t.hostDescription));
  MatchmakingSearch& search = MatchmakingSearch::At(task_ + SearchOrHostTask::kSearchOffset);
  search.state = MatchmakingSearch::kResults;
  search.flags = MatchmakingSearch::kPending;
  search.request.internal_low = kOnlineRequestPending;
  t.state = H::kSearching;
}

// The platform's search ends: nothing, or the session hosted at the given
// address.
void Node::FinishSearch(u32 host_address, const k::SessionKey& key) {
  const u32 search = task_ + SearchOrHostTask::kSearchOffset;
  MatchmakingSearch& s = MatchmakingSearch::At(search);
  s.flags = 0;
  s.request.internal_low = 0;
  s.state = MatchmakingSearch::kFinished;
  s.foundCount = o_.found.empty() ? 0 : 1;
  if (o_.found.empty()) return;
  FoundSession& f = s.foundSessions[0];
  const k::TitleAddress address =
      k::EncodeTitleAddress({host_address, static_cast<u16>(DatagramSocket::kPort + o_.port_offset)});
  std::memcpy(f.sessionInfo, kKeyId.data(), kKeyId.size());
  std::memcpy(f.sessionInfo + 8, address.data(), address.size());
  std::memcpy(f.sessionInfo + 44, key.data(), key.size());
}

void Node::Talk(u32 frame) {
  if (talked_ >= o_.talk_frames || !linked_) return;
  VoiceEngine* engine = VoiceChat::Engine(GetOnlineState().playerLinkSet + VoiceRelay::kEngineHostOffset);
  if (engine == nullptr) return;
  // Two frames, each naming the talker and the frame.
  for (u32 i = 0; i < 2; ++i) {
    std::array<u8, VoiceEngine::kFrameBytes> bytes{};
    bytes.fill(static_cast<u8>(frame));
    bytes[0] = static_cast<u8>(o_.player);
    engine->localData[0].insert(engine->localData[0].end(), bytes.begin(), bytes.end());
  }
  ++talked_;
}

void Node::AttachStateMachine() {
  NetSessionRecord& s = NetSessionRecord::At(session_);
  const bool host = (s.flags & NetSessionRecord::kFlagHost) != 0;
  if (host && s.hostMark == 0) s.hostMark = 1;  // a game in progress, carried to the others
  if (NetSession::LocalPrecedesHost(session_) == 0) return;
  if (precedes_frame_ == 0) precedes_frame_ = polls_;
  if (host && polls_ < precedes_frame_ + kHostAttachDelayFrames) return;
  M& m = M::At(machine_);
  if (host) {
    // The others' players, listed and finished: the host starts with a
    // refresh that sends them the list.
    u32 count = 0;
    for (u32 i = 0; i < NetSession::ActivePeerCount(session_); ++i) {
      const u32 peer = NetSession::ActivePeer(session_, i);
      if (peer == s.localPeer) continue;
      m.members[count].handle = NetPeer::At(peer).peerId;
      m.members[count].reportedState = ssm::kFinished;
      ++count;
    }
    m.memberCount = static_cast<u8>(count);
    m.flags = M::kFlagListEstablished;
    m.state = SessionPhase::kRefreshingList;
  }
  ssm::Attach(machine_, session_);
  fmt::print("state machine attached at frame {}\n", polls_);
}

void Node::StepStream() {
  const NetSessionRecord& s = NetSessionRecord::At(session_);
  if ((s.flags & NetSessionRecord::kFlagHost) == 0 || sent_ >= o_.messages) return;
  const u32 writer = stream_object_ + offsetof(KeyedMessageObjectRecord, writer);
  u32 to = 0;
  for (u32 i = 0; i < NetSession::ActivePeerCount(session_); ++i) {
    const u32 peer = NetSession::ActivePeer(session_, i);
    if (peer == s.localPeer || !IsLinkedPeer(peer)) continue;
    BitWriter::Reset(writer);
    BitWriter::Write(writer, kStreamKey, 32);
    BitWriter::Write(writer, sent_, 16);
    BitWriter::Write(writer, StreamCrc(sent_), 32);
    NetPeer::PushReliable(peer, writer, kStreamChannel, orv::addr::kKeyedMessageObjectDelivered, stream_object_);
    ++expected_deliveries_;
    ++to;
  }
  if (to != 0) ++sent_;
}

void Node::TakeStats() {
  for (u32 i = 0; i < NetSession::ActivePeerCount(session_); ++i) {
    const u32 peer = NetSession::ActivePeer(session_, i);
    const PeerPlayer& p = NetPeer::At(peer).players[0];
    if (p.present == 0) continue;
    const StatsRow& r = *Translate<StatsRow>(NetPeer::PlayerAt(peer, 0) + offsetof(PeerPlayer, rows));
    stats_[PeerPlayerId(peer)] = {r.rank, r.rating};
  }
}

void Node::TakeVoice() {
  VoiceEngine* engine = VoiceChat::Engine(GetOnlineState().playerLinkSet + VoiceRelay::kEngineHostOffset);
  if (engine == nullptr) return;
  for (const auto& [id, bytes] : engine->submitted) {
    u32 frames = 0, bad = 0;
    for (size_t at = 0; at + VoiceEngine::kFrameBytes <= bytes.size(); at += VoiceEngine::kFrameBytes) {
      ++frames;
      if (PlayerId(bytes[at]) != id) ++bad;
    }
    if (bytes.size() % VoiceEngine::kFrameBytes != 0) ++bad;
    voice_frames_[id] = frames;
    voice_bad_[id] = bad;
  }
}

void Node::Frame(u32 frame) {
  ++polls_;
  PlatformAdvanceRequests();
  if (!searched_ && polls_ >= o_.search_polls) {
    searched_ = true;
    FinishSearch(ParseAddress(o_.found).value_or(0), *ParseKey(o_.key));
  }
  Talk(frame);
  OnlineState::Poll();
  const u32 task_state = H::At(task_).state;
  if (task_states_.empty() || task_states_.back() != task_state) {
    task_states_.push_back(task_state);
    fmt::print("task state {} at frame {}\n", task_state, frame);
  }
  peak_peers_ = std::max(peak_peers_, NetSession::ActivePeerCount(session_));
  if (!linked_ && AllLinked(session_, o_.players)) {
    linked_ = true;
    linked_frame_ = frame;
    fmt::print("all {} linked at frame {}\n", o_.players, frame);
    KeyedMessageObject::Register(stream_object_, kStreamChannel, kStreamKey);
  }
  if (linked_ && !stats_begun_) {
    stats_begun_ = true;
    // The player of this machine is its signed-in user.
    const u32 local = NetSession::GetLocalPlayers(session_);
    LocalPlayerList::At(local).count = 0;
    LocalPlayerList::Add(local, 0);
    TripleKeyTable::Store(TripleKeyTable::Global(), 0, 0, cached_row_);
    SessionStatsRead::Begin(exchange_, session_, TripleKeyTable::Global());
  }
  if (linked_ && !AllLinked(session_, o_.players)) {
    ++unlinked_frames_;
  }
  if (linked_ && M::At(machine_).session == 0u) AttachStateMachine();
  // The owner's part of the state machine: on the host, a count run out
  // moves to the finish, which the others take from its message. (A
  // member's report that arrives late, from the cycle before, may cut a
  // machine's count to nothing; a member that finished on that would wait
  // for a finish the host, still counting, never sends.)
  const bool host = (NetSessionRecord::At(session_).flags & NetSessionRecord::kFlagHost) != 0;
  if (host && M::At(machine_).session != 0u && ssm::IsTurnState(M::At(machine_).state) != 0 &&
      M::At(machine_).turnsLeft == 0) {
    ssm::EnterFinish(machine_);
  }
  if (linked_) StepStream();
  TakeStats();
  TakeVoice();
  if (!done_frame_ && Done()) {
    done_frame_ = frame;
    fmt::print("done at frame {}\n", frame);
  }
}

bool Node::Done() const {
  if (!linked_ || CountCycles(hooks_seen_).complete < o_.cycles || stats_.size() < o_.players) return false;
  if (voice_frames_.size() + 1 < o_.players || talked_ < o_.talk_frames) return false;
  const bool host = (NetSessionRecord::At(session_).flags & NetSessionRecord::kFlagHost) != 0;
  return host ? sent_ == o_.messages && g_stream.delivered == expected_deliveries_
              : g_stream.received.size() == o_.messages;
}

void Node::WriteReport(bool ok) {
  std::string r;
  const auto put = [&](const std::string& key, const std::string& value) { r += key + "=" + value + "\n"; };
  std::string states;
  for (u32 s : task_states_) states += (states.empty() ? "" : ",") + std::to_string(s);
  put("task_states", states);
  put("hosted", (NetSessionRecord::At(session_).flags & NetSessionRecord::kFlagHost) != 0 ? "1" : "0");
  put("linked_frame", linked_ ? std::to_string(linked_frame_) : "none");
  put("done_frame", done_frame_ ? std::to_string(*done_frame_) : "none");
  put("peak_peers", std::to_string(peak_peers_));
  put("unlinked_frames", std::to_string(unlinked_frames_));
  const Cycles c = CountCycles(hooks_seen_);
  put("cycles", std::to_string(c.complete));
  put("cycles_broken", c.broken ? "1" : "0");
  put("hooks", hooks_seen_);
  std::string stats;
  for (const auto& [id, row] : stats_) {
    stats += fmt::format("{}{:016X}:{}:{:016X}", stats.empty() ? "" : ",", id, row.first, static_cast<u64>(row.second));
  }
  put("stats", stats);
  std::string voice;
  for (const auto& [id, frames] : voice_frames_) {
    voice += fmt::format("{}{:016X}:{}:{}", voice.empty() ? "" : ",", id, frames, voice_bad_[id]);
  }
  put("voice", voice);
  put("talked", std::to_string(talked_));
  put("stream_sent", std::to_string(sent_));
  put("stream_delivered", std::to_string(g_stream.delivered));
  put("stream_expected_deliveries", std::to_string(expected_deliveries_));
  put("stream_received", std::to_string(g_stream.received.size()));
  put("stream_duplicates", std::to_string(g_stream.duplicates));
  put("stream_bad", std::to_string(g_stream.bad));
  put("wall_limit_reached", wall_limit_ ? "1" : "0");
  u32 errors = 0;
  const std::vector<int> levels = capture_->Levels();
  const std::vector<std::string> messages = capture_->Messages();
  for (size_t i = 0; i < levels.size(); ++i) {
    if (levels[i] >= 4) {
      ++errors;
      fmt::print(stderr, "error: {}\n", messages[i]);
    }
  }
  put("errors", std::to_string(errors));
  put("engines_left", std::to_string(VoiceEngine::LiveCount()));
  put("ok", ok ? "1" : "0");
  std::FILE* f = std::fopen(o_.report.c_str(), "w");
  if (f == nullptr) {
    fmt::print(stderr, "orv-net-node: cannot write {}\n", o_.report);
    return;
  }
  std::fputs(r.c_str(), f);
  std::fclose(f);
}

int Node::Run() {
  const std::optional<u32> bind = ParseAddress(o_.bind);
  const std::optional<k::SessionKey> key = ParseKey(o_.key);
  if (!bind || !key || (!o_.found.empty() && !ParseAddress(o_.found))) {
    fmt::print(stderr, "orv-net-node: addresses are a.b.c.d and the session key 32 hex digits\n");
    return 2;
  }
  orv::testing::GuestEnvironment environment;
  capture_ = std::make_unique<orv::testing::ScopedLogCapture>();
  if (!SetUp(*key)) return 1;
  StartTask();

  const auto start = std::chrono::steady_clock::now();
  const auto limit = start + std::chrono::seconds(o_.seconds);
  auto next = start;
  // Every node runs its frames; one that is done early keeps serving the
  // others until the bound.
  for (u32 frame = 0; frame < o_.frames; ++frame) {
    Frame(frame);
    next += std::chrono::microseconds(o_.frame_us);
    if (std::chrono::steady_clock::now() > limit) {
      wall_limit_ = true;
      break;
    }
    std::this_thread::sleep_until(next);
  }
  const bool done = Done();
  fmt::print("{} after {} frames\n", done ? "done" : "incomplete", polls_);
  // The block's shutdown, as at exit; the state machine leaves first, as
  // the game's own would with its session.
  ssm::Close(machine_);
  ssm::Destroy(machine_, 0);
  OnlineState::Shutdown();
  WriteReport(done && !wall_limit_);
  *UserManagerInstance() = 0;
  capture_.reset();
  return done && !wall_limit_ ? 0 : 1;
}

}  // namespace

int RunMatchmake(int argc, char** argv) {
  // Whoever watches the node reads its progress as it goes.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options o;
  std::string problem;
  if (!ParseOptions(argc, argv, o, problem)) {
    fmt::print(stderr, "orv-net-node: {}\n", problem);
    return 2;
  }
  if (o.report.empty()) {
    fmt::print(stderr, "orv-net-node: --matchmake needs --report FILE\n");
    return 2;
  }
  return Node(o).Run();
}

}  // namespace net_node
