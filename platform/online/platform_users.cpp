/*
 * Answers the game's calls about local and remote users. Sign-in, name and privilege questions go
 * straight to the kernel's user functions, while the asynchronous calls check their guest
 * arguments, copy what they need and hand a RequestStart to the request layer. Achievements and
 * title settings are stored only when their request ends with status 0, whereas contexts and
 * properties are recorded at the start. Contexts with the write log, remote settings, and refusals
 * are separate stores, each with its own lock and reset.
 */
#include "platform/online/platform_users.h"

#include "kit/core/guest_memory.h"
#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_online_layers.h"
#include "platform/online/platform_profiles.h"
#include "platform/online/platform_requests.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "kit/core/state_reset.h"

tol::u32 PlatformGetUserSigninState(tol::u32 pad) { return tol::kernel::XamUserGetSigninState(pad); }

tol::u32 PlatformGetUserXuid(tol::u32 pad, tol::be<tol::u64>* xuid) { return tol::kernel::XamUserGetXUID(pad, xuid); }

tol::u32 PlatformGetUserName(tol::u32 pad, tol::u32 buffer, tol::u32 size) {
  return tol::kernel::XamUserGetName(pad, buffer, size);
}

tol::u32 PlatformCheckUserPrivilege(tol::u32 pad, tol::u32 privilege, tol::be<tol::u32>* held) {
  return tol::kernel::XamUserCheckPrivilege(pad, privilege, held);
}

// The notification goes out as 1 and then 0, and only when the kernel call succeeded, so a refused
// card never reports the system UI as shown.
tol::u32 PlatformShowGamerCardUI(tol::u32 pad, tol::u64 xuid) {
  const tol::u32 answer = tol::kernel::XamShowGamerCardUIForXUID(pad, xuid);
  if (answer == 0) {
    PlatformPostNotification(kNotifySystemUi, 1);
    PlatformPostNotification(kNotifySystemUi, 0);
  }
  return answer;
}

// A missing picture is reported at the start as not found. The texels are written in the finish
// callback and only on status 0, so the target memory must stay valid until the request ends. The
// request itself gets no buffer, because the callback does the writing.
tol::u32 PlatformReadGamerPicture(tol::u32 pad, tol::u32, tol::u32 texels, tol::u32 pitch, tol::u32 height,
                                  tol::u32 request) {
  tol::system::CallLog::Record("PlatformReadGamerPicture");
  if (request == 0) return kOnlineBadArguments;
  if (texels == 0) return PlatformFailRequestStart(request, kOnlineBadArguments);
  if (tol::kernel::LocalUserPictureTexels(pad).empty()) return PlatformFailRequestStart(request, kOnlineNotFound);
  RequestOutcome outcome = RequestOutcome::Success();
  outcome.ticks = 0;
  RequestStart start{"user.picture", request, 0, 0, 0, std::move(outcome)};
  start.finished = [pad, texels, pitch, height](tol::u32 status) {
    if (status == 0) tol::kernel::WriteUserPicture(tol::kernel::kTileKindGamerPicture, pad, texels, pitch, height);
  };
  return PlatformStartRequest(std::move(start));
}

tol::u32 OnlineReadProfileSettings(tol::u32 title_id, tol::u32 pad, tol::u32 count, tol::u32 setting_ids,
                                   tol::be<tol::u32>* size, tol::u32 buffer, tol::u32 request) {
  // A request address of 0 must become a null pointer rather than be translated.
  auto* overlapped = request ? tol::memory::Translate<tol::kernel::XOVERLAPPED>(request) : nullptr;
  return tol::kernel::XamUserReadProfileSettings(title_id, pad, count, setting_ids, size, buffer, overlapped);
}

tol::u32 PlatformShowSigninUI(tol::u32 panes, tol::u32 flags) {
  PlatformPostNotification(kNotifySystemUi, 1);
  const tol::u32 answer = tol::kernel::XamShowSigninUI(panes, flags);
  // The profiles are signed in while this argument is evaluated, so the change is in place before
  // the notification is posted. It falls between the UI's 1 and 0, and all three go out whatever
  // the kernel call answered.
  PlatformPostNotification(kNotifySigninChanged, PlatformSignInConfiguredProfiles());
  PlatformPostNotification(kNotifySystemUi, 0);
  return answer;
}

