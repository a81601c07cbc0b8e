#include "port/game/sound/service/async_file.h"

#include <cstring>
#include <string>

#include "platform/files/platform_files.h"
#include "platform/os/last_error.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/package_path.h"

namespace {

PlatformAsyncRequest& RequestOf(u32 record) {
  return *Translate<PlatformAsyncRequest>(AsyncFile::At(record).request);
}

void Empty(AsyncFile& f) {
  f.handle = kAsyncFileNoHandle;
  f.word12 = 0;
  f.resultValue = 0;
  f.position = 0;
  f.fileSize = 0;
  f.startOffset = 0;
  f.overlapped = 0;
  f.pending = 0;
}

std::string BasePath() {
  const char* text = Translate<char>(kSoundBasePathAddress);
  std::string base(text, strnlen(text, kSoundBasePathSize - 1));
  if (base.empty()) {
    base = std::string(kDefaultBasePath) + kPathSeparator;
  }
  return base;
}

}  // namespace

void AsyncFile::Setup(u32 record) {
  AsyncFile& f = At(record);
  std::memset(&f, 0, sizeof(AsyncFile));
  f.classTable = kAsyncFileClass;
  Empty(f);
  f.fileSize = kAsyncFileUnknownSize;
  f.request = record + offsetof(AsyncFile, requestBlock);
}

u32 AsyncFile::OpenPath(u32 record, u32 path, u8 overlapped) {
  AsyncFile& f = At(record);
  u32 attributes = kFileAttributeNormal | (overlapped != 0 ? kFileFlagOverlapped : 0);
  u32 handle = PlatformCreateFile(path, kGenericRead, kFileShareRead, 0, kOpenExisting, attributes, 0);
  if (handle == kInvalidHandleValue) {
    return 1;
  }
  f.handle = handle;
  f.sharedHandle = 0;
  f.overlapped = overlapped != 0 ? 1 : 0;
  f.pending = 0;
  f.resultState = kAsyncReadNone;
  f.position = 0;
  f.startOffset = 0;
  f.fileSize = PlatformGetFileSize(handle, 0);
  return 0;
}

u32 AsyncFile::PollRead(u32 record) {
  AsyncFile& f = At(record);
  if (f.pending == 0) {
    return 0;
  }
  GuestStackFrame frame(4);
  u32 bytes = frame.address();
  Store<u32>(bytes, 0);
  if (PlatformGetOverlappedResult(f.handle, f.request, bytes, 0) != 0) {
    f.pending = 0;
    f.resultState = kAsyncReadCompleted;
    f.resultValue = Load<u32>(bytes);
    f.position = f.position + f.resultValue;
    return 0;
  }
  u32 error = PlatformGetLastError();
  if (error == kErrorIoIncomplete) {
    return 1;
  }
  f.pending = 0;
  f.resultState = kAsyncReadFailed;
  f.resultValue = error;
  return 0;
}

u32 AsyncFile::Read(u32 record, u32 buffer, u32 size, u32 count_word, u8 overlapped) {
  AsyncFile& f = At(record);
  if (f.handle == kAsyncFileNoHandle || f.handle == 0 || buffer == 0 || f.pending != 0) {
    return 1;
  }
  if (overlapped != 0 && f.overlapped != 0 && f.request != 0) {
    PlatformAsyncRequest& r = RequestOf(record);
    r = PlatformAsyncRequest{};
    r.offsetLow = f.startOffset + f.position;
    f.resultState = kAsyncReadNone;
    f.resultValue = 0;
    if (PlatformReadFile(f.handle, buffer, size, 0, f.request) != 0) {
      // Done at once: the poll collects the count.
      f.pending = 1;
      return 0;
    }
    if (PlatformGetLastError() == kErrorIoPending) {
      f.pending = 1;
      return 0;
    }
    f.resultState = kAsyncReadFailed;
    f.resultValue = PlatformGetLastError();
    return 1;
  }
  GuestStackFrame frame(4);
  u32 bytes = frame.address();
  Store<u32>(bytes, 0);
  PlatformSetFilePointer(f.handle, static_cast<s32>(f.startOffset + f.position), 0, 0);
  if (PlatformReadFile(f.handle, buffer, size, bytes, 0) == 0) {
    f.resultState = kAsyncReadFailed;
    f.resultValue = PlatformGetLastError();
    return 1;
  }
  f.resultState = kAsyncReadCompleted;
  f.resultValue = Load<u32>(bytes);
  f.position = f.position + f.resultValue;
  if (count_word != 0) {
    Store<u32>(count_word, f.resultValue);
  }
  return 0;
}

u32 AsyncFile::Close(u32 record) {
  AsyncFile& f = At(record);
  if (f.handle != kAsyncFileNoHandle && f.sharedHandle == 0 && f.handle != 0) {
    if (PlatformCloseHandle(f.handle) == 0) {
      return 1;
    }
  }
  Empty(f);
  f.sharedHandle = 0;
  return 0;
}
GUEST_FUNCTION(0x823E40F0, AsyncFile::Close);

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
  AsyncFile& f = AsyncFile::At(record);
  std::string path = BasePath() + Translate<char>(name);
  if (path.size() >= kAsyncFilePathSize) {
    path.resize(kAsyncFilePathSize - 1);
  }
  f.startOffset = 0;
  f.fileSize = 0;
  f.handle = kAsyncFileNoHandle;
  f.sharedHandle = 0;
  std::memcpy(f.path, path.c_str(), path.size() + 1);
  u32 path_address = record + offsetof(AsyncFile, path);
  u32 layer = FileSystemInstance();
  be<u32> found[2] = {0, 0};
  if (layer != 0 && ResourceManager::FindPackageEntry(layer, path_address, &found[0], &found[1]) != 0) {
    const PackageDirectory& package = *Translate<PackageDirectory>(found[0]);
    const PackageEntry& entry = *Translate<PackageEntry>(found[1]);
    f.handle = package.handle;
    f.startOffset = entry.offset;
    f.fileSize = entry.size;
    f.sharedHandle = 1;
    f.resultState = kAsyncReadInPackage;
    f.overlapped = 1;
    f.resultValue = f.handle;
    f.position = 0;
    return 0;
  }
  f.handle = 0;
  return AsyncFile::OpenPath(record, path_address, overlapped);
}
GUEST_FUNCTION(0x824D4E48, AssetRef::ResolveByName);
