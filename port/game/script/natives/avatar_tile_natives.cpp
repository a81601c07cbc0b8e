/*
 * Lets scripts create and release avatar models and show picture tiles on widgets. Creating a
 * model can take many frames: the first call starts the asset load and parks model and manifest in
 * a table keyed by the script machine, and each resumption looks them up to finish, wait again or
 * give up. A finished model enters the live list, which the release native checks before it frees
 * anything. The tile natives share the state kept in each picture slot.
 */
#include "port/game/script/natives/avatar_tile_natives.h"

#include <array>
#include <cstring>

#include "platform/online/platform_avatar.h"
#include "port/game/core/input/input_manager.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/net/avatar/avatar_model.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/natives/live_objects.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/world/ui/gamer_picture.h"

namespace {

s32 CodeOf(u32 descriptor) { return Translate<ScriptTypeDescriptor>(descriptor)->code; }

// A model whose assets are still loading, kept across the script's
// resumptions with the manifest they load from.
struct PendingAvatar {
  // Address of the waiting script machine; 0 marks a free entry.
  be<u32> machine;
  be<u32> model;
  be<u32> manifest;
  be<u32> frames;
};
GuestGlobal<std::array<PendingAvatar, ScriptInstancePool::kSlotCount>> g_pending_avatars("PendingAvatarModels");

PendingAvatar* PendingOf(u32 machine) {
  for (PendingAvatar& p : g_pending_avatars.get()) {
    // The test against 0 keeps a machine address of 0 from matching a free entry.
    if (p.machine == machine && machine != 0) {
      return &p;
    }
  }
  return nullptr;
}

// Falls back to user 0 while the system services or their input manager do not exist yet.
u32 PrimaryUser() {
  const u32 system = SystemServicesInstance();
  const u32 input = system != 0 ? u32{Translate<SystemServicesBase>(system)->inputManager} : 0u;
  return input != 0 ? static_cast<u32>(Translate<InputManager>(input)->primaryController.value()) : 0u;
}

void ReleaseModel(u32 model) {
  // Release takes the address of a word that holds the model, not the model itself, so the word is
  // put on the guest stack.
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), model);
  AvatarModel::Release(frame.address());
}

// Builds the loaded model's parts and answers it.
void Finish(NativeCallRecord* record, u32 model, u32 manifest) {
  AvatarModel::BuildParts(model);
  // The manifest was the native's own: no pointer to it outlives the call.
  Translate<AvatarModel>(model)->metadata = 0;
  FreeMemory(manifest);
  // The list is full when this fails. The model would then be unknown to the release native, so it
  // is released here and the script gets no result.
  if (!LiveAvatarModels().Add(model)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Avatar model: {} models are live already; the new one is released",
                  LiveObjectList::kCapacity);
    ReleaseModel(model);
    return;
  }
  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* value = frame.as<ScriptValue>();
  value->Construct(model, CodeOf(kAvatarModelDescriptor));
  record->SetResultCopy(value);
  // The record holds its own copy by now; this gives up the temporary value.
  value->Release();
}

void Begin(ScriptVm* vm, NativeCallRecord* record) {
  const ScriptValue source = record->Argument(0);
  if (source.type != CodeOf(kAvatarSourceDescriptor) || source.payload == 0u) {
    return;
  }
  Store<u8>(kAvatarLibraryUp, 1);
  // In a block of its own rather than on the stack: the load may outlast
  // this call.
  const u32 manifest = AllocateMemory(kAvatarMetadataSize);
  if (manifest == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Avatar model: no memory for its manifest; none is made");
    return;
  }
  // Both calls write to the same block, so the rest need not know whether the metadata is the
  // player's or random.
  if (AvatarGetLocalUserManifest(PrimaryUser(), manifest) == kAvatarNoManifest) {
    AvatarGetRandomMetadata(kRandomAvatarBodyType, kRandomAvatarFlags, manifest, 0);
  }
  const u32 model = AllocateMemory(kAvatarModelSize);
  if (model == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Avatar model: no memory for its {} bytes; none is made", kAvatarModelSize);
    FreeMemory(manifest);
    return;
  }
  AvatarModel& m = *Translate<AvatarModel>(model);
  // Clears the fresh block before any field is set; done later, it would wipe the manifest
  // pointer.
  std::memset(&m, 0, sizeof(m));
  // Create is given nothing but the model, so the manifest has to be in place before it runs.
  m.metadata = manifest;
  AvatarAssets::Create(model);
  m.targetModel = source.payload;
  // Any status but pending counts as finished, so a load that is done at once answers in this same
  // call without using a table entry.
  if (m.request[0] != tol::kernel::kErrorIoPending) {
    Finish(record, model, manifest);
    return;
  }
  PendingAvatar* slot = nullptr;
  for (PendingAvatar& p : g_pending_avatars.get()) {
    if (p.machine == 0u) {
      slot = &p;
      break;
    }
  }
  // With no free entry a later call could not find the model again, so everything is undone now.
  // The model goes first, as it still points to the manifest.
  if (slot == nullptr) {
    ReleaseModel(model);
    FreeMemory(manifest);
    return;
  }
  *slot = {vm->address(), model, manifest, 0};
  NativeWait(vm);
}

}  // namespace