// No keyboard is shown: the default text is returned as if it had been typed. `result_units`
// counts 16-bit units including the terminator, and its limit of 0x10000 keeps the byte size
// passed on at 0x20000 or less.
tol::u32 PlatformShowKeyboardUI(tol::u32 pad, tol::u32, tol::u32 default_text, tol::u32, tol::u32, tol::u32 result,
                                tol::u32 result_units, tol::u32 request) {
  if (result == 0 || result_units == 0 || result_units > 0x10000 || request == 0 ||
      pad >= tol::kernel::kMaxLocalUsers) {
    return request != 0 ? PlatformFailRequestStart(request, kOnlineBadArguments) : kOnlineBadArguments;
  }
  PlatformPostNotification(kNotifySystemUi, 1);
  std::vector<tol::u8> typed;
  // `i + 1` keeps one unit free for the terminator: with 4 units, "HELLO" comes back as "HEL" and
  // a zero, 8 bytes in all. Without a default text the loop does not run and the answer is an
  // empty string.
  for (tol::u32 i = 0; default_text != 0 && i + 1 < result_units; ++i) {
    const tol::u16 unit = tol::memory::Load<tol::u16>(default_text + 2 * i);
    if (unit == 0) {
      break;
    }
    // High byte first, because the reply is copied as raw bytes and the guest reads big-endian
    // units.
    typed.push_back(static_cast<tol::u8>(unit >> 8));
    typed.push_back(static_cast<tol::u8>(unit));
  }
  typed.push_back(0);
  typed.push_back(0);
  PlatformPostNotification(kNotifySystemUi, 0);
  return PlatformStartRequest(
      RequestStart{"ui.keyboard", request, result, result_units * 2, 0, RequestOutcome::Success(0, std::move(typed))});
}

namespace {

// Guards both the context map and the write log, so that an update of the two is seen as one.
std::mutex g_contexts_lock;
// Latest value by pad and context id; g_writes keeps the whole sequence, repeats included.
std::map<std::pair<tol::u32, tol::u32>, tol::u32> g_contexts;
std::vector<PlatformUserWrite> g_writes;
constexpr tol::u32 kMaxPropertyBytes = 64;
void ResetContexts() {
  std::lock_guard guard(g_contexts_lock);
  g_contexts.clear();
  g_writes.clear();
}
const tol::StateResetRegistrar kReset("user contexts", &ResetContexts);

}  // namespace

// Sets a context value for a pad. The value counts from the start of the request, whatever status
// the request later ends with.
tol::u32 PlatformStartUserRequest(tol::u32 pad, tol::u32 context_id, tol::u32 value, tol::u32 request) {
  if (request == 0 || pad >= tol::kernel::kMaxLocalUsers) {
    return request != 0 ? PlatformFailRequestStart(request, kOnlineBadArguments) : kOnlineBadArguments;
  }
  {
    std::lock_guard guard(g_contexts_lock);
    g_contexts[{pad, context_id}] = value;
    // The false marks a context, as against true for a property. The value is logged as big-endian
    // bytes, 0x01020304 as 01 02 03 04, so both kinds of write have the same form.
    g_writes.push_back({pad,
                        false,
                        context_id,
                        {static_cast<tol::u8>(value >> 24), static_cast<tol::u8>(value >> 16),
                         static_cast<tol::u8>(value >> 8), static_cast<tol::u8>(value)}});
  }
  // The braces above have released the lock, so it is not held while the request layer runs.
  return PlatformStartRequest(RequestStart{"user.context", request, 0, 0, 0, RequestOutcome::Success()});
}

