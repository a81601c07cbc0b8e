/*
 * Opens, reads and closes streaming files through the platform's file calls, on records that live
 * in guest memory. ResolveByName points a record at a package entry or falls back to OpenPath;
 * Read then finishes at once or leaves a request outstanding, which PollRead turns into a result
 * and a new position. State between calls sits in the record, except for the path limits, which
 * are kept in a map under a mutex. Setup has to come first, since it supplies the request block
 * that overlapped reads need.
 */
#include "port/game/sound/service/async_file.h"

#include <cstddef>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "kit/core/guest_atomic.h"
#include "kit/core/guest_globals.h"
#include "platform/crt/crt_string.h"
#include "platform/files/platform_files.h"
#include "platform/os/last_error.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/world/resources/package_file.h"

namespace {

constexpr char kPathFormatText[] = "%s";
// The base path carries its own separator.
constexpr char kNameFormatText[] = "%s%s";

struct AsyncFileImage {
  // Runs during static initialization and registers both texts, terminators included (3 and 5
  // bytes), for the guest addresses that OpenPath and ResolveByName hand to the formatter.
  AsyncFileImage() {
    tol::memory::RegisterGlobalInitializer(kAsyncFilePathFormat, kPathFormatText, sizeof(kPathFormatText));
    tol::memory::RegisterGlobalInitializer(kAsyncFileNameFormat, kNameFormatText, sizeof(kNameFormatText));
  }
};
const AsyncFileImage kAsyncFileImage;

PlatformAsyncRequest& RequestOf(const AsyncFile& f) { return *Translate<PlatformAsyncRequest>(f.request); }

// A package entry shares its package's handle: a read must not run into
// the next entry's bytes.
u32 ClampToEntry(const AsyncFile& f, u32 count) {
  if (f.sharedHandle == 0 || f.fileSize == kAsyncFileUnknownSize) {
    return count;
  }
  // At or past the end the answer is 0, where the unsigned subtraction would wrap. With fileSize
  // 1000 and position 900, a count of 200 becomes 100.
  u32 left = f.position < f.fileSize ? f.fileSize - f.position : 0;
  return count < left ? count : left;
}

// The records whose path room is smaller than the port's record, by their
// address; the streaming threads set theirs up too.
struct PathRooms {
  std::mutex mutex;
  std::unordered_map<u32, u32> rooms;
};
PathRooms& Rooms() {
  // A function-local static is built once on first use, even with several threads calling, and
  // does not depend on the order of static initializers.
  static PathRooms rooms;
  return rooms;
}

}  // namespace

void AsyncFile::LimitPathRoom(u32 record, u32 room) {
  PathRooms& r = Rooms();
  std::lock_guard lock(r.mutex);
  // A full room is kept as no entry at all, which PathRoom reads as kAsyncFilePathSize, so the map
  // holds only the limited records.
  if (room >= kAsyncFilePathSize) {
    r.rooms.erase(record);
  } else {
    r.rooms[record] = room;
  }
}

u32 AsyncFile::PathRoom(u32 record) {
  PathRooms& r = Rooms();
  std::lock_guard lock(r.mutex);
  const auto it = r.rooms.find(record);
  return it == r.rooms.end() ? kAsyncFilePathSize : it->second;
}

u32 AsyncFile::Setup(u32 record) {
  // Drops a limit left by an earlier record at the same address. A smaller room must therefore be
  // set after Setup, not before.
  LimitPathRoom(record, kAsyncFilePathSize);
  AsyncFile& f = At(record);
  f.classTable = kAsyncFileClass;
  f.handle = kAsyncFileNoHandle;
  f.word12 = 0;
  f.resultValue = 0;
  f.position = 0;
  f.fileSize = 0;
  f.overlapped = 0;
  f.pending = 0;
  u32 block = AllocateFrameworkMemory(kAsyncFileRequestSize);
  f.request = block;
  // Without a block the record still serves synchronous reads, while an overlapped Read answers 1.
  if (block != 0) {
    RequestOf(f) = PlatformAsyncRequest{};
    RequestOf(f).event = record;
  }
  return record;
}
GUEST_FUNCTION(0x823E42D0, AsyncFile::Setup);

