/*
 * Opens a file, reads it in one piece into a block of its exact size and passes that block to the
 * caller, who then has to free it. The answer stays -1 until every byte has arrived, and each path
 * after a successful open ends at the same close.
 */
#include "port/game/render/shaders/file_to_memory.h"

#include <limits>

#include "platform/files/platform_files.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/render/renderer/render_log.h"

namespace {

// Generic read, as the game opens its files.
constexpr u32 kReadAccess = 0x120089;

}  // namespace

s32 LoadFileToMemory(u32 path, u32 out_data) {
  // Cleared before anything can fail, so a caller finds 0 after each failure and for an empty
  // file.
  Store<u32>(out_data, 0);
  const u32 handle = PlatformCreateFile(path, kReadAccess, 0, 0, kOpenExisting, 0, 0);
  if (handle == kInvalidHandleValue) {
    return -1;
  }
  const u32 size = PlatformGetFileSize(handle, 0);
  s32 answer = -1;
  // The answer is signed: a size of 0x80000000 would come back negative and look like a failure.
  if (size == kInvalidFileSize || size > static_cast<u32>(std::numeric_limits<s32>::max())) {
    TOL_LOG_WARN(RenderLog(), "File load: the file at {:08X} has no size a load can hold", path);
  } else if (size == 0) {
    answer = 0;
  } else if (const u32 block = AllocateMemoryAlt(size); block == 0) {
    TOL_LOG_WARN(RenderLog(), "File load: no block of {} bytes for the file at {:08X}", size, path);
  } else {
    GuestStackFrame read_frame(4);
    Store<u32>(read_frame.address(), 0);
    // A read that succeeds but delivers fewer bytes counts as a failure too.
    if (PlatformReadFile(handle, block, size, read_frame.address(), 0) == 0 ||
        Load<u32>(read_frame.address()) != size) {
      TOL_LOG_WARN(RenderLog(), "File load: the file at {:08X} read {} of its {} bytes", path,
                   Load<u32>(read_frame.address()), size);
      FreeMemory(block);
    } else {
      // The allocation may round past the file: its readers stop at its end.
      NoteLoadedFile(block, size);
      Store<u32>(out_data, block);
      answer = static_cast<s32>(size);
    }
  }
  PlatformCloseHandle(handle);
  return answer;
}