// Here `value` is a guest address, unlike in PlatformStartUserRequest. Up to 64 bytes are copied
// from it at once, so the game may reuse the memory after the call. A size of 0 is accepted with a
// null address and logs an empty property.
tol::u32 PlatformSetUserProperty(tol::u32 pad, tol::u32 property_id, tol::u32 size, tol::u32 value, tol::u32 request) {
  if (request == 0 || pad >= tol::kernel::kMaxLocalUsers || size > kMaxPropertyBytes || (size != 0 && value == 0)) {
    return request != 0 ? PlatformFailRequestStart(request, kOnlineBadArguments) : kOnlineBadArguments;
  }
  {
    std::lock_guard guard(g_contexts_lock);
    std::vector<tol::u8> bytes(size);
    if (size != 0) tol::memory::Read(bytes.data(), value, size);
    g_writes.push_back({pad, true, property_id, std::move(bytes)});
  }
  return PlatformStartRequest(RequestStart{"user.property", request, 0, 0, 0, RequestOutcome::Success()});
}

std::vector<PlatformUserWrite> PlatformUserWrites() {
  // The log is copied under the lock, so the caller's list does not change with later writes.
  std::lock_guard guard(g_contexts_lock);
  return g_writes;
}

// An empty answer means the context was never set since the last reset, which differs from one set
// to 0.
std::optional<tol::u32> PlatformUserContext(tol::u32 pad, tol::u32 context_id) {
  std::lock_guard guard(g_contexts_lock);
  auto it = g_contexts.find({pad, context_id});
  if (it == g_contexts.end()) {
    return std::nullopt;
  }
  return it->second;
}

namespace {

struct RemoteSettings {
  std::mutex lock;
  // Keyed by user id and setting id; a pair that is absent reads as an empty value.
  std::map<std::pair<tol::u64, tol::u32>, std::vector<tol::u8>> values;
};

RemoteSettings& Remote() {
  static RemoteSettings r;
  return r;
}

void ResetRemote() {
  std::lock_guard guard(Remote().lock);
  Remote().values.clear();
}
const tol::StateResetRegistrar kResetRemote("remote profile settings", &ResetRemote);

constexpr tol::u32 kSettingRecord = sizeof(tol::kernel::XUSER_PROFILE_SETTING);
constexpr tol::u32 kResultBlock = sizeof(tol::kernel::XUSER_READ_PROFILE_SETTING_RESULT);

// Stores a big-endian word; the four bytes from `at` must already be within the vector.
void PutWord(std::vector<tol::u8>& bytes, size_t at, tol::u32 value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<tol::u8>(value >> (24 - 8 * i));
}

}  // namespace

void PlatformSetRemoteProfileSetting(tol::u64 id, tol::u32 setting, std::vector<tol::u8> value) {
  std::lock_guard guard(Remote().lock);
  Remote().values[{id, setting}] = std::move(value);
}

