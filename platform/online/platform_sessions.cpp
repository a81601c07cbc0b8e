/*
 * Plays the online session service inside the process, with its records in one State behind one
 * mutex. A typical call checks its arguments, then hands Start a piece of work that runs only if
 * the request ends with status 0; that work takes the lock again and looks its handle up afresh,
 * because the handle may have gone in the meantime. Without a script these requests end with
 * kOnlineServiceUnavailable and change nothing. Several handles can name one session by its id,
 * and the session lasts until the last of them is deleted or closed. The functions returning views
 * and lists hand out copies of the records.
 */
#include "platform/online/platform_sessions.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "kit/core/byte_order.h"
#include "kit/core/guest_memory.h"
#include "kit/core/state_reset.h"
#include "kit/system/call_log.h"
#include "kit/system/net_socket.h"
#include "kit/system/xam_user.h"
#include "platform/files/platform_files.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_stats.h"

using tol::u32;
using tol::u64;
using tol::u8;

namespace {

using Address = std::array<u8, kSessionHostAddressBytes>;
using Key = std::array<u8, kSessionKeyBytes>;

struct Handle {
  PlatformSessionId id{};
  // Set by a delete while the guest still holds the handle. The record stays until the handle is
  // closed, but Live no longer finds it.
  bool deleted = false;
  // Filled by a successful create and renewed by each migration through this handle. Comparing it
  // with the address the guest passes decides between taking over and following.
  Address knownHost{};  // the host this machine last heard of
  PlatformSessionHandleView view;
};

// What the handles of one id share. Flags, slots and members are kept per handle instead, in its
// view.
struct Session {
  Address host{};
  Key key{};
  u64 nonce = 0;
  // Counts takeovers only; a handle that follows another host does not add to it.
  u32 migrations = 0;
};

struct State {
  std::mutex lock;
  std::map<PlatformSessionId, Session> sessions;
  std::map<u32, Handle> handles;  // by handle value, in opening order
  std::vector<PlatformQosListenView> listens;
  std::vector<PlatformSessionStatsWrite> stats;
  std::vector<PlatformGameResult> results;
  std::vector<std::string> calls;
  u64 next_id = 0;
  // While set, hosted creates take this id and key instead of making new ones. It stays in force
  // for later creates until a reset.
  std::optional<std::pair<PlatformSessionId, Key>> hosted_as;
};

// Never destroyed: handle objects may be let go of after the statics.
State& TheState() {
  static State* state = new State;
  return *state;
}

// Ids start over as well, so the same sequence of hosted creates gives the same ids after a reset.
// A handle closed later is no longer found and is passed over by OnHandleClosed.
void Reset() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  s.sessions.clear();
  s.handles.clear();
  s.listens.clear();
  s.stats.clear();
  s.results.clear();
  s.calls.clear();
  s.next_id = 0;
  s.hosted_as.reset();
}
const tol::StateResetRegistrar kReset("online sessions", &Reset);

// The caller must hold the lock. The call log gets the text up to the first space, the list gets
// all of it: "OnlineSessionDelete 0x10" is recorded as "OnlineSessionDelete". Recording comes
// first because the move gives the text away.
void Log(State& s, std::string call) {
  tol::system::CallLog::Record(call.substr(0, call.find(' ')));
  s.calls.push_back(std::move(call));
}

template <size_t N>
std::array<u8, N> ReadBytes(u32 address) {
  std::array<u8, N> bytes{};
  tol::memory::Read(bytes.data(), address, N);
  return bytes;
}

// The id lies at the very start of the session information, so no offset is added.
PlatformSessionId IdOf(u32 info) { return ReadBytes<kSessionIdBytes>(info); }

void WriteInfo(u32 info, const PlatformSessionId& id, const Session& session) {
  tol::memory::Write(info, id.data(), id.size());
  tol::memory::Write(info + kSessionHostAddressOffset, session.host.data(), session.host.size());
  tol::memory::Write(info + kSessionKeyOffset, session.key.data(), session.key.size());
}

