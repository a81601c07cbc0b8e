/*
 * Logs each avatar call, marks a model's load done without loading anything, and frees a model
 * through the word that holds its address.
 */
#include "port/game/net/services/avatar_model.h"

#include "kit/system/call_log.h"
#include "port/game/core/memory/allocation_wrappers.h"

namespace {

constexpr u32 kLoadDone = 0;

}  // namespace

// guest 0x824BC570
void AvatarModel::CreateAssets(u32 model) {
  tol::system::CallLog::Record("AvatarAssets::Create");
  // While this byte is 0, loadStatus keeps its value, so a model at 997 stays pending.
  if (Load<u8>(kAvatarLibraryUp) == 0) {
    return;
  }
  Translate<AvatarModel>(model)->loadStatus = kLoadDone;
}
GUEST_FUNCTION(0x824BC570, AvatarModel::CreateAssets);

// guest 0x824BDAE0
void AvatarModel::BuildParts(u32) { tol::system::CallLog::Record("AvatarModel::BuildParts"); }
GUEST_FUNCTION(0x824BDAE0, AvatarModel::BuildParts);

// guest 0x824BD908
void AvatarModel::Release(u32 model_word) {
  tol::system::CallLog::Record("AvatarModel::Release");
  const u32 model = Load<u32>(model_word);
  if (model != 0) {
    FreeMemory(model);
    // Clearing the holder's word makes a second release do nothing.
    Store<u32>(model_word, 0);
  }
}
GUEST_FUNCTION(0x824BD908, AvatarModel::Release);