// Works in two ways. With no buffer it stores the room needed in the size cell and starts a plain
// request. With a buffer it builds the full reply, with pointers already set for that buffer's
// address, and attaches it to a request that is refused by default. The limits of 16 ids and 32
// settings keep a reply to 512 records.
tol::u32 OnlineReadProfileSettingsById(tol::u32, tol::u32 pad, tol::u32 id_count, tol::u32 ids, tol::u32 setting_count,
                                       tol::u32 setting_ids, tol::u32 size_cell, tol::u32 buffer, tol::u32 request) {
  if (pad >= tol::kernel::kMaxLocalUsers || id_count == 0 || id_count > 16 || ids == 0 || setting_count == 0 ||
      setting_count > 32 || setting_ids == 0 || size_cell == 0 || request == 0) {
    return request != 0 ? PlatformFailRequestStart(request, kOnlineBadArguments) : kOnlineBadArguments;
  }
  // The answer: the result block, the records, then the values in order.
  std::vector<tol::u8> reply(kResultBlock + size_t{id_count} * setting_count * kSettingRecord);
  // One value per id and setting, the settings running fastest: entry n belongs to id n /
  // setting_count and setting n % setting_count. The record loop below relies on this order.
  std::vector<std::vector<tol::u8>> values;
  size_t room_needed = reply.size();
  {
    std::lock_guard guard(Remote().lock);
    for (tol::u32 i = 0; i < id_count; ++i) {
      const tol::u64 id = tol::memory::Load<tol::u64>(ids + 8 * i);
      for (tol::u32 k = 0; k < setting_count; ++k) {
        const tol::u32 setting = tol::memory::Load<tol::u32>(setting_ids + 4 * k);
        auto it = Remote().values.find({id, setting});
        std::vector<tol::u8> value = it != Remote().values.end() ? it->second : std::vector<tol::u8>{};
        // A setting holds at most the size its identifier declares.
        value.resize(std::min<size_t>(value.size(), (setting >> 16) & 0xFFF));
        values.push_back(std::move(value));
        // Adds the size the identifier declares, not the size held: for 0x63E80000 the upper half
        // is 0x63E8, whose low 12 bits are 0x3E8, so 1000 bytes.
        room_needed += (setting >> 16) & 0xFFF;
      }
    }
  }
  size_t total = reply.size();
  for (const auto& v : values) total += v.size();
  if (buffer == 0) {
    // The size any answer may need, whatever the players hold.
    tol::memory::Store<tol::u32>(size_cell, static_cast<tol::u32>(room_needed));
    return PlatformStartOnlineRequest("profile.read.remote", request);
  }
  PutWord(reply, 0, static_cast<tol::u32>(values.size()));
  PutWord(reply, 4, buffer + kResultBlock);
  // Offset of the next value. It has to be taken before the resize, while the reply still ends
  // right behind the records.
  size_t data = reply.size();
  reply.resize(total);
  for (size_t n = 0; n < values.size(); ++n) {
    const size_t at = kResultBlock + n * kSettingRecord;
    // A record is written for a missing value too, with 0 here, size 0 and a null pointer, so the
    // record count always equals ids times settings.
    PutWord(reply, at, values[n].empty() ? 0 : 1);
    PutWord(reply, at + 8, pad);
    // With two settings, n = 3 is the second id's second setting, as 3 % 2 = 1.
    PutWord(reply, at + 16, tol::memory::Load<tol::u32>(setting_ids + 4 * (n % setting_count)));
    reply[at + 24] = 6;  // binary
    PutWord(reply, at + 32, static_cast<tol::u32>(values[n].size()));
    // The pointer is the guest address the value will have once the reply lies in the caller's
    // buffer, not its place in this vector.
    PutWord(reply, at + 36, values[n].empty() ? 0 : buffer + static_cast<tol::u32>(data));
    std::copy(values[n].begin(), values[n].end(), reply.begin() + static_cast<std::ptrdiff_t>(data));
    data += values[n].size();
  }
  // On this path the size cell is an input, the room the caller offers; the cell itself also goes
  // to the request.
  const tol::u32 room = tol::memory::Load<tol::u32>(size_cell);
  RequestStart start{
      "profile.read.remote", request, buffer, room, size_cell, RequestOutcome::Error(kOnlineServiceUnavailable)};
  // What a script's bare success writes.
  start.outcome.reply = std::move(reply);
  return PlatformStartRequest(std::move(start));
}

namespace {

constexpr tol::u32 kMaxAchievementsPerWrite = 64;
constexpr tol::u32 kSettingRecordBytes = 40;
constexpr tol::u32 kBinarySetting = 6;
constexpr tol::u32 kMaxBinarySetting = 1000;
constexpr tol::u32 kMaxSettingsPerWrite = 32;

// Reports bad arguments through the record when there is one, otherwise by the return value alone.
tol::u32 RefuseStart(tol::u32 request) {
  return request != 0 ? PlatformFailRequestStart(request, kOnlineBadArguments) : kOnlineBadArguments;
}

}  // namespace