void RegisterKey(const PlatformSessionId& id, const Session& session) {
  tol::kernel::RegisterSessionKey(id, session.key);
}

// Every request of the service: the online service's refusal unless a
// script says otherwise, its work done on a success.
u32 Start(const char* kind, u32 request, std::function<void()> work, u32 out = 0, u32 out_size = 0, u32 size_cell = 0,
          std::vector<u8> reply = {}) {
  // The reply travels with the error so that a script saying plain success can still deliver it.
  RequestOutcome outcome = RequestOutcome::Error(kOnlineServiceUnavailable);
  outcome.reply = std::move(reply);
  RequestStart start{kind, request, out, out_size, size_cell, std::move(outcome)};
  // The test for empty work matters: some requests only carry a reply, and calling an empty
  // std::function throws.
  start.finished = [work = std::move(work)](u32 status) {
    if (status == 0 && work) work();
  };
  return PlatformStartRequest(std::move(start));
}

// With a block the failure is also written there, so a guest that polls it sees a finished
// request. Without one the return value is all there is.
u32 Refuse(u32 request) {
  return request != 0 ? PlatformFailRequestStart(request, kOnlineBadArguments) : kOnlineBadArguments;
}

// The handle's record when it names a live handle of the service.
Handle* Live(State& s, u32 handle) {
  // The pointer is good only while the lock is held, since closing the handle erases the record.
  // Work that runs later keeps the handle's number and asks again.
  auto it = s.handles.find(handle);
  return it != s.handles.end() && !it->second.deleted ? &it->second : nullptr;
}

// The caller must hold the lock. A second delete does nothing. With two handles on one id,
// deleting the first leaves the session in place, and deleting the second erases it and
// unregisters its key.
void DeleteHandle(State& s, u32 handle) {
  auto it = s.handles.find(handle);
  if (it == s.handles.end() || it->second.deleted) return;
  it->second.deleted = true;
  it->second.view.members.clear();
  const PlatformSessionId id = it->second.id;
  // Runs after the mark above, so the handle being deleted does not count as a remaining user.
  const bool any = std::any_of(s.handles.begin(), s.handles.end(),
                               [&](const auto& h) { return !h.second.deleted && h.second.id == id; });
  if (!any) {
    s.sessions.erase(id);
    tol::kernel::UnregisterSessionKey(id);
  }
}

// A closed handle: deleted when nobody deleted it, then forgotten.
void OnHandleClosed(u32 handle) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  if (s.handles.find(handle) == s.handles.end()) return;
  Log(s, fmt::format("PlatformCloseHandle {:#x}", handle));
  // Has to come before the erase, because the record tells which session the handle belonged to.
  DeleteHandle(s, handle);
  s.handles.erase(handle);
}

// The object behind a guest handle. It exists for its deleter, which turns the loss of the last
// reference into OnHandleClosed.
struct HandleToken {
  u32 handle = 0;
};

u32 OpenHandle() {
  auto token = std::shared_ptr<HandleToken>(new HandleToken, [](HandleToken* t) {
    // Zero means the token never got its number, so there is no record to close.
    if (t->handle != 0) OnHandleClosed(t->handle);
    delete t;
  });
  const u32 handle = PlatformOpenObjectHandle(token);
  // The number is known only once the handle is open, so it is filled in afterwards, through the
  // pointer shared with the opened object.
  token->handle = handle;
  return handle;
}

// Accepts 1 up to kSessionMaxSlots entries with a list address. The upper bound also limits how
// much guest memory the readers below walk through.
bool ValidCount(u32 count, u32 list) { return count != 0 && count <= kSessionMaxSlots && list != 0; }

std::vector<u32> ReadWords(u32 address, u32 count) {
  std::vector<u32> words(count);
  for (u32 i = 0; i < count; ++i) words[i] = tol::memory::Load<u32>(address + 4 * i);
  return words;
}

