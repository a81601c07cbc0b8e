// The session's way from idle to active and its per-tick peer step.

#include <chrono>
#include <cstring>

#include "kit/system/call_log.h"
#include "platform/online/online_sockets.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"
#include "port/game/net/online/player_handle.h"
#include "port/game/net/online/recent_session_list.h"
#include "port/game/net/online/session_negotiation.h"
#include "port/game/net/online/session_stats_exchange.h"
#include "port/game/net/services/triple_key_table.h"

namespace {

using R = NetSessionRecord;

R& S(u32 session) { return R::At(session); }
NetPeer& P(u32 peer) { return NetPeer::At(peer); }

constexpr u32 kDescriptionBytes = 48;
constexpr u32 kSessionInfoAddress = 8;  // the host's address within sessionInfo
constexpr u32 kNegotiationEnded = 5;

u32 PlatformOf(u32 session) { return session + offsetof(R, platform); }
u32 SessionInfoOf(u32 session) { return PlatformSessionLink::GetDescription(PlatformOf(session)); }

// A session can start only from idle, with at least one local player and with index 0 not a marked
// user.
bool Refused(u32 session, u32 players) {
  return S(session).state != NetSessionState::kIdle || LocalPlayerList::GetCount(players) == 0 ||
         LocalPlayerList::IsMarkedUser(players, 0) != 0;
}

void TakeDescriptionAndPlayers(u32 session, u32 description, u32 players) {
  std::memcpy(Translate<u8>(session + NetSession::kSettings), Translate<u8>(description), kDescriptionBytes);
  S(session).localPlayers = LocalPlayerList::At(players);
}

// The peer of the negotiation's remote party, 0 when it has none.
u32 NegotiationPeer(u32 session) {
  // A record of 0 means there is no remote party, and the address lookup is skipped.
  const u32 record = SessionNegotiation::GetRemoteAddress(S(session).negotiation);
  return record != 0 ? NetSession::FindPeerByAddress(session, record) : 0;
}

// The machine's address, asked until the platform has it or the limit
// passes.
bool AwaitTitleAddress(u32 address) {
  // The steady clock keeps the limit independent of changes to the system time. The address is
  // requested before the deadline is tested, so it is tried at least once; the loop blocks the
  // calling thread meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(NetSession::kAddressSpinMs);
  while (OnlineGetTitleNetAddress(address) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

void RefreshRemoteVoice(u32 peer, u32 relay) {
  NetPeer& p = P(peer);
  const u32 queue = NetPeer::GetVoiceQueue(peer);
  for (u32 k = 0; k < NetPeer::PlayerRecords(peer); ++k) {
    PeerPlayer& player = p.players[k];
    // Counted down before the queue test, so a hold runs out even when the queue has no remotes.
    // While the relay flag stays 1 the hold is set back to kVoiceHoldTicks below, so it lasts that
    // many ticks after the flag drops.
    if (player.voiceHold != 0) --player.voiceHold;
    if (PeerVoiceQueue::HasRemotes(queue) == 0) continue;
    const u32 talking = PeerVoiceQueue::RemoteFlagBit4(queue, k);
    const u32 hold = relay != 0 && VoiceRelay::IsFirstLinkSetActive(relay) != 0
                         ? VoiceRelay::RemoteUserFlag(relay, NetPeer::PlayerAt(peer, k) + offsetof(PeerPlayer, userId))
                         : 0;
    PeerPlayer::SetVoiceActive(NetPeer::PlayerAt(peer, k), talking);
    if (hold == 1) player.voiceHold = PeerPlayer::kVoiceHoldTicks;
  }
}

// Sets the hold but does not count it down: Tick also passes the local peer through
// RefreshRemoteVoice, which does that. Without a relay the players are marked as not talking.
void RefreshLocalVoice(u32 local, u32 relay) {
  for (u32 k = 0; k < NetPeer::PlayerRecords(local); ++k) {
    const u32 talking = relay != 0 ? VoiceRelay::LocalUserState(relay, k) : 0;
    const u32 hold = relay != 0 ? VoiceRelay::LocalUserFlag(relay, k) : 0;
    PeerPlayer::SetVoiceActive(NetPeer::PlayerAt(local, k), talking);
    if (hold != 0) P(local).players[k].voiceHold = PeerPlayer::kVoiceHoldTicks;
  }
}

}  // namespace

// A refused call is not without effect: AbortJoin puts the session in kEnded, even if it was
// already running. Option bits 0 to 2 become session flags and bit 3 goes to the platform call, so
// options 0xB sets the first two flags and passes 1.
void NetSession::BeginJoin(u32 session, u32 search_result, u32 description, u32 players, u32 options) {
  if (Refused(session, players)) {
    AbortJoin(session);
    return;
  }
  R& s = S(session);
  s.state = NetSessionState::kStarting;
  TakeDescriptionAndPlayers(session, description, players);
  s.negotiation = 0;
  if ((options & 1) != 0) s.flags |= R::kFlagOption1;
  if ((options & 2) != 0) s.flags |= R::kFlagOption2;
  if ((options & 4) != 0) s.flags |= R::kFlagOption4;
  // The search result begins with the found session's 72-byte description.
  PlatformSessionLink::BeginJoin(PlatformOf(session), players, session, search_result, (options >> 3) & 1);
}

// Starts the platform session through BeginHost, so no search result is needed. It refuses under
// the same conditions as BeginJoin, with the same move to kEnded.
void NetSession::BeginLocalJoin(u32 session, u32 description, u32 players) {
  if (Refused(session, players)) {
    AbortJoin(session);
    return;
  }
  R& s = S(session);
  s.state = NetSessionState::kStarting;
  std::memcpy(Translate<u8>(session + kSettings), Translate<u8>(description), kDescriptionBytes);
  s.flags &= static_cast<u8>(~R::kFlagLocalJoin);
  s.localPlayers = LocalPlayerList::At(players);
  s.negotiation = 0;
  PlatformSessionLink::BeginHost(PlatformOf(session), players, session, 0);
}

// The state becomes kEnded even without a negotiation. With one, the session may first be added to
// the recent list, which needs platform state 3 and an existing record, and then the negotiation
// is asked to end.
void NetSession::AbortJoin(u32 session) {
  R& s = S(session);
  s.state = NetSessionState::kEnded;
  if (s.negotiation == 0) return;
  if (const u32 recent = OnlineState::GetSessionRecord(); s.platform.state == 3 && recent != 0) {
    RecentSessionList::Add(recent, SessionInfoOf(session));
  }
  SessionNegotiation::RequestEnd(s.negotiation);
}

// Sets up the local peer and, when joining, a second peer for the host. Failing to get a local
// peer or a network address ends in AbortJoin.
void NetSession::StartLocalPeer(u32 session, u32 joining) {
  R& s = S(session);
  VoiceRelay::LoadLocalPlayers(OnlineState::GetPlayerLinkSet(), session + offsetof(R, localPlayers));
  const u32 local = AllocatePeer(session);
  if (local == 0) {  // a table left full by a caller that did not reset it
    AbortJoin(session);
    return;
  }
  s.localPeer = local;
  P(local).addressFlags |= NetPeer::kAddressValid;
  // The platform writes straight into the peer's address field, and this can block for up to
  // kAddressSpinMs.
  if (!AwaitTitleAddress(local + NetPeer::kAddress)) {
    tol::system::CallLog::Record("NetSession::StartLocalPeer: no network address");
    AbortJoin(session);
    return;
  }
  NetPeer::LoadLocalStatus(local);
  NetPeer::UpdateLinkState(local);
  if (joining != 0) {
    s.flags &= static_cast<u8>(~R::kFlagHost);
    const u32 host = AllocatePeer(session);
    s.hostPeer = host;
    P(host).addressFlags |= NetPeer::kAddressValid;
    // The host is known by address alone at this point; its identifiers come later with the join
    // answer.
    std::memcpy(P(host).address, Translate<u8>(SessionInfoOf(session) + kSessionInfoAddress), NetPeer::kAddressBytes);
  } else {
    s.flags |= R::kFlagHost;
    // On the host both slots name the same peer, so tests against localPeer and hostPeer protect a
    // single entry.
    s.hostPeer = local;
    PlayerHandle::AssignNextPeerId(NetPeer::GetPeerIdAddress(local));
    const u32 id = P(local).peerId;
    P(local).players[0].playerId = static_cast<u16>(id);
    // The client derives the second player's identifier as id | 1, which equals id + 1 only for an
    // even id: 6 gives 7 both ways.
    P(local).players[1].playerId = static_cast<u16>(id + 1);
    // With a negotiation the host waits for the remote party, which StepAwaitHost looks for;
    // without one it enters play at once.
    if (s.negotiation != 0) {
      P(local).linkState = NetPeerState::kLocalSetUp;
    } else {
      EnterPlay(session);
    }
  }
  s.recentCount = 0;
  s.recentNext = 0;
}

// Makes the same changes as the end of StepJoining, for the paths that do not wait for a peer
// list.
void NetSession::EnterPlay(u32 session) {
  R& s = S(session);
  P(s.localPeer).linkState = NetPeerState::kLinked;
  ResetArbiterGroups(session);
  if (s.negotiation != 0) SessionNegotiation::ApplyUpdatedInfo(s.negotiation, SessionInfoOf(session));
}

void NetSession::ResetArbiterGroups(u32 session) {
  R& s = S(session);
  s.arbiter.leadWords[0] = 0;
  // The cap is bits 56 to 59 of the settings, so 0 to 15: a top byte of 0x28 gives 8. Both groups
  // get the same size.
  const u32 cap = static_cast<u32>((u64{s.settings} >> 56) & 0xF);
  SlotWordArbiter::SetGroups(session + offsetof(R, arbiter), cap, cap);
}

void NetSession::Tick(u32 session) {
  R& s = S(session);
  const u32 relay = OnlineState::GetPlayerLinkSet();
  // Runs from the last entry down, so releasing a peer does not disturb the indices still to be
  // visited. Closed local and host peers are kept but no longer counted or refreshed.
  for (u32 i = ActivePeerCount(session); i-- > 0;) {
    const u32 peer = ActivePeer(session, i);
    if (peer == 0) continue;
    if (P(peer).linkState == NetPeerState::kClosed) {
      if (peer != s.localPeer && peer != s.hostPeer) ReleasePeer(session, peer);
      continue;
    }
    NetPeer::AdvanceTickCounts(peer);
    RefreshRemoteVoice(peer, relay);
  }
  const u32 local = s.localPeer;
  if (local == 0) return;
  RefreshLocalVoice(local, relay);
  // The loop above advanced the local peer's counts too, so these three are cleared again. The
  // 32-bit count is not among them, and StepAwaitHost uses it as its time limit.
  NetPeer::ClearTickCount8A(local);
  NetPeer::ClearTickCount8B(local);
  NetPeer::ClearTickCount16(local);
  switch (P(local).linkState) {
    case 2:
      StepJoining(session);
      break;
    case 3:
      StepAwaitHost(session);
      break;
    case 4:
      StepPeerChoice(session);
      break;
    case 5:
      HostHandover::Step(PlatformOf(session));
      break;
    default:
      break;
  }
}

// Enters play as soon as the negotiation's remote party is among the peers. After kStuckJoinTicks
// without it, a client leaves the host, while the host disconnects the other peers.
void NetSession::StepAwaitHost(u32 session) {
  R& s = S(session);
  if (NegotiationPeer(session) != 0) {
    EnterPlay(session);
    return;
  }
  if (P(s.localPeer).tickCount32 < kStuckJoinTicks) return;
  if ((s.flags & R::kFlagHost) == 0) {
    if (s.hostPeer != 0) NetPeer::Leave(s.hostPeer);
    return;
  }
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer != 0 && peer != s.localPeer) NetPeer::Disconnect(peer, 0);
  }
}

