/*
 * Drains the platform's notification listener and folds what it finds into a guest object that
 * holds one join request. Pump reads an identifier and a parameter for each notification; accepted
 * invitations and custom presses go to handlers that ask the platform for details, build a
 * JoinTarget and hand it to Take, while guide changes only touch notifyFlags. PostRequest reaches
 * Take by the same path. The platform's answers land in one shared guest scratch block, so each
 * handler uses them up before the loop goes on. Init or OpenListener must supply a listener before
 * Pump has one to read.
 */
#include "port/game/net/services/online_notifications.h"

#include <array>
#include <cstring>

#include "kit/system/call_log.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_invites.h"
#include "platform/online/platform_online_layers.h"
#include "port/game/net/transport/bit_stream.h"

namespace {

using namespace OnlineNotifications;

Fields& At(u32 object) { return *Translate<Fields>(object); }

constexpr u32 kShortRequestKind = 3;
constexpr u32 kShortRequestBytes = 8;
constexpr u32 kGuideNotification = 9;
constexpr u32 kInviteSessionOffset = 20;
constexpr u32 kInviteFromGameOffset = 80;

// The words the platform answers into.
struct Scratch {
  // The platform fills these words through guest addresses, so they are declared big-endian and
  // converted when read.
  be<u32> id;
  be<u32> parameter;
  be<u32> user;
  be<u32> action;
  be<u64> userId;
  be<u16> payloadSize;
  u8 padding[6];
  u8 invite[kInviteRecordBytes];
  u8 payload[kPayloadBytes];
  BitReader reader;
  JoinTarget target;
};
GuestGlobal<Scratch> g_scratch("OnlineNotifications scratch");

// Platform calls and BitReader take guest addresses, not host pointers; this gives the guest
// address of a Scratch member from its offset.
u32 ScratchAt(size_t offset) { return g_scratch.address() + static_cast<u32>(offset); }

// The one place that fills the pending join, so the first request wins until pendingJoin is zero
// again. With bytes at 8, only session[0] to session[7] change and the rest of joinTarget keeps
// its earlier content.
void Take(Fields& o, u32 kind, u32 user, const JoinTarget& target, u32 bytes) {
  if (o.pendingJoin != 0u) {
    return;
  }
  o.joinUser = static_cast<u8>(user);
  o.pendingJoin = kind;
  std::memcpy(&o.joinTarget, &target, bytes);
}

}  // namespace

void OnlineNotifications::Init(u32 object) {
  Fields& o = At(object);
  o.pendingJoin = 0;
  o.listener = 0;
  // Keeps bits 0 to 4 as they were; 0xE5 becomes 0x05.
  o.notifyFlags &= 0x1F;
  o.listener = PlatformCreateNotificationListener(kListenedAreas);
}

void OnlineNotifications::Pump(u32 object) {
  tol::system::CallLog::Record("OnlineNotifications::Pump");
  Scratch& s = *g_scratch;
  while (XNotifyGetNext(At(object).listener, 0, ScratchAt(offsetof(Scratch, id)),
                        ScratchAt(offsetof(Scratch, parameter))) != 0) {
    const u32 id = s.id;
    const u32 parameter = s.parameter;
    if (id == kNotifyInviteAccepted) {
      OnInviteAccepted(object, parameter);
    } else if (id == kNotifyCustomActionPressed) {
      OnCustomActionPressed(object);
    } else if (id == kGuideNotification) {
      Fields& o = At(object);
      // Bit 0 of the parameter says whether the guide is open: 1 sets 0x20, 0 removes it, and the
      // other flag bits pass through unchanged.
      o.notifyFlags = static_cast<u8>((o.notifyFlags & ~kGuideOpen) | ((parameter & 1) != 0 ? kGuideOpen : 0));
      if (parameter == 0) {
        o.notifyFlags |= kActionCleared;
        XCustomSetAction(0, 0, 1);
      }
    }
  }
}

void OnlineNotifications::OnInviteAccepted(u32 object, u32 user) {
  Scratch& s = *g_scratch;
  // Nonzero means that no invitation could be fetched; the event is then dropped and the object
  // stays as it was.
  if (OnlineGetAcceptedInvite(user, ScratchAt(offsetof(Scratch, invite))) != 0) {
    return;
  }
  JoinTarget& t = s.target;
  // In the invitation record the session description fills bytes 20 to 79, directly before the
  // from-game word at 80; the user id read below sits at byte 8.
  std::memcpy(t.session, s.invite + kInviteSessionOffset, sizeof(t.session));
  std::memset(t.padding60, 0, sizeof(t.padding60));
  t.userId = Load<u64>(ScratchAt(offsetof(Scratch, invite)) + 8);
  const u32 from_game = Load<u32>(ScratchAt(offsetof(Scratch, invite)) + kInviteFromGameOffset);
  // Only the exact value 1 counts as a game invitation; every other value gives kind 4.
  Take(At(object), from_game == 1 ? 1 : 4, user, t, sizeof(JoinTarget));
}