std::vector<u64> ReadIds(u32 address, u32 count) {
  std::vector<u64> ids(count);
  for (u32 i = 0; i < count; ++i) ids[i] = tol::memory::Load<u64>(address + 8 * i);
  return ids;
}

// The id is delivered in guest byte order and converted on return. If the lookup fails, the user
// counts as id 0.
u64 UserIdOf(u32 user) {
  tol::be<u64> id{};
  return tol::kernel::XamUserGetXUID(user, &id) == 0 ? u64{id} : 0;
}

}  // namespace

// Works in two stages. The id is settled and the handle opened during the call, while the shared
// session record is made, or found, when the request succeeds. Here nonce and handle_cell are
// guest addresses to write to.
u32 OnlineSessionCreate(u32 flags, u32 user, u32 public_slots, u32 private_slots, u32 nonce, u32 info, u32 request,
                        u32 handle_cell) {
  State& s = TheState();
  std::unique_lock guard(s.lock);
  // Logged ahead of the checks, so refused calls appear in the list too.
  Log(s, fmt::format("OnlineSessionCreate flags={:#x} user={} public={} private={}", flags, user, public_slots,
                     private_slots));
  if ((flags & ~kSessionCreateFlagsTaken) != 0 || user >= tol::kernel::kMaxLocalUsers ||
      public_slots + private_slots == 0 || public_slots + private_slots > kSessionMaxSlots || nonce == 0 || info == 0 ||
      handle_cell == 0) {
    guard.unlock();
    return Refuse(request);
  }
  const bool host = (flags & kSessionCreateHost) != 0;
  PlatformSessionId id{};
  std::optional<Key> hosted_key;
  Address own = tol::kernel::OwnTitleAddress();
  if (host && s.hosted_as) {
    id = s.hosted_as->first;
    hosted_key = s.hosted_as->second;
  } else if (host) {
    const u64 n = ++s.next_id;
    // Writes the number high byte first with 0xAE on top: the first id is AE 00 00 00 00 00 00 01.
    // The shift falls from 56 to 0 over eight bytes.
    for (u32 i = 0; i < kSessionIdBytes; ++i) id[i] = static_cast<u8>((n | u64{0xAE} << 56) >> (56 - 8 * i));
  } else {
    id = IdOf(info);
  }
  // A session hosted elsewhere is known here by its information alone.
  Session described;
  // Read now and not in the work below, since the guest may change its copy before the request
  // ends.
  described.host = ReadBytes<kSessionHostAddressBytes>(info + kSessionHostAddressOffset);
  described.key = ReadBytes<kSessionKeyBytes>(info + kSessionKeyOffset);
  // The lock is let go while the handle is opened, because the token's deleter takes the same
  // mutex and std::mutex cannot be locked twice by one thread.
  guard.unlock();
  const u32 handle = OpenHandle();
  guard.lock();
  Handle h;
  h.id = id;
  h.view = PlatformSessionHandleView{handle, host, flags, public_slots, private_slots, false, {}};
  s.handles.emplace(handle, h);
  guard.unlock();
  // The guest has its handle before the request ends. If the create then fails, the handle is live
  // but has no session behind it, which is why later work looks for the session as well.
  tol::memory::Store<u32>(handle_cell, handle);
  return Start("session.create", request, [=] {
    State& st = TheState();
    std::lock_guard g(st.lock);
    // When host and joiner run in the same process, the second create finds the first one's
    // record, keeps it unchanged and receives the same nonce.
    auto it = st.sessions.find(id);
    if (it == st.sessions.end()) {
      Session session = described;
      if (host) {
        session.host = own;
        // A made-up key follows from the id alone. For id AE 00 .. 01, byte 0 is 0xAE ^ 0x5A =
        // 0xF4, byte 1 is 0x00 ^ 0x5B = 0x5B and byte 7 is 0x01 ^ 0x61 = 0x60.
        for (u32 i = 0; i < kSessionKeyBytes; ++i)
          session.key[i] = hosted_key ? (*hosted_key)[i] : static_cast<u8>(id[i % kSessionIdBytes] ^ (0x5A + i));
      }
      // The low half is the last two id bytes plus one: an id ending in 00 01 gives
      // 0x4E4F4E4300000002. The addition is done in 64 bits, so FF FF becomes 0x10000 without
      // wrapping.
      session.nonce = 0x4E4F4E4300000000ull | ((u64{id[6]} << 8 | id[7]) + 1);
      it = st.sessions.emplace(id, session).first;
    }
    tol::memory::Store<u64>(nonce, it->second.nonce);
    // Only a host learns its id, address and key from the call; a joiner supplied them itself.
    if (host) WriteInfo(info, id, it->second);
    if (Handle* h = Live(st, handle)) h->knownHost = it->second.host;
    RegisterKey(id, it->second);
  });
}