// guest 0x82442130
void NativeCreateAvatarModel(ScriptVm* vm, NativeCallRecord* record) {
  // The record tells a fresh call from a resumption; just the fresh one reads the source and
  // allocates.
  if (record->firstCall != 0) {
    Begin(vm, record);
    return;
  }
  PendingAvatar* pending = PendingOf(vm->address());
  if (pending == nullptr) {
    return;
  }
  // Copied out because the entry is cleared before the two are used, which frees it for another
  // script.
  const u32 model = pending->model;
  const u32 manifest = pending->manifest;
  if (Translate<AvatarModel>(model)->request[0] != tol::kernel::kErrorIoPending) {
    *pending = {};
    Finish(record, model, manifest);
    return;
  }
  // Counts resumptions. With a limit of 600 the first 599 wait again and the 600th gives up.
  pending->frames = pending->frames + 1;
  if (pending->frames < kAvatarLoadFrameLimit) {
    NativeWait(vm);
    return;
  }
  // The game spun on the status for as long as it took; a load that never
  // ends is given up, and the script gets nil.
  TOL_LOG_ERROR(GetCoreLogCategory(), "Avatar model: its assets did not load within {} frames; given up",
                kAvatarLoadFrameLimit);
  *pending = {};
  ReleaseModel(model);
  FreeMemory(manifest);
}
GUEST_FUNCTION(0x82442130, NativeCreateAvatarModel);

// guest 0x824420D8
void NativeReleaseAvatarModel(ScriptVm*, NativeCallRecord* record) {
  const ScriptValue model = record->Argument(0);
  // Remove runs only for a value of the right type, and fails for a model that is not listed. A
  // second release of the same model therefore ends here instead of freeing it twice.
  if (model.type != CodeOf(kAvatarModelDescriptor) || !LiveAvatarModels().Remove(model.payload)) {
    return;
  }
  ReleaseModel(model.payload);
}
GUEST_FUNCTION(0x824420D8, NativeReleaseAvatarModel);

// guest 0x82441640
void NativePollTileTexture(ScriptVm*, NativeCallRecord* record) {
  // Slots past the table are refused: the read would land past it.
  const u32 slot = GamerPicture::Slot(record->ArgumentPayload(0));
  if (slot == 0) {
    record->SetResultInt(0);
    return;
  }
  GamerPicture& r = *Translate<GamerPicture>(slot);
  // A finished picture is not polled again.
  if (r.state != GamerPicture::kReady) {
    GamerPicture::Poll(slot);
  }
  // Reads the state afresh, since the poll may just have finished the picture.
  record->SetResultInt(r.state == GamerPicture::kReady ? 1 : 0);
}
GUEST_FUNCTION(0x82441640, NativePollTileTexture);

// guest 0x82441FF0
void NativeApplyTileTextureToWidget(ScriptVm* vm, NativeCallRecord* record) {
  // Polls with the same record, as both natives take the slot as argument 0. The result it sets is
  // replaced below.
  NativePollTileTexture(vm, record);
  const u32 slot = GamerPicture::Slot(record->ArgumentPayload(0));
  if (slot == 0 || Translate<GamerPicture>(slot)->state != GamerPicture::kReady) {
    record->SetResultInt(0);
    return;
  }
  GamerPicture::Bind(slot, record->ArgumentPayload(1));
  // Reports that the picture was ready, whether or not the key named a widget that could take it.
  record->SetResultInt(1);
}
GUEST_FUNCTION(0x82441FF0, NativeApplyTileTextureToWidget);