void OnlineNotifications::OnCustomActionPressed(u32 object) {
  Scratch& s = *g_scratch;
  const u32 user_cell = ScratchAt(offsetof(Scratch, user));
  const u32 action_cell = ScratchAt(offsetof(Scratch, action));
  const u32 id_cell = ScratchAt(offsetof(Scratch, userId));
  // Here zero means there is no press to report, the reverse of the extended call below, where
  // zero means success.
  if (XCustomGetLastActionPress(user_cell, action_cell, id_cell) == 0) {
    return;
  }
  Fields& o = At(object);
  if (s.action == 3u) {
    // This word works both ways: it goes in as the buffer's capacity, 256, and is read back below
    // as the size of the payload.
    s.payloadSize = static_cast<u16>(kPayloadBytes);
    if (XCustomGetLastActionPressEx(user_cell, action_cell, id_cell, ScratchAt(offsetof(Scratch, payload)),
                                    ScratchAt(offsetof(Scratch, payloadSize))) == 0) {
      // The reader never goes past the payload buffer, whatever size came back.
      const u32 size = std::min<u32>(s.payloadSize, kPayloadBytes);
      const u32 reader = ScratchAt(offsetof(Scratch, reader));
      BitReader::Init(reader, ScratchAt(offsetof(Scratch, payload)), size, true);
      JoinTarget& t = s.target;
      // The scratch target may still hold an earlier invitation or press, so it is cleared before
      // the new session is read in; this also zeroes the padding that Take copies along.
      std::memset(&t, 0, sizeof(t));
      BitReader::PeekBytes(reader, ScratchAt(offsetof(Scratch, target)), sizeof(t.session));
      t.userId = s.userId;
      Take(o, 2, s.user, t, sizeof(JoinTarget));
    }
  } else if (s.action == 2u) {
    // Only the card player's id, in the target's first 8 bytes.
    JoinTarget t{};
    // The id is kept big-endian so that its bytes land in guest order: 0x0102030405060708 puts 1
    // in session[0] and 8 in session[7].
    const be<u64> id = s.userId;
    std::memcpy(&t, &id, kShortRequestBytes);
    Take(o, 3, s.user, t, kShortRequestBytes);
    return;
  }
  if (s.action == 0u) {
    // This does not go through Take, so the card's player is recorded even while a join is
    // waiting, and a later press replaces it.
    o.notifyFlags |= kCardPressed;
    o.cardUserId = s.userId;
  }
}

void OnlineNotifications::OpenListener(u32 object) {
  Fields& o = At(object);
  o.notifyFlags &= static_cast<u8>(~kGuideOpen);
  o.listener = PlatformCreateNotificationListener(kListenedAreas);
}

void OnlineNotifications::CloseListener(u32 object) {
  if (const u32 listener = At(object).listener; listener != 0) {
    PlatformCloseHandle(listener);
  }
}

void OnlineNotifications::Reset(u32 object) {
  Fields& o = At(object);
  o.listener = 0;
  o.notifyFlags &= 0x3F;
}

u32 OnlineNotifications::ClearCustomAction(u32 object) {
  At(object).notifyFlags |= kActionCleared;
  return XCustomSetAction(0, 0, 1);
}

u32 OnlineNotifications::IsGuideOpen(u32 object) { return (At(object).notifyFlags & kGuideOpen) != 0 ? 1 : 0; }

void OnlineNotifications::PostRequest(u32 object, u32 kind, u32 user, u32 data) {
  JoinTarget t;
  std::memcpy(&t, Translate<u8>(data), sizeof(t));
  // The kind alone decides how much of the local copy reaches the object: 8 bytes for kind 3, 72
  // for the others.
  Take(At(object), kind, user, t, kind == kShortRequestKind ? kShortRequestBytes : sizeof(JoinTarget));
}

u32 OnlineNotifications::HasPendingRequest(u32 object) { return At(object).pendingJoin != 0u ? 1 : 0; }