void NetSession::BeginPeerChoice(u32 session, u32 value) {
  R& s = S(session);
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer == 0) continue;
    P(peer).linkState = 4;
    // The value 2 is given only to the local peer when it is also the host. Both values are
    // nonzero because StepPeerChoice reads 0 as a reason to wait.
    P(peer).admission = peer == s.localPeer && peer == s.hostPeer ? 2u : 1u;
    s.choiceTicks = 0;
    s.hostValue = value;
  }
}

u32 NetSession::StepPeerChoice(u32 session) {
  R& s = S(session);
  // With fewer than two peers there is nothing to choose, so neither the timer nor the state
  // moves.
  if (ActivePeerCount(session) < 2) return 1;
  s.choiceTicks = s.choiceTicks + 1;
  NetPeer& local = P(s.localPeer);
  // The timer is raised first and compared with a strict greater-than, so the choice has
  // kPeerChoiceTicks full steps and closes the local link on the next.
  if (s.choiceTicks > kPeerChoiceTicks) {
    local.linkState = NetPeerState::kClosed;
    local.admission = 0;
    local.peerFlags &= static_cast<u8>(~NetPeer::kFlagPeerChoiceMarked);
    return 0;
  }
  for (u32 i = 0; i < ActivePeerCount(session); ++i) {
    const u32 peer = ActivePeer(session, i);
    if (peer != 0 && P(peer).admission == 0) return 1;
  }
  // A chosen peer moves the local link to state 5, in which Tick runs HostHandover::Step. With
  // none, the local peer simply returns to kLinked.
  const u32 chosen = PickLowestIdPeer(session);
  if (chosen != 0) {
    s.chosenPeer = chosen;
    local.linkState = 5;
    s.choiceTicks = 0;
  } else {
    local.linkState = NetPeerState::kLinked;
  }
  return 1;
}