u32 AsyncFile::OpenPath(u32 record, u32 path, u8 overlapped) {
  GuestStackFrame frame(kAsyncFileOpenPathSize + 1);
  const u32 text = frame.address();
  // A path the buffer cannot hold would open a cut name, another file.
  if (FormatStringV(text, kAsyncFileOpenPathSize, kAsyncFilePathFormat, path) < 0) {
    return 1;
  }
  for (char* c = Translate<char>(text); *c != 0; ++c) {
    if (*c == '/') {
      *c = '\\';
    }
  }
  const u32 attributes = overlapped != 0 ? kFileFlagOverlapped : 0;
  const u32 handle = PlatformCreateFile(text, kGenericRead, 0, 0, kOpenExisting, attributes, 0);
  if (handle == kInvalidHandleValue) {
    PlatformGetLastError();
    return 1;
  }
  AsyncFile& f = At(record);
  // Has to match how the handle was opened, as Read and Seek choose their branch by it.
  f.overlapped = overlapped;
  f.position = 0;
  // The size is asked for before the handle is stored, so on failure the handle is closed here and
  // the record never refers to it.
  const u32 size = PlatformGetFileSize(handle, 0);
  if (size == kInvalidFileSize) {
    PlatformCloseHandle(handle);
    return 1;
  }
  f.fileSize = size;
  f.handle = handle;
  return 0;
}
GUEST_FUNCTION(0x823E41A8, AsyncFile::OpenPath);

u32 AsyncFile::Read(u32 record, u32 buffer, u32 size, u32 count_word, u8 overlapped) {
  AsyncFile& f = At(record);
  // Cleared ahead of the checks, so a call that is turned away does not leave an earlier read's
  // result to be taken for its own.
  f.resultState = kAsyncReadNone;
  f.resultValue = 0;
  if (buffer == 0 || f.handle == kAsyncFileNoHandle) {
    return 1;
  }
  const u32 count = ClampToEntry(f, size);
  GuestStackFrame frame(4);
  const u32 bytes = frame.address();
  Store<u32>(bytes, 0);
  // Both the call and the record must be overlapped; a plain read on an overlapped record takes
  // the synchronous path below.
  if (overlapped != 0 && f.overlapped != 0) {
    if (f.request == 0) {
      return 1;
    }
    PlatformAsyncRequest& r = RequestOf(f);
    // Setup stored the record's address in this field; it goes to 0 so that the platform call gets
    // no event with the request.
    r.event = 0;
    // Built anew for each read: startOffset 4096 and position 100 give 4196.
    r.offsetLow = f.startOffset + f.position;
    f.pending = 0;
    if (PlatformReadFile(f.handle, buffer, count, bytes, f.request) != 0) {
      if (PlatformGetLastError() == kErrorIoPending) {
        f.pending = 1;
      }
      f.resultState = kAsyncReadCompleted;
      f.position = f.position + Load<u32>(bytes);
      f.resultValue = Load<u32>(bytes);
      return 0;
    }
    const u32 error = PlatformGetLastError();
    if (error == kErrorIoPending) {
      // The position stays put until PollRead adds the bytes. Poll until it answers 0 before the
      // next Read, which would use the same offset and the same request block, and keep the buffer
      // alive until then.
      f.pending = 1;
      return 0;
    }
    // The error was saved first, because this call can replace the platform's last error.
    PlatformGetOverlappedResult(f.handle, f.request, bytes, 1);
    f.resultValue = error;
    f.pending = 0;
    f.resultState = kAsyncReadFailed;
    return 1;
  }
  // An overlapped record keeps its place in position, and a package's handle also serves other
  // entries, so the file pointer is set before each such read. A plain record reads on from where
  // its last read or Seek left the pointer.
  if (f.overlapped == 1 && PlatformSetFilePointer(f.handle, static_cast<s32>(f.startOffset + f.position), 0,
                                                  kFileBegin) == kInvalidSetFilePointer) {
    return 1;
  }
  if (PlatformReadFile(f.handle, buffer, count, bytes, 0) == 0) {
    return 1;
  }
  const u32 done = Load<u32>(bytes);
  if (count_word != 0) {
    Store<u32>(count_word, done);
  }
  f.position = f.position + done;
  return 0;
}
GUEST_FUNCTION(0x823E3E48, AsyncFile::Read);