// Replaces flags and both slot counts outright. Unlike a create it accepts zero slots in total,
// and it leaves the view's host mark as it was.
u32 OnlineSessionModify(u32 handle, u32 flags, u32 public_slots, u32 private_slots, u32 request) {
  State& s = TheState();
  std::unique_lock guard(s.lock);
  Log(s, fmt::format("OnlineSessionModify {:#x} flags={:#x} public={} private={}", handle, flags, public_slots,
                     private_slots));
  if (Live(s, handle) == nullptr || (flags & ~kSessionCreateFlagsTaken) != 0 ||
      public_slots + private_slots > kSessionMaxSlots) {
    guard.unlock();
    return Refuse(request);
  }
  // Released before Start, as the work takes the lock itself.
  guard.unlock();
  return Start("session.modify", request, [=] {
    State& st = TheState();
    std::lock_guard g(st.lock);
    if (Handle* h = Live(st, handle)) {
      h->view.flags = flags;
      h->view.publicSlots = public_slots;
      h->view.privateSlots = private_slots;
    }
  });
}

namespace {

// The common part of both joins; name serves the log only, and scripts see one kind, session.join,
// for either.
u32 Join(const char* name, u32 handle, std::vector<PlatformSessionMember> members, u32 request) {
  State& s = TheState();
  std::unique_lock guard(s.lock);
  std::string call = fmt::format("{} {:#x}", name, handle);
  for (const PlatformSessionMember& m : members) {
    // Members joined by id are logged as 16 hex digits, local ones by index, as in "
    // user0:public".
    call += m.userIndex == PlatformSessionMember::kById ? fmt::format(" {:#018x}", m.userId)
                                                        : fmt::format(" user{}", m.userIndex);
    call += m.privateSlot ? ":private" : ":public";
  }
  Log(s, std::move(call));
  if (Live(s, handle) == nullptr) {
    guard.unlock();
    return Refuse(request);
  }
  guard.unlock();
  return Start("session.join", request, [=] {
    State& st = TheState();
    std::lock_guard g(st.lock);
    if (Handle* h = Live(st, handle)) {
      for (const PlatformSessionMember& m : members) {
        auto& list = h->view.members;
        // An id is compared with every member's id, local members included, while a local user is
        // matched by index alone.
        const bool there = std::any_of(list.begin(), list.end(), [&](const PlatformSessionMember& o) {
          return m.userIndex == PlatformSessionMember::kById ? o.userId == m.userId : o.userIndex == m.userIndex;
        });
        // A member already present keeps the slot kind of the first join, so joining user 0 twice
        // leaves one entry.
        if (!there) list.push_back(m);
      }
    }
  });
}

// The callers fill one of the two lists and leave the other empty.
u32 Leave(const char* name, u32 handle, std::vector<u32> users, std::vector<u64> ids, u32 request) {
  State& s = TheState();
  std::unique_lock guard(s.lock);
  std::string call = fmt::format("{} {:#x}", name, handle);
  for (u32 u : users) call += fmt::format(" user{}", u);
  for (u64 id : ids) call += fmt::format(" {:#018x}", id);
  Log(s, std::move(call));
  if (Live(s, handle) == nullptr) {
    guard.unlock();
    return Refuse(request);
  }
  guard.unlock();
  return Start("session.leave", request, [=] {
    State& st = TheState();
    std::lock_guard g(st.lock);
    if (Handle* h = Live(st, handle)) {
      auto& list = h->view.members;
      // Each member is tested against the list of its own sort, so leaving by id does not remove
      // someone who joined by index. Names that match nobody are ignored.
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const PlatformSessionMember& m) {
                                  if (m.userIndex == PlatformSessionMember::kById) {
                                    return std::find(ids.begin(), ids.end(), m.userId) != ids.end();
                                  }
                                  return std::find(users.begin(), users.end(), m.userIndex) != users.end();
                                }),
                 list.end());
    }
  });
}

}  // namespace

