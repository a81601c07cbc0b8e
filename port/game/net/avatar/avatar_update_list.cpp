/*
 * Brings listed avatar records to a finished description, step by step. Update walks the list,
 * looks at the request block in the record and waits, takes the data or starts the next request. A
 * remote player's description comes from a size query and then the read itself, with a built-in
 * one when that fails; a random one is asked for again until a request succeeds. The list holds
 * addresses only, so a record must stay allocated until Update has taken it out through the leave
 * state.
 */
#include "port/game/net/avatar/avatar_update_list.h"

#include <algorithm>
#include <cstring>

#include "kit/system/xam_user.h"
#include "platform/online/platform_avatar.h"
#include "platform/online/platform_requests.h"
#include "platform/online/platform_users.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/avatar/avatar_assets.h"
#include "port/game/net/avatar/avatar_data.h"
#include "port/game/net/avatar/avatar_model.h"
#include "port/game/net/online/net_peer.h"
#include "port/game/net/online/net_session.h"
#include "port/game/net/online/online_state.h"

namespace {

const GuestGlobal<AvatarUpdateList> g_list("AvatarUpdateList");

constexpr u32 kRandomBodyTypes = 3;

// The description the finished profile read holds for the record: the
// first setting's bytes, at most a description's worth, when the result,
// the setting and its data lie inside the read's buffer. False when there
// is none to take.
bool CopyReadDescription(AvatarModel& m, bool empty_is_none) {
  // Until the flag is 1 the word holds a size, not an address.
  if (m.reservedFlag == 0 || m.profileBuffer == 0) {
    return false;
  }
  const u32 buffer = m.profileBuffer;
  // Summed in 64 bits, so an address near the top of the 32-bit range cannot wrap round and pass
  // the check.
  const u64 end = u64{buffer} + AvatarBlockBytes(buffer);
  auto inside = [&](u32 at, u32 bytes) { return at >= buffer && u64{at} + bytes <= end; };
  if (!inside(buffer, sizeof(tol::kernel::XUSER_READ_PROFILE_SETTING_RESULT))) {
    return false;
  }
  const auto& result = *Translate<tol::kernel::XUSER_READ_PROFILE_SETTING_RESULT>(buffer);
  if (result.settings_count == 0u || !inside(result.settings, sizeof(tol::kernel::XUSER_PROFILE_SETTING))) {
    return false;
  }
  const auto& setting = *Translate<tol::kernel::XUSER_PROFILE_SETTING>(result.settings);
  const u32 bytes = std::min<u32>(setting.value, kAvatarDescriptionSize);
  // An empty setting is a failure for the remote read, but for the copy read a success that leaves
  // the description as it was.
  if (bytes == 0) {
    return !empty_is_none;
  }
  if (!inside(setting.value_high, bytes) || m.metadata == 0u) {
    return false;
  }
  std::memmove(Translate<u8>(m.metadata), Translate<u8>(setting.value_high), bytes);
  return true;
}

bool Pending(const AvatarModel& m) { return m.request[0] == kOnlineRequestPending; }

// Meaningful once the request is no longer pending; the callers here test that first.
bool Succeeded(const AvatarModel& m) { return PlatformGetAsyncRequestResult(m.RequestBlock(), 0, 0) == 0; }

// The remote player's id for the record's slot; false without one.
bool FindRemotePlayer(AvatarModel& m) {
  const u32 session = OnlineState::GetNetSession();
  if (session == 0 || m.playerIndex >= SlotTable::kSlots) {
    return false;
  }
  const u32 handle = NetSessionRecord::At(session).slots.entries[m.playerIndex].handle;
  const u32 player = NetSession::GetPlayerByHandle(session, handle);
  if (player == 0) {
    return false;
  }
  std::memcpy(m.playerId, Translate<PeerPlayer>(player)->userId, 8);
  return true;
}

// The size query ended: the read itself, or a built-in description.
void StartRemoteRead(u32 model) {
  AvatarModel& m = *Translate<AvatarModel>(model);
  const u32 size = m.reservedFlag == 0 ? u32{m.profileBuffer} : 0u;
  if (!Succeeded(m) || size == 0) {
    AvatarModel::UseBuiltInMetadata(model, m.playerIndex);
    m.profileBuffer = 0;
    return;
  }
  const u32 buffer = AllocateMemoryAlt(size);
  if (buffer == 0) {
    AvatarModel::UseBuiltInMetadata(model, m.playerIndex);
    m.profileBuffer = 0;
    return;
  }
  // The word changes from size to address, and the flag with it; the size lives on in the local
  // for the read.
  m.profileBuffer = buffer;
  m.reservedFlag = 1;
  // The block still carries the size query's status and is used again for the read.
  std::memset(m.request, 0, sizeof(m.request));
  if (!FindRemotePlayer(m)) {
    AvatarModel::UseBuiltInMetadata(model, m.playerIndex);
    return;
  }
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), size);
  const u32 started =
      OnlineReadProfileSettingsById(0, GetActiveUserIndex(), 1, model + offsetof(AvatarModel, playerId), 1,
                                    AvatarProfileSettingList(), frame.address(), buffer, m.RequestBlock());
  // Set before the answer is looked at, as the built-in path overwrites the state; the other way
  // round the record would wait on a read that never began.
  m.metadataState = avatar_state::kRemoteRead;
  if (started != kOnlineRequestPending) {
    AvatarModel::UseBuiltInMetadata(model, m.playerIndex);
  }
}

}  // namespace