u32 AsyncFile::PollRead(u32 record) {
  AsyncFile& f = At(record);
  if (f.handle == kAsyncFileNoHandle || f.request == 0 || f.pending == 0) {
    return 0;
  }
  // The file layer's worker completes the request on its own thread.
  if (tol::memory::AtomicLoadU32(f.request + offsetof(PlatformAsyncRequest, status)) == kStatusPending) {
    return 1;
  }
  if (f.pending == 1) {
    GuestStackFrame frame(4);
    const u32 bytes = frame.address();
    Store<u32>(bytes, 0);
    // No wait is asked for, as the status has already left pending. On failure the position does
    // not move, so the same range can be read again.
    if (PlatformGetOverlappedResult(f.handle, f.request, bytes, 0) != 0) {
      f.resultState = kAsyncReadCompleted;
      f.position = f.position + Load<u32>(bytes);
      f.resultValue = Load<u32>(bytes);
    } else {
      f.resultState = kAsyncReadFailed;
      f.resultValue = PlatformGetLastError();
    }
  }
  // Once this is 0 a further poll returns at the first check, so the bytes are added to the
  // position only once.
  f.pending = 0;
  return 0;
}
GUEST_FUNCTION(0x823E3D80, AsyncFile::PollRead);

u32 AsyncFile::Seek(u32 record, u32 offset) {
  AsyncFile& f = At(record);
  if (f.handle == kAsyncFileNoHandle) {
    return 1;
  }
  if (f.overlapped != 0) {
    if (f.request == 0) {
      return 1;
    }
    // No platform call is needed here: the next overlapped Read builds its offset from position,
    // and a synchronous one moves the pointer itself.
    RequestOf(f).offsetLow = offset + f.startOffset;
    RequestOf(f).offsetHigh = 0;
    f.position = offset;
    return 0;
  }
  return PlatformSetFilePointer(f.handle, static_cast<s32>(offset + f.startOffset), 0, kFileBegin) ==
                 kInvalidSetFilePointer
             ? 1
             : 0;
}
GUEST_FUNCTION(0x823E4050, AsyncFile::Seek);

// Reports the handle's own pointer, counted from the start of the file with startOffset included.
// Seek on an overlapped record does not move it.
u32 AsyncFile::GetPosition(u32 record, u32 out) {
  AsyncFile& f = At(record);
  u32 where = kInvalidSetFilePointer;
  if (f.handle != kAsyncFileNoHandle) {
    where = PlatformSetFilePointer(f.handle, 0, 0, kFileCurrent);
  }
  Store<u32>(out, where);
  return where == kInvalidSetFilePointer ? 1 : 0;
}
GUEST_FUNCTION(0x823E3FD8, AsyncFile::GetPosition);

u32 AsyncFile::IsOpen(u32 record) { return At(record).handle != kAsyncFileNoHandle ? 1 : 0; }
GUEST_FUNCTION(0x823E40D8, AsyncFile::IsOpen);

u32 AsyncFile::GetSize(u32 record, u32 out) {
  const u32 size = At(record).fileSize;
  Store<u32>(out, size);
  return size == kAsyncFileUnknownSize ? 1 : 0;
}
GUEST_FUNCTION(0x823E3D40, AsyncFile::GetSize);

// The value depends on the state: bytes after a completed read, the platform error after a failed
// one, and the package's handle after ResolveByName found an entry.
u32 AsyncFile::GetLastResult(u32 record, u32 state_out, u32 value_out) {
  Store<u32>(state_out, At(record).resultState);
  Store<u32>(value_out, At(record).resultValue);
  return 0;
}
GUEST_FUNCTION(0x823E3D60, AsyncFile::GetLastResult);