// The list holds pairs of words, user then achievement id, 8 bytes apart. The whole list is
// checked and copied before the request starts, so one bad user refuses all of it and nothing is
// stored.
tol::u32 PlatformWriteAchievements(tol::u32 count, tol::u32 list, tol::u32 request) {
  if (count == 0 || count > kMaxAchievementsPerWrite || list == 0 || request == 0) {
    return RefuseStart(request);
  }
  std::vector<std::pair<tol::u32, tol::u32>> entries;
  for (tol::u32 i = 0; i < count; ++i) {
    const tol::u32 user = tol::memory::Load<tol::u32>(list + 8 * i);
    if (user >= tol::kernel::kMaxLocalUsers) {
      return RefuseStart(request);
    }
    entries.emplace_back(user, tol::memory::Load<tol::u32>(list + 8 * i + 4));
  }
  RequestStart start{"profile.achievements", request, 0, 0, 0, RequestOutcome::Success()};
  // The callback owns its copy of the pairs, since it may run after this function has returned. A
  // failed request stores no achievement.
  start.finished = [entries = std::move(entries)](tol::u32 status) {
    if (status != 0) return;
    for (const auto& [user, id] : entries) PlatformStoreAchievement(user, id);
  };
  return PlatformStartRequest(std::move(start));
}

// Reads 40-byte records: id at +16, type at +24, size at +32 and data address at +36. As with
// achievements, one unacceptable record refuses the whole write before anything is stored.
tol::u32 OnlineWriteProfileSettings(tol::u32 pad, tol::u32 count, tol::u32 records, tol::u32 request) {
  if (pad >= tol::kernel::kMaxLocalUsers || count == 0 || count > kMaxSettingsPerWrite || records == 0 ||
      request == 0) {
    return RefuseStart(request);
  }
  std::vector<std::pair<tol::u32, std::vector<tol::u8>>> settings;
  for (tol::u32 i = 0; i < count; ++i) {
    const tol::u32 record = records + i * kSettingRecordBytes;
    const tol::u32 type = tol::memory::Load<tol::u8>(record + 24);
    const tol::u32 size = tol::memory::Load<tol::u32>(record + 32);
    const tol::u32 data = tol::memory::Load<tol::u32>(record + 36);
    // Only binary values pass, up to and including 1000 bytes. A size of 0 needs no data address
    // and stores an empty value.
    if (type != kBinarySetting || size > kMaxBinarySetting || (size != 0 && data == 0)) {
      return RefuseStart(request);
    }
    std::vector<tol::u8> bytes(size);
    if (size != 0) tol::memory::Read(bytes.data(), data, size);
    settings.emplace_back(tol::memory::Load<tol::u32>(record + 16), std::move(bytes));
  }
  RequestStart start{"profile.write", request, 0, 0, 0, RequestOutcome::Success()};
  start.finished = [pad, settings = std::move(settings)](tol::u32 status) {
    if (status != 0) return;
    // Settings are applied in record order, so an id given twice is stored twice, the later record
    // last.
    for (const auto& [id, bytes] : settings) PlatformStoreTitleSetting(pad, id, bytes);
  };
  return PlatformStartRequest(std::move(start));
}

namespace {

struct Refusals {
  std::mutex lock;
  // A pair in the set means refused; a pair that is absent is allowed, so after a reset nobody is
  // refused.
  std::set<std::pair<tol::u32, tol::u64>> pairs;
};

Refusals& GetRefusals() {
  static Refusals refusals;
  return refusals;
}

}  // namespace

// The call itself always answers 0; the verdict is in `refused`, which is written on every call
// and must not be null.
tol::u32 PlatformCheckRemoteUser(tol::u32 pad, tol::u64 id, tol::be<tol::u32>* refused) {
  Refusals& r = GetRefusals();
  std::lock_guard guard(r.lock);
  *refused = r.pairs.count({pad, id}) != 0 ? 1u : 0u;
  return 0;
}

void PlatformSetRemoteUserRefused(tol::u32 pad, tol::u64 id, bool refused) {
  Refusals& r = GetRefusals();
  std::lock_guard guard(r.lock);
  // Refusing a pair twice or allowing one that was not refused changes nothing, as the set ignores
  // both.
  if (refused) {
    r.pairs.insert({pad, id});
  } else {
    r.pairs.erase({pad, id});
  }
}

void PlatformClearRemoteUserRefusals() {
  Refusals& r = GetRefusals();
  std::lock_guard guard(r.lock);
  r.pairs.clear();
}

namespace {
// The public clear function doubles as the reset hook, so a state reset and a direct call do the
// same.
const tol::StateResetRegistrar kResetRefusals("remote user refusals", &PlatformClearRemoteUserRefusals);
}  // namespace