u32 OnlineSessionJoin(u32 handle, u32 count, u32 users, u32 kinds, u32 request) {
  if (!ValidCount(count, users) || kinds == 0) return Refuse(request);
  std::vector<PlatformSessionMember> members;
  for (u32 i = 0; i < count; ++i) {
    const u32 user = tol::memory::Load<u32>(users + 4 * i);
    // The whole list is checked before anything starts, so one bad index anywhere means that
    // nobody joins.
    if (user >= tol::kernel::kMaxLocalUsers) return Refuse(request);
    members.push_back({user, UserIdOf(user), tol::memory::Load<u32>(kinds + 4 * i) != 0});
  }
  return Join("OnlineSessionJoin", handle, std::move(members), request);
}

// Even an empty join needs a kinds address. It then starts an ordinary request whose work adds no
// members.
u32 OnlineSessionJoinById(u32 handle, u32 count, u32 ids, u32 kinds, u32 request) {
  // A game of local players only joins nobody by id, and that succeeds.
  if ((count != 0 && !ValidCount(count, ids)) || kinds == 0) return Refuse(request);
  std::vector<PlatformSessionMember> members;
  for (u32 i = 0; i < count; ++i) {
    // The two lists have different strides: for i = 2 the id is at ids + 16 and its slot kind at
    // kinds + 8.
    members.push_back({PlatformSessionMember::kById, tol::memory::Load<u64>(ids + 8 * i),
                       tol::memory::Load<u32>(kinds + 4 * i) != 0});
  }
  return Join("OnlineSessionJoinById", handle, std::move(members), request);
}

u32 OnlineSessionLeaveByIndex(u32 handle, u32 count, u32 users, u32 request) {
  if (!ValidCount(count, users)) return Refuse(request);
  return Leave("OnlineSessionLeaveByIndex", handle, ReadWords(users, count), {}, request);
}

u32 OnlineSessionLeave(u32 handle, u32 count, u32 ids, u32 request) {
  if (!ValidCount(count, ids)) return Refuse(request);
  return Leave("OnlineSessionLeave", handle, {}, ReadIds(ids, count), request);
}