u32 AsyncFile::GetKindCode(u32 /*record*/) { return kAsyncFileKindCode; }
GUEST_FUNCTION(0x823E3D20, AsyncFile::GetKindCode);

u32 AsyncFile::GetAlignmentFor(u8 overlapped) { return overlapped != 0 ? kAsyncFileSectorAlignment : 1; }
GUEST_FUNCTION(0x823E3D28, AsyncFile::GetAlignmentFor);

u32 AsyncFile::Close(u32 record) {
  AsyncFile& f = At(record);
  // A package's handle is only forgotten, not closed. If the platform refuses to close a loose
  // file, the fields keep their values and Close can be called again.
  if (f.handle != kAsyncFileNoHandle && f.sharedHandle == 0) {
    if (PlatformCloseHandle(f.handle) == 0) {
      return 1;
    }
  }
  // The request block stays with the record, so it can be opened again without another Setup.
  f.handle = kAsyncFileNoHandle;
  f.word12 = 0;
  f.resultValue = 0;
  f.position = 0;
  f.fileSize = 0;
  f.startOffset = 0;
  f.overlapped = 0;
  f.pending = 0;
  return 0;
}
GUEST_FUNCTION(0x823E40F0, AsyncFile::Close);

// Leaves the handle alone, so Close has to be called separately. With request at 0, an overlapped
// Read answers 1 from here on.
void AsyncFile::Destruct(u32 record) {
  AsyncFile& f = At(record);
  f.classTable = kAsyncFileClass;
  f.request = 0;
}
GUEST_FUNCTION(0x823E4180, AsyncFile::Destruct);

u32 AssetRef::ResolveByName(u32 record, u32 name, u8 overlapped) {
  if (name == 0) {
    return 1;
  }
  // One frame holds both texts: 128 bytes for the whole name, then 256 for the path.
  GuestStackFrame frame(kAsyncFileNameSize + kAsyncFilePathSize);
  const u32 full = frame.address();
  // The look-up's path is formatted here and copied into the record as far
  // as its room holds.
  const u32 path = full + kAsyncFileNameSize;
  const u32 texts[2] = {kSoundBasePathAddress, name};
  // A cut name would find (or open) another file.
  if (FormatStringTexts(full, kAsyncFileNameSize, kAsyncFileNameFormat, texts, 2) < 0) {
    return 1;
  }
  AsyncFile& f = AsyncFile::At(record);
  // OpenPath writes neither startOffset nor sharedHandle, so values left from an earlier asset
  // would shift or clamp the reads of a loose file.
  f.startOffset = 0;
  f.fileSize = 0;
  f.handle = kAsyncFileNoHandle;
  f.sharedHandle = 0;
  // Gives strnlen and OpenPath a terminated string even if the look-up writes no path.
  Store<u8>(path, 0);
  LocatePackageFile(full, &f.fileSize, &f.startOffset, path, &f.handle, &f.sharedHandle);
  // A room of 0 stores nothing, as room - 1 would wrap. A room of 64 keeps at most 63 characters
  // and the terminator.
  if (const u32 room = AsyncFile::PathRoom(record); room != 0) {
    const char* from = Translate<char>(path);
    char* to = Translate<char>(record + offsetof(AsyncFile, path));
    const size_t n = strnlen(from, room - 1);
    std::memmove(to, from, n);
    to[n] = 0;
  }
  if (f.sharedHandle != 0) {
    f.resultState = kAsyncReadInPackage;
    // Set whatever the caller asked for, so that even synchronous reads place the shared handle's
    // pointer first.
    f.overlapped = 1;
    f.resultValue = f.handle;
    return 0;
  }
  return AsyncFile::OpenPath(record, path, overlapped);
}
GUEST_FUNCTION(0x824D4E48, AssetRef::ResolveByName);
