/*
 * Lets scripts save and load the options through the sign-in monitor and manage the save image
 * that carries them. The save and load natives start their work on the first call, then pump the
 * monitor on each resume until neither fixed-key script instance is left. The image natives each
 * finish in one call and work on the buffer recorded in the state block: allocate, prepare, apply
 * and free. Applying copies the image over the options only after it has been verified.
 */
#include "port/game/script/natives/save_image_natives.h"

#include <cstring>

#include "port/game/core/frame_state/game_app.h"
#include "port/game/core/options/options_record.h"
#include "port/game/net/services/save_names.h"
#include "port/game/net/storage/options_save_buffer.h"
#include "port/game/net/storage/sign_in_monitor.h"
#include "port/game/net/storage/state_block.h"
#include "port/game/script/instance/script_instance_pool.h"
#include "port/game/script/state/game_state_object.h"

namespace {

// Null when the state block records no buffer, so callers have to test the result.
OptionsSaveBuffer* SaveImage() {
  const u32 record = GetStateBlock().saveBuffer;
  return record != 0 ? Translate<OptionsSaveBuffer>(record) : nullptr;
}

bool ModeRequestPending() {
  const u32 game = GameAppInstance();
  return game != 0 && Translate<GameApp>(game)->requestState != 0u;
}

// The storage read's count of bytes, which the state block keeps in its
// second word.
u32 BytesRead() { return GetStateBlock().words[1]; }

}  // namespace

// guest 0x8243CAD0
void NativeSaveOptions(ScriptVm* vm, NativeCallRecord* record) {
  record->SetResultId(0);
  if (record->firstCall != 0) {
    // With this byte at 0 nothing is started and the script goes on at once, with the same result
    // of 0 as after a save.
    if (GetStateBlock().byte6 == 0) {
      return;
    }
    SignInMonitor::StartOptionsScriptA(kOptionsAddress);
    NativeWait(vm);
    return;
  }
  // Sampled before the update, so a mode request raised by the update itself ends the wait only on
  // the next resume.
  const bool pending = ModeRequestPending();
  SignInMonitor::Update(kStateBlockAddress);
  // A pending mode request lets the script go on even while a fixed-key instance is still there;
  // NativeLoadOptions has no such exit.
  if (ScriptInstancePool::HasEitherFixedKey() != 0 && !pending) {
    NativeWait(vm);
  }
}
GUEST_FUNCTION(0x8243CAD0, NativeSaveOptions);

// guest 0x8243CBA0
void NativeLoadOptions(ScriptVm* vm, NativeCallRecord* record) {
  record->SetResultId(0);
  if (record->firstCall != 0) {
    SignInMonitor::StartOptionsScriptB(kOptionsAddress);
    NativeWait(vm);
    return;
  }
  SignInMonitor::Update(kStateBlockAddress);
  if (ScriptInstancePool::HasEitherFixedKey() != 0) {
    NativeWait(vm);
    return;
  }
  // Reached once per load, on the resume that finds both instances gone.
  Options::ApplyLevel();
}
GUEST_FUNCTION(0x8243CBA0, NativeLoadOptions);

// guest 0x8243C700
void NativeAllocSaveImage(ScriptVm*, NativeCallRecord* record) {
  SignInMonitor::AllocateSaveBuffer();
  record->SetResultId(0);
}
GUEST_FUNCTION(0x8243C700, NativeAllocSaveImage);

// guest 0x8243C978
void NativePrepareSaveImage(ScriptVm*, NativeCallRecord* record) {
  // The ids are collected before the image is finished; NativeApplyLoadedSaveImage mirrors this by
  // copying first and restoring the ids afterwards.
  Options::CollectListedIds();
  SignInMonitor::FinishSaveImage(kStateBlockAddress);
  record->SetResultInt(0);
}
GUEST_FUNCTION(0x8243C978, NativePrepareSaveImage);

// guest 0x8243C9D0
void NativeApplyLoadedSaveImage(ScriptVm*, NativeCallRecord* record) {
  // Set before any check, so a refused image and an applied one give the script the same 0; only
  // the log tells them apart.
  record->SetResultInt(0);
  const OptionsSaveBuffer* image = SaveImage();
  // The game copied whatever the buffer held over the options; a damaged or
  // short read now leaves them as they are.
  if (image == nullptr || image->allocation == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "No save image to apply; the options stay as they are");
    return;
  }
  const u32 verdict = SignInMonitor::VerifySaveImage(kStateBlockAddress, BytesRead());
  // The copy below takes its destination and length from the image, so both must equal the
  // options' own address and size before anything is written.
  if (verdict != state_message::kSaveRecordValid || image->dataSize != kOptionsSaveDataSize ||
      image->source != kOptionsAddress) {
    TOL_LOG_WARN(GetCoreLogCategory(),
                 "Save image refused ({:08X}, {} bytes read, data size {}); the options stay as they are", verdict,
                 BytesRead(), image->dataSize.value());
    return;
  }
  std::memmove(Translate<u8>(image->source), Translate<u8>(image->data), image->dataSize);
  Options::RestoreListedIds();
  if (const u32 entry = Load<u32>(kUserEntryRecordTable); entry != 0) {
    // Only the applied bit is added; the other bits of the byte keep their values.
    Store<u8>(entry + kUserEntryAppliedByte, Load<u8>(entry + kUserEntryAppliedByte) | kUserEntryAppliedBit);
  }
}
GUEST_FUNCTION(0x8243C9D0, NativeApplyLoadedSaveImage);

// guest 0x8243C6A0
void NativeFreeSaveImage(ScriptVm*, NativeCallRecord* record) {
  SignInMonitor::FreeSaveBuffer();
  record->SetResultId(0);
}
GUEST_FUNCTION(0x8243C6A0, NativeFreeSaveImage);

// guest 0x8243CA48
void NativeInitSaveData(ScriptVm*, NativeCallRecord* record) {
  // The guest byte makes this run once: later calls skip both steps and still answer 0.
  if (Load<u8>(kSaveDataInitialisedByte) == 0) {
    Store<u8>(kSaveDataInitialisedByte, 1);
    SetSaveNamesByLocale();
    Options::CollectListedIds();
  }
  record->SetResultId(0);
}
GUEST_FUNCTION(0x8243CA48, NativeInitSaveData);