u32 OnlineSessionMigrateHost(u32 handle, u32 user, u32 info, u32 request) {
  State& s = TheState();
  std::unique_lock guard(s.lock);
  Log(s, fmt::format("OnlineSessionMigrateHost {:#x} user={}", handle, user));
  Handle* h = Live(s, handle);
  // Besides the local user indexes, the special value kSessionNoLocalHost is accepted for a
  // machine that names no host of its own.
  if (h == nullptr || info == 0 || (user >= tol::kernel::kMaxLocalUsers && user != kSessionNoLocalHost)) {
    guard.unlock();
    return Refuse(request);
  }
  const PlatformSessionId id = h->id;
  // The address is taken at the time of the call; the work below overwrites the same information.
  const auto given = ReadBytes<kSessionHostAddressBytes>(info + kSessionHostAddressOffset);
  const Address own = tol::kernel::OwnTitleAddress();
  guard.unlock();
  return Start("session.migrate", request, [=] {
    State& st = TheState();
    std::lock_guard g(st.lock);
    Handle* live = Live(st, handle);
    auto it = st.sessions.find(id);
    // If the handle or its session has gone, the guest's information is left as it was.
    if (live == nullptr || it == st.sessions.end()) return;
    Session& session = it->second;
    // A machine that migrates with the host it already knew takes over;
    // one told of another host follows it.
    if (given == live->knownHost) {
      // Suppose two handles both know host H. The first migrates with H and takes over, so the
      // session's host becomes this machine. The second then passes the new address, which differs
      // from the H it knew, and merely follows.
      session.host = own;
      session.migrations += 1;
      // One host per session: the calling handle gets the mark and the others with this id lose
      // it.
      for (auto& [other, record] : st.handles) {
        if (record.id == id) record.view.host = other == handle;
      }
    }
    // Done for both outcomes, so a follower also gets the session's current host and key back.
    WriteInfo(info, id, session);
    // Without this, the handle's next migration would be judged against the host before this one.
    live->knownHost = session.host;
  });
}

u32 OnlineSessionDelete(u32 handle, u32 request) {
  State& s = TheState();
  std::unique_lock guard(s.lock);
  Log(s, fmt::format("OnlineSessionDelete {:#x}", handle));
  if (Live(s, handle) == nullptr) {
    guard.unlock();
    return Refuse(request);
  }
  guard.unlock();
  return Start("session.delete", request, [=] {
    State& st = TheState();
    std::lock_guard g(st.lock);
    // The guest's handle stays open after this and still has to be closed, but session calls on it
    // are refused from now on.
    DeleteHandle(st, handle);
  });
}

u32 OnlineSessionStart(u32 handle, u32 flags, u32 request) {
  State& s = TheState();
  std::unique_lock guard(s.lock);
  Log(s, fmt::format("OnlineSessionStart {:#x} flags={:#x}", handle, flags));
  if (Live(s, handle) == nullptr) {
    guard.unlock();
    return Refuse(request);
  }
  guard.unlock();
  return Start("session.start", request, [=] {
    State& st = TheState();
    std::lock_guard g(st.lock);
    // The flags are only logged; the session's state gains no more than this mark.
    if (Handle* h = Live(st, handle)) h->view.started = true;
  });
}

u32 OnlineSessionEnd(u32 handle, u32 request) {
  State& s = TheState();
  std::unique_lock guard(s.lock);
  Log(s, fmt::format("OnlineSessionEnd {:#x}", handle));
  if (Live(s, handle) == nullptr) {
    guard.unlock();
    return Refuse(request);
  }
  guard.unlock();
  return Start("session.end", request, [=] {
    State& st = TheState();
    std::lock_guard g(st.lock);
    // No earlier start is required; ending a session that is not running leaves the mark false.
    if (Handle* h = Live(st, handle)) h->view.started = false;
  });
}

u32 OnlineSessionWriteStats(u32 handle, u32 user_id, u32 view_count, u32 views, u32 request) {
  State& s = TheState();
  std::unique_lock guard(s.lock);
  const u64 id = user_id != 0 ? tol::memory::Load<u64>(user_id) : 0;
  Log(s, fmt::format("OnlineSessionWriteStats {:#x} {:#018x} views={}", handle, id, view_count));
  Handle* h = Live(s, handle);
  // The writer must have joined through this very handle. Ids are compared, so members who joined
  // by index count as well.
  const bool member = h != nullptr && std::any_of(h->view.members.begin(), h->view.members.end(),
                                                  [&](const PlatformSessionMember& m) { return m.userId == id; });
  // A write of no views still reports the member's part in the game.
  if (!member || (view_count != 0 && views == 0)) {
    guard.unlock();
    return Refuse(request);
  }
  // Copied because h may not be used once the lock is released.
  const PlatformSessionId session = h->id;
  guard.unlock();
  return Start("session.stats", request, [=] {
    {
      // The inner block ends the lock before the statistics code is called. The views address is
      // handed on only now, so the guest's list must stay in place until the request ends.
      State& st = TheState();
      std::lock_guard g(st.lock);
      st.stats.push_back({session, id, view_count});
    }
    PlatformStatsApplyWrite(id, view_count, views);
  });
}

