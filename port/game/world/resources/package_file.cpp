/*
 * Looks a name up in the mounted packages and answers where its bytes lie: package handle, offset
 * and size. The full path is written either way; on a miss the size is left untouched.
 */
#include "port/game/world/resources/package_file.h"

#include "kit/core/guest_text_global.h"
#include "platform/crt/crt_string.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

auto g_package_format = tol::GuestTextGlobal("PackagePathFormat", "game:\\%s");

}  // namespace

u32 PackagePathFormat() { return g_package_format.address(); }

void LocatePackageFile(u32 name, be<u32>* size, be<u32>* offset, u32 path, be<u32>* handle, u8* found) {
  FormatStringV(path, kPackagePathBufferSize, PackagePathFormat(), name);
  u32 file_layer = FileSystemInstance();
  // Two guest words for the lookup's answers: the first receives the package directory, whose +8
  // is the handle, the second the entry.
  GuestStackFrame frame(8);
  auto* entry = frame.as<be<u32>>();
  auto* block = entry + 1;
  *entry = 0;
  *block = 0;
  if (file_layer != 0 && ResourceManager::FindPackageEntry(file_layer, path, entry, block) != 0) {
    *handle = Load<u32>(*entry + 8);
    *offset = Load<u32>(*block + 4);
    *size = Load<u32>(*block + 8);
    *found = 1;
    return;
  }
  *handle = 0;
  *offset = 0;
  *found = 0;
}
GUEST_FUNCTION(0x824BF048, LocatePackageFile);