AvatarUpdateList& AvatarUpdateList::Get() { return g_list.get(); }

u32 GetActiveUserIndex() {
  const u32 system = SystemServicesInstance();
  const u32 input = system != 0 ? u32{Translate<SystemServicesBase>(system)->inputManager} : 0u;
  if (input == 0) {
    return 0;
  }
  const s32 pad = Translate<InputManager>(input)->primaryController;
  return pad >= 0 && pad < 4 ? static_cast<u32>(pad) : 0u;
}

bool AvatarUpdateList::Add(u32 model) {
  AvatarUpdateList& list = Get();
  if (model == 0 || list.count >= kCapacity) {
    return false;
  }
  list.entries[list.count] = model;
  list.count = list.count + 1;
  return true;
}

void AvatarModel::RequestRandomMetadata(u32 model) {
  AvatarModel& m = *Translate<AvatarModel>(model);
  // Clearing comes first: after the start it would wipe the status the request has just been
  // given.
  std::memset(m.request, 0, sizeof(m.request));
  AvatarGetRandomMetadata(kRandomBodyTypes, 1, m.metadata, m.RequestBlock());
  m.metadataState = avatar_state::kRandom;
}

void AvatarModel::UseBuiltInMetadata(u32 model, u32 index) {
  AvatarModel& m = *Translate<AvatarModel>(model);
  const u32 session = OnlineState::GetNetSession();
  const u32 settings = session != 0 ? static_cast<u32>(NetSessionRecord::At(session).settings.value()) : 0u;
  // Settings 0x8005 and index 2 give 5 + 2 = 7 before the remainder, which keeps k a valid index.
  // Without a session the player index alone decides.
  const u32 k = ((settings & 0x7FFF) + index) % kAvatarBuiltInCount;
  if (m.metadata != 0) {
    std::memcpy(Translate<u8>(m.metadata), Translate<u8>(AvatarBuiltInDescription(k)), kAvatarDescriptionSize);
  }
  m.metadataState = avatar_state::kBuiltIn;
}

void AvatarUpdateList::Update() {
  AvatarUpdateList& list = Get();
  u32 i = 0;
  while (i != list.count) {
    const u32 model = list.entries[i];
    AvatarModel& m = *Translate<AvatarModel>(model);
    switch (m.metadataState) {
      case avatar_state::kPresent:
      case avatar_state::kBuiltIn:
        m.metadataState = avatar_state::kReady;
        ++i;
        break;
      case avatar_state::kRandom:
      case avatar_state::kRandomAgain:
        if (!Pending(m)) {
          if (Succeeded(m)) {
            m.metadataState = avatar_state::kReady;
          } else {
            AvatarModel::RequestRandomMetadata(model);
          }
        }
        ++i;
        break;
      case avatar_state::kRemoteRead:
        if (!Pending(m)) {
          if (Succeeded(m) && CopyReadDescription(m, true)) {
            m.metadataState = avatar_state::kReady;
          } else {
            AvatarModel::UseBuiltInMetadata(model, m.playerIndex);
          }
        }
        ++i;
        break;
      case avatar_state::kRemoteSize:
        // StartRemoteRead always leaves this state, for the read or the built-in one, so staying
        // on the entry cannot loop for ever; a built-in record turns ready in this same call.
        if (Pending(m)) {
          ++i;
        } else {
          // Looked at again at once, in the state it is now in.
          StartRemoteRead(model);
        }
        break;
      case avatar_state::kCopyRead:
        if (!Pending(m)) {
          if (Succeeded(m) && CopyReadDescription(m, false)) {
            m.metadataState = avatar_state::kReady;
          } else {
            AvatarModel::RequestRandomMetadata(model);
          }
        }
        ++i;
        break;
      // The last entry fills the gap and i stays, so that one is stepped in this pass too. With 3
      // entries and i = 0, entry 2 moves to 0 and the count is 2; order is not kept.
      case avatar_state::kLeave:
        list.count = list.count - 1;
        if (list.count != 0u) {
          list.entries[i] = list.entries[list.count];
        }
        // Also clears the leaving record itself when it was the last entry.
        list.entries[list.count] = 0;
        break;
      default:
        ++i;
        break;
    }
  }
}
