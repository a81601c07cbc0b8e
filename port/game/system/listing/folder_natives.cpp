/*
 * Turns the result of a folder scan into a script array whose indices match the rows of the
 * listing table. The scan must come first, since it sets the count that sizes the array; the loop
 * then trims each file's name in place and stores it as a new string.
 */
#include "port/game/system/listing/folder_natives.h"

#include <cstring>

#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/script/vm/script_value.h"
#include "port/game/system/listing/folder_listing.h"

// guest 0x824D75D8
void ListFolderFilesNative(ScriptVm*, NativeCallRecord* record) {
  const u32 suffix = record->ArgumentPayload(1);
  const bool lower = record->ArgumentPayload(2) != 0;
  ScanFolderBySuffix(record->ArgumentPayload(0), suffix);
  const u32 count = FolderListingCount();
  const u32 descriptor = ScriptArray::Descriptor();
  const s32 array_code = Translate<ScriptTypeDescriptor>(descriptor)->code;
  // Sized for every row up front, so a row skipped below leaves its element in place and later
  // indices do not shift.
  ScriptTypeDescriptor::CreateValue(descriptor, &record->result, static_cast<s32>(count));
  const size_t suffix_length = strnlen(Translate<const char>(suffix), 256);

  GuestStackFrame frame(sizeof(ScriptValue));
  ScriptValue* name = frame.as<ScriptValue>();
  for (u32 i = 0; i < count; ++i) {
    FolderListingEntry& e = FolderListingAt(i);
    if (e.isDirectory != 0) {
      continue;
    }
    const size_t length = strnlen(e.name, sizeof(e.name));
    const size_t stem = length > suffix_length ? length - suffix_length : 0;
    // Cuts the name inside the shared table: "Level1.DAT" with a 4-character suffix becomes
    // "Level1" (10 - 4 = 6). The identifier is not recomputed.
    e.name[stem] = 0;
    if (lower) {
      for (size_t c = 0; c < stem; ++c) {
        if (e.name[c] >= 'A' && e.name[c] <= 'Z') {
          e.name[c] = static_cast<char>(e.name[c] - 'A' + 'a');
        }
      }
    }
    const u32 block = ScriptString::CreateFromTextN(tol::memory::HostToGuest(e.name), static_cast<u32>(stem));
    if (block == 0) {
      // Nothing is written through the missing string: the element stays.
      TOL_LOG_WARN(GetCoreLogCategory(), "Folder listing: no memory for the name of entry {}", i);
      continue;
    }
    *name = ScriptValue{};
    name->SetStringBlock(block);
    // Not an array: the trap, and no element is written from here on.
    if (!GuestCheck(record->result.type == array_code)) {
      name->Release();
      return;
    }
    ScriptArray::SetByIndex(descriptor, &record->result, static_cast<s32>(i), name);
    // Drops the local hold, which leaves the string to the array alone.
    name->Release();
  }
}
GUEST_FUNCTION(0x824D75D8, ListFolderFilesNative);
