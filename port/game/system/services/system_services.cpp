/*
 * Answers queries about the running system: time, device, screen size, language and region, the
 * user in a pad's slot, and whether a name is on the script's list. Language and region codes are
 * fetched from the platform and then mapped by plain functions that depend on their arguments
 * alone. Both user queries go through one gate that refuses a pad whose slot is not ready. The
 * scaling query asks the current system object through its dispatch table, and so depends on the
 * shared instance that destruction clears.
 */
#include "port/game/core/system/system_services.h"

#include "kit/system/system_settings.h"
#include "platform/crt/crt_string.h"
#include "platform/os/system_info.h"
#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/video_device.h"
#include "port/game/net/online/user_manager.h"
#include "port/game/render/renderer/renderer_setup.h"
#include "port/game/script/instance/state_variable_tree.h"
#include "port/game/system/services/system_constants.h"
#include "port/game/system/services/system_operations.h"

namespace {

GuestGlobal<be<u32>> g_frame_request("FrameRequestWord");

constexpr u32 kRegionNorthAmerica = 0x00FF;

// The user manager's slot `pad` when it is filled and no profile read
// blocks it. The game took the pad as signed and let negative numbers index
// before the slots; only 0 to 3 name a slot.
const UserManager* ReadyUser(s32 pad) {
  // The callers index their arrays with the same pad and do not check it again, so the range test
  // here protects them too. A pending read belongs to the whole manager: while it lasts, all pads
  // are refused.
  u32 manager = *UserManagerInstance();
  if (manager == 0 || pad < 0 || pad >= static_cast<s32>(kUserSlotCount)) {
    return nullptr;
  }
  const auto* users = Translate<UserManager>(manager);
  return users->SlotFilled(static_cast<u32>(pad)) && users->readPending == 0 ? users : nullptr;
}

}  // namespace

GuestGlobal<be<u32>>& FrameRequestWord() { return g_frame_request; }

// Region counts for language 1 alone: with region 0x00FF it gives 0xA6F080D8, with another region
// 0x3F977099. Unlisted languages get that second identifier too.
u32 LanguageIdFor(u32 language, u32 region) {
  switch (language) {
    case 1:
      return region == kRegionNorthAmerica ? 0xA6F080D8 : 0x3F977099;
    case 2:
      return 0xDA0F20E1;
    case 3:
      return 0x48B78AC6;
    case 4:
      return 0xA3920CFF;
    case 5:
      return 0xE771DCBB;
    case 6:
      return 0x679C321A;
    default:
      return 0x3F977099;
  }
}

// Codes are matched as whole values, not bit by bit. Five of them share one identifier, so the
// mapping cannot be reversed, and an unlisted code falls to the default.
u32 RegionIdFor(u32 region) {
  switch (region) {
    case 0x00FF:
      return 0x5F582AAD;
    case 0x0101:
      return 0x8A6241B3;
    case 0x0102:
    case 0x01FC:
    case 0x01FF:
    case 0x0201:
    case 0x03FF:
      return 0x38C37608;
    default:
      return 0x3A7AB201;
  }
}

u32 SystemServices::GetTimeMs() { return PlatformReadTimeStampTicks(); }

u32 SystemServices::GetDevice() { return *DeviceInstance(); }

u32 SystemServices::GetScreenWidth() { return PresentParameters()->backBufferWidth; }

u32 SystemServices::GetScreenHeight() { return PresentParameters()->backBufferHeight; }

// guest 0x824BE638
u32 SystemServices::GetLanguageId() {
  u32 language = PlatformGetLanguage();
  // The region only matters for language 1, and only then is it asked.
  u32 region = language == 1 ? tol::kernel::XGetGameRegion() : 0;
  return LanguageIdFor(language, region);
}
GUEST_FUNCTION(0x824BE638, SystemServices::GetLanguageId);

// guest 0x824BE750
u32 SystemServices::GetRegionId() { return RegionIdFor(tol::kernel::XGetGameRegion()); }
GUEST_FUNCTION(0x824BE750, SystemServices::GetRegionId);