u32 OnlineSessionRegister(u32 handle, u32 nonce, u32 results_size, u32 size_cell, u32 results, u32 request) {
  State& s = TheState();
  std::unique_lock guard(s.lock);
  const u64 value = nonce != 0 ? tol::memory::Load<u64>(nonce) : 0;
  Log(s, fmt::format("OnlineSessionRegister {:#x} nonce={:#018x} size={}", handle, value, results_size));
  if (Live(s, handle) == nullptr || nonce == 0) {
    guard.unlock();
    return Refuse(request);
  }
  guard.unlock();
  // A reply of zeros with no work attached. If the guest's buffer is too short, the request layer
  // ends it with kOnlineBufferTooSmall and puts the size needed in size_cell.
  return Start("session.register", request, {}, results, results_size, size_cell,
               std::vector<u8>(kSessionRegistrationBytes, 0));
}

u32 OnlineStubStartRequest(u32 count, u32 entries, u32 reply_size, u32 reply, u32 request) {
  State& s = TheState();
  std::unique_lock guard(s.lock);
  Log(s, fmt::format("OnlineStubStartRequest count={}", count));
  if (count == 0 || count > kGameResultEntriesTaken || entries == 0 || (reply_size != 0 && reply == 0)) {
    guard.unlock();
    return Refuse(request);
  }
  // The entries are copied during the call, so the guest may reuse its list before the request
  // ends.
  std::vector<PlatformGameResult> taken;
  for (u32 i = 0; i < count; ++i) {
    // An entry is a 32-bit word followed directly by a 64-bit one at offset 4, so the second need
    // not lie on an 8-byte boundary.
    const u32 entry = entries + i * kGameResultEntryBytes;
    taken.push_back({tol::memory::Load<u32>(entry), tol::memory::Load<u64>(entry + 4)});
  }
  guard.unlock();
  // The reply is made exactly as long as the guest's buffer, so it always fits and no size cell is
  // needed.
  return Start(
      "session.results", request,
      [taken = std::move(taken)] {
        State& st = TheState();
        std::lock_guard g(st.lock);
        st.results.insert(st.results.end(), taken.begin(), taken.end());
      },
      reply, reply_size, 0, std::vector<u8>(reply_size, 0));
}

// Has no request block: the listen takes effect before the call returns, and the return value is
// the final answer.
u32 OnlineQosListen(u32 info, u32 data, u32 size, u32 bits_per_second, u32 flags) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  Log(s, fmt::format("OnlineQosListen flags={} size={} bps={}", flags, size, bits_per_second));
  if (info == 0 || size > kQosDataLimit || (size != 0 && data == 0)) return kOnlineBadArguments;
  PlatformQosListenView listen;
  listen.id = IdOf(info);
  listen.listener = tol::kernel::OwnTitleAddress();
  listen.flags = flags;
  listen.bitsPerSecond = bits_per_second;
  listen.data.resize(size);
  if (size != 0) tol::memory::Read(listen.data.data(), data, size);
  // Listening again with the same id and address replaces the earlier entry, so the latest data
  // and rate count and the list does not grow.
  auto it = std::find_if(s.listens.begin(), s.listens.end(), [&](const PlatformQosListenView& l) {
    return l.id == listen.id && l.listener == listen.listener;
  });
  if (it != s.listens.end()) {
    *it = std::move(listen);
  } else {
    s.listens.push_back(std::move(listen));
  }
  return 0;
}

void PlatformHostSessionsAs(const PlatformSessionId& id, const std::array<u8, kSessionKeyBytes>& key) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  // A second call replaces the pair set before. Sessions already made keep their id and key.
  s.hosted_as.emplace(id, key);
}

