/*
 * Holds accepted invitations, the last custom action press and the custom actions the game sets,
 * all in one locked state. An invitation or press is stored first and announced by a notification
 * second; the game then reads it back into guest memory. Reading removes nothing, so the same
 * invitation or press can be read again until a newer one replaces it or a reset clears it.
 */
#include "platform/online/platform_invites.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/system/call_log.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_requests.h"

using tol::u32;
using tol::u64;
using tol::u8;

namespace {

constexpr u32 kUsers = 4;
// Custom texts longer than this are not taken whole.
constexpr u32 kMaxTextUnits = 256;

struct Invite {
  u64 inviter;
  std::array<u8, 60> session;
  bool fromGame;
};

struct Press {
  u32 user;
  u32 action;
  u64 id;
  std::vector<u8> payload;
};

// `lock` guards the rest. There is one invitation for each user but a single press for the whole
// machine, so a press by one user replaces another's.
struct State {
  std::mutex lock;
  std::map<u32, Invite> invites;
  std::optional<Press> press;
  std::vector<PlatformCustomAction> actions;
};

State& TheState() {
  static State state;
  return state;
}

void Reset() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.invites.clear();
  s.press.reset();
  s.actions.clear();
}
const tol::StateResetRegistrar kReset("invitations and custom actions", &Reset);

}  // namespace

void PlatformAcceptInvite(u32 user, u64 inviter, const std::array<u8, 60>& session, bool from_game) {
  {
    // The inner block ends the lock before the notification is posted. A listener that reads the
    // invitation at once then finds it stored and does not wait on a lock its own thread holds.
    State& s = TheState();
    std::lock_guard guard(s.lock);
    s.invites[user] = Invite{inviter, session, from_game};
  }
  PlatformPostNotification(kNotifyInviteAccepted, user);
}

void PlatformPressCustomAction(u32 user, u32 action, u64 id, std::vector<u8> payload) {
  {
    State& s = TheState();
    std::lock_guard guard(s.lock);
    s.press = Press{user, action, id, std::move(payload)};
  }
  // The notification carries 0, not the user; who pressed is known only from the stored press.
  PlatformPostNotification(kNotifyCustomActionPressed, 0);
}

u32 OnlineGetAcceptedInvite(u32 user, u32 record) {
  if (user >= kUsers || record == 0) {
    return kOnlineBadArguments;
  }
  State& s = TheState();
  std::lock_guard guard(s.lock);
  auto it = s.invites.find(user);
  if (it == s.invites.end()) {
    return kOnlineNotFound;
  }
  // Clears the whole record first, so bytes between and after the fields read as 0. The 60 session
  // bytes from +20 end exactly where the word at +80 begins.
  tol::memory::Fill(record, 0, kInviteRecordBytes);
  tol::memory::Store<u64>(record + 8, it->second.inviter);
  tol::memory::Write(record + 20, it->second.session.data(), 60);
  tol::memory::Store<u32>(record + 80, it->second.fromGame ? 1 : 0);
  return 0;
}

namespace {

// The caller must hold the state's lock, since `p` refers to the stored press.
void WritePress(const Press& p, u32 user, u32 action, u32 id) {
  if (user != 0) tol::memory::Store<u32>(user, p.user);
  if (action != 0) tol::memory::Store<u32>(action, p.action);
  if (id != 0) tol::memory::Store<u64>(id, p.id);
}

}  // namespace

// Here 0 means there is no press, whereas in the extended call below 0 means success.
u32 XCustomGetLastActionPress(u32 user, u32 action, u32 id) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (!s.press) {
    return 0;
  }
  WritePress(*s.press, user, action, id);
  return 1;
}

u32 XCustomGetLastActionPressEx(u32 user, u32 action, u32 id, u32 payload, u32 size) {
  if (size == 0 || payload == 0) {
    return kOnlineBadArguments;
  }
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (!s.press) {
    return kOnlineNotFound;
  }
  WritePress(*s.press, user, action, id);
  // `size` is read as the room and written back as the bytes given. For a 10-byte payload, room
  // for 4 gives the first 4 bytes and stores 4; room for 32 gives all 10 and stores 10. The result
  // never exceeds the u16 it came from, so the cast back loses nothing.
  const u32 room = tol::memory::Load<tol::u16>(size);
  const u32 n = std::min<u32>(room, static_cast<u32>(s.press->payload.size()));
  if (n != 0) tol::memory::Write(payload, s.press->payload.data(), n);
  tol::memory::Store<tol::u16>(size, static_cast<tol::u16>(n));
  return 0;
}

u32 XCustomSetAction(u32 index, u32 text, u32 flags) {
  tol::system::CallLog::Record("XCustomSetAction");
  PlatformCustomAction a{index, std::nullopt, flags};
  if (text != 0) {
    std::u16string t;
    // Stops at the zero or after 256 units, so a text of 300 keeps its first 256. A text that
    // starts with the zero is kept as an empty string, distinct from no text at all.
    for (u32 i = 0; i < kMaxTextUnits; ++i) {
      const char16_t c = tol::memory::Load<tol::u16>(text + 2 * i);
      if (c == 0) break;
      t.push_back(c);
    }
    a.text = std::move(t);
  }
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // Appended even when the index was set before, so the list records each call in order and is not
  // a table of current actions.
  s.actions.push_back(std::move(a));
  return 0;
}

std::vector<PlatformCustomAction> PlatformCustomActions() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.actions;
}