// The order of tests matters: an ended negotiation is a reason in any session state, but a side in
// state one or a missing remote peer counts only when the session is active, since that peer may
// still be on its way during a join.
u32 NetSession::ShouldAbandon(u32 session) {
  const R& s = S(session);
  const u32 negotiation = s.negotiation;
  if (negotiation == 0) return 0;
  if (SessionNegotiation::GetState(negotiation) == kNegotiationEnded) return 1;
  if (s.state != NetSessionState::kActive) return 0;
  if (SessionNegotiation::IsSideInStateOne(negotiation, 0) != 0 ||
      SessionNegotiation::IsSideInStateOne(negotiation, 1) != 0) {
    return 1;
  }
  return NegotiationPeer(session) == 0 ? 1 : 0;
}

u32 NetSession::IsNegotiationPeerKnown(u32 session) { return NegotiationPeer(session) != 0 ? 1 : 0; }

void NetSession::StartStatsReadIfEnabled(u32 session) {
  const u64 settings = S(session).settings;
  // Starts only when bits 33 and 34 are both clear and bit 35 is set: 0x800000000 passes, while
  // 0xA00000000 fails because bit 33 is set too.
  if (((settings >> 33) & 3) == 0 && ((settings >> 35) & 1) == 1) {
    SessionStatsRead::Begin(OnlineState::GetPeerMessageHost(), session, TripleKeyTable::Global());
  }
}