std::vector<PlatformSessionView> PlatformSessions() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  std::vector<PlatformSessionView> views;
  for (const auto& [id, session] : s.sessions) {
    PlatformSessionView v;
    v.id = id;
    v.hostAddress = session.host;
    v.nonce = session.nonce;
    v.migrations = session.migrations;
    for (const auto& [handle, record] : s.handles) {
      // Deleted handles that are still open are left out. A handle whose create failed does not
      // show up either, as no session carries its id.
      if (record.id == id && !record.deleted) v.handles.push_back(record.view);
    }
    views.push_back(std::move(v));
  }
  return views;
}

std::vector<PlatformQosListenView> PlatformQosListens() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.listens;
}

std::vector<PlatformSessionStatsWrite> PlatformSessionStatsWrites() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.stats;
}

std::vector<PlatformGameResult> PlatformGameResults() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.results;
}

// Holds refused calls that reached the log and handle closes too, in the order they happened.
std::vector<std::string> PlatformSessionCalls() {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  return s.calls;
}

u32 OnlineSessionSearchById(u32 id_address, u32 pad, u32 size_cell, u32 results, u32 request) {
  State& s = TheState();
  std::lock_guard guard(s.lock);
  Log(s, fmt::format("OnlineSessionSearchById pad={}", pad));
  if (id_address == 0 || size_cell == 0 || results == 0 || request == 0) return Refuse(request);
  const PlatformSessionId id = IdOf(id_address);
  const u32 size = tol::memory::Load<u32>(size_cell);
  // The reply opens with a count word and an address word. If no session matches, both stay zero
  // and the search succeeds with no results.
  std::vector<u8> reply(8, 0);
  auto it = s.sessions.find(id);
  if (it != s.sessions.end()) {
    // The host's member, when the host has joined one.
    std::optional<u64> host_id;
    for (const auto& [handle, record] : s.handles) {
      if (record.id == id && !record.deleted && record.view.host && !record.view.members.empty()) {
        // Takes the earliest member still in the host's view. The loop runs on, so if several
        // handles carry the host mark, the one with the highest handle value decides.
        host_id = record.view.members.front().userId;
      }
    }
    const u32 count = host_id ? 1 : 0;
    // Header, one result and, if the host's member is known, one property behind it. Resizing adds
    // zeros, so fields not set below read as zero.
    reply.resize(8 + kSearchResultBytes + count * kSearchPropertyBytes, 0);
    // Stores a word high byte first, as the guest reads it: 0x01020304 becomes 01 02 03 04.
    auto put = [&](size_t at, u32 value) {
      for (u32 i = 0; i < 4; ++i) reply[at + i] = static_cast<u8>(value >> (24 - 8 * i));
    };
    put(0, 1);
    // Addresses inside the reply must be guest addresses of its final place, so they count from
    // results and not from this buffer.
    put(4, results + 8);
    std::copy(id.begin(), id.end(), reply.begin() + 8);
    std::copy(it->second.host.begin(), it->second.host.end(), reply.begin() + 8 + kSessionHostAddressOffset);
    std::copy(it->second.key.begin(), it->second.key.end(), reply.begin() + 8 + kSessionKeyOffset);
    put(8 + 76, count);
    if (host_id) {
      const size_t at = 8 + kSearchResultBytes;
      // The property follows the result directly, and the result points to it. Without a property
      // this address stays zero and the count is 0.
      put(8 + 84, results + static_cast<u32>(at));
      put(at, kSearchPropertyHostId);
      // The 64-bit id is split into its high word at offset 16 and its low word at offset 20,
      // which together read as one big-endian value.
      put(at + 16, static_cast<u32>(*host_id >> 32));
      put(at + 20, static_cast<u32>(*host_id));
    }
  }
  // The size comes from the guest's own cell. If it is too small, that cell receives the size
  // needed and the buffer is not touched, so the guest can ask again with more room.
  return Start("session.search", request, nullptr, results, size, size_cell, std::move(reply));
}