// guest 0x824CA9C8
void SystemServices::ScaledTimeQuery(u32, u32, u32 out_x, u32 out_y, f32 x, f32 y) {
  const u32 system = SystemServicesInstance();
  // Without a system object both extents count as 0 and the results saturate.
  const f32 width = system != 0 ? static_cast<f32>(GuestVirtualCall<u32>(system, system_slot::kGetScreenWidth)) : 0.0f;
  const f32 height =
      system != 0 ? static_cast<f32>(GuestVirtualCall<u32>(system, system_slot::kGetScreenHeight)) : 0.0f;
  const f32 k = Load<f32>(kScreenScaleConstant);
  // The division comes before the scaling: x = 640 on a width of 1280 gives 0.5, then 0.5 * k.
  // Swapping the two steps could change the rounding and with it the truncated result.
  const f32 qx = x / width;
  const f32 qy = y / height;
  const f32 px = qx * k;
  const f32 py = qy * k;
  Store<s32>(out_x, TruncateToS32(px));
  Store<s32>(out_y, TruncateToS32(py));
}
GUEST_FUNCTION(0x824CA9C8, SystemServices::ScaledTimeQuery);

// The size includes the terminator: with size 5 the name "Player" is stored as "Play" and a zero.
// On a result of 0 the buffer is left untouched.
u32 SystemServices::GetUserName(u32 buffer, s32 size, s32 pad) {
  // A size of 0 made the game copy up to 4 GB: nothing is written then.
  if (size <= 0) {
    return 0;
  }
  const UserManager* users = ReadyUser(pad);
  if (users == nullptr) {
    return 0;
  }
  const char* name = users->name[pad];
  // The length is bounded by the field, since a name that fills it may have no terminator.
  u32 length = static_cast<u32>(strnlen(name, kUserNameSize));
  u32 count = std::min(length, static_cast<u32>(size) - 1);
  crt::strncpy(buffer, tol::memory::HostToGuest(name), count);
  // A strncpy that stops at the count adds no terminator, so it is written here; the count is at
  // most size - 1, which keeps this byte inside the buffer.
  Store<u8>(buffer + count, 0);
  return 1;
}

// The value handed back is the slot's region entry. The output is cleared first, so a refused pad
// leaves 0 there as well as returning 0.
u32 SystemServices::GetUserByte(be<u32>* out, s32 pad) {
  *out = 0;
  const UserManager* users = ReadyUser(pad);
  if (users == nullptr) {
    return 0;
  }
  *out = users->region[pad];
  return 1;
}

u32 SystemServices::IsNameListed(u32 text) {
  // The 16 bytes hold two script values of 8 bytes each, the list and the current element. Each
  // copy takes a reference by hand, so each way out, the early return included, has to release
  // what it still holds.
  GuestStackFrame frame(16);
  auto* list = frame.as<ScriptValue>();
  auto* element = list + 1;
  u32 key = HashNameLookup2(NameListVariableName(), kNameListVariableNameLength, kNameSeed);
  *list = *Translate<ScriptValue>(StateVariableTree::Find(key));
  list->AddRef();
  if (list->type == ScriptType::Array) {
    u32 block = list->payload;
    u32 count = Load<u32>(block);
    // The array block starts with its count, and the entries of 8 bytes follow: entry 2 lies at
    // block + 20. Entries that are not strings are passed over.
    for (u32 i = 0; i < count; ++i) {
      *element = *Translate<ScriptValue>(block + 4 + 8 * i);
      element->AddRef();
      if (element->type == ScriptType::String) {
        u32 listed = ScriptValue::ToDisplayText(element);
        // The comparison runs over the listed entry's length and ignores case, so a text that
        // merely begins with the entry matches: "bob" on the list also catches "Bobby".
        if (CompareStringNoCaseN(text, listed, static_cast<u32>(GuestTextAt(listed).size())) == 0) {
          element->Release();
          list->Release();
          return 1;
        }
      }
      element->Release();
    }
  }
  list->Release();
  return 0;
}

u32 SystemServices::GetFrameRequest() { return *g_frame_request; }

// Reading the request leaves it standing; it stays set until this call.
void SystemServices::ClearFrameRequest() { *g_frame_request = 0; }

// Once the instance is 0, code that looks the system up, such as ScaledTimeQuery, takes its branch
// for a missing system.
void SystemServices::Destruct() {
  base.classTable = SystemServicesBaseClassTable();
  SystemServicesInstance() = 0;
}

u32 SystemAnswer32(u32) { return 32; }
u32 SystemAnswer3(u32) { return 3; }
u32 SystemAnswer1(u32) { return 1; }
u32 SystemAnswer0(u32) { return 0; }
void SystemDoNothing(u32) {}
