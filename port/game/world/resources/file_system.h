#pragma once

// The game's file layer: the one object through which every data file is
// found, read, written and inflated. It is the resource manager, with the
// platform's file calls added: mounted packages whose directories are used
// in place, whole-file writes, range reads, asynchronous whole-file reads
// into allocated buffers and the streamed, double-buffered read of
// zlib-compressed files. One read is in flight at a time; the resource
// loader's steps start a read and poll it once per pump.

#include <type_traits>

#include "platform/files/platform_files.h"
#include "port/game/core/classes/layer_hook.h"
#include "port/game/world/resources/package_path.h"
#include "port/game/world/resources/resource_manager.h"

// The port's choices for the texts the image holds (the base path is in
// package_path.h).
// A name starting with this device prefix is opened as it stands by
// ReadRange; every other name is put under the base path.
inline constexpr char kDevicePrefix[] = "update:";
static_assert(sizeof(kDevicePrefix) == 8, "seven characters");
// BuildPath: base path, separator and name, or the name alone.
inline constexpr u32 kMaxFilePath = 259;

inline constexpr u32 kReadGranule = 2048;
inline constexpr u32 kStreamChunkSize = 0x80000;
inline constexpr u32 kBounceBufferSize = 0x10000;
inline constexpr u32 kAllocatorBAlignment = 4096;
inline constexpr u32 kAllocatorAAlignment = 64;
// Deflate cannot expand data by more than about 1032 to 1, so a payload
// size beyond that of the compressed bytes is damage, not data.
inline constexpr u32 kMaxInflateRatio = 1032;

// A mounted package: the directory block read from the start of the
// package file and used in place.
struct PackageDirectory {
  be<u32> next;        // +0: on disk 0
  be<u32> previous;    // +4: on disk 0
  be<u32> handle;      // +8: on disk the directory size, header included
  be<s32> lastIndex;   // +12: entry count - 1; negative for none
  be<u32> name;        // +16: heap copy of the package name
  be<u32> firstEntry;  // +20: block + 24
  // +24: the entries, sorted by key
  // The entry with the key, or 0.
  static u32 FindEntry(u32 package, u32 key);
};
static_assert(sizeof(PackageDirectory) == 24);

struct PackageEntry {
  be<u32> key;     // +0: HashPackagePath of the full path
  be<u32> offset;  // +4: from the start of the package file
  be<u32> size;    // +8
  be<u32> reserved[2];
};
static_assert(sizeof(PackageEntry) == 20);

inline constexpr u32 kPackageHeaderSize = 24;

// The key of a package path: from the last byte to the first, each taken
// signed, letters upper-cased and '/' counted as '\', h = h * 131 + byte.
u32 HashPackagePath(u32 path);

struct FileSystem {
  ResourceManager base;          // +0
  be<u32> currentFile;           // +25476: -1 when no read is in flight
  PlatformAsyncRequest request;  // +25480
  be<u32> resultData;            // +25500
  be<u32> resultSize;            // +25504
  u8 terminateOnCompletion;      // +25508
  u8 useAllocatorB;              // +25509
  u8 useAlignedEntry;            // +25510
  u8 streamed;                   // +25511
  u8 fromPackage;                // +25512
  u8 padding[3];

  static FileSystem& At(u32 layer) { return *Translate<FileSystem>(layer); }

  // Allocates and constructs the one file layer and publishes it.
  static u32 Create();
  static void Init(u32 layer);
  // The pump.
  static void Update(u32 layer);
  // Online services and platform tasks (OnlineBackgroundHook); answers 1.
  static u32 ServiceBackground(u32 layer);
  static void SetDefaultBasePath(u32 layer);
  static void MountPackage(u32 layer, u32 name);
  static void WriteWholeFile(u32 layer, u32 path, u32 data, u32 size);
  static u32 ReadRange(u32 layer, u32 name, u32 buffer, u32 offset, u32 count, u32 keep_open);
  static void CloseFile(u32 layer, u32 handle);
  static u32 BeginRead(u32 layer, u32 name, u32 data_word, u32 size_word, u32 use_allocator_b, u32 use_aligned_entry);
  static u32 BeginCompressedRead(u32 layer, u32 name, u32 data_word, u32 size_word, u32 use_allocator_b,
                                 u32 use_aligned_entry);
  static u32 BeginReadText(u32 layer, u32 name, u32 data_word, u32 size_word, u32 use_aligned_entry);
  // The begin-reads the load steps name: A plain, B and C compressed.
  static u32 BeginReadA(u32 layer, u32 name, u32 data_word, u32 size_word, u32 use_allocator_b, u32 use_aligned_entry);
  static u32 BeginReadB(u32 layer, u32 name, u32 data_word, u32 size_word, u32 use_allocator_b, u32 use_aligned_entry);
  static u32 BeginReadC(u32 layer, u32 name, u32 data_word, u32 size_word, u32 use_allocator_b, u32 use_aligned_entry);
  // 1 when no read is in flight or the one in flight has ended.
  static u8 PollRead(u32 layer, u32 token);
  static void FreeLoaded(u32 layer, u32 block, u32 from_allocator_b);
  static void NoOperation(u32 layer);
  static u32 AnswerZero(u32 layer);
  static void FlushPending(u32 layer, u32 wait);
  static void SelectLanguage(u32 layer);
  // Tears the file layer down and clears the global pointer.
  static void Destroy();
  static u32 DeletingDestructor(u32 layer, u32 flags);

  // Writes the full path of a name into `out` (kMaxFilePath + 1 bytes);
  // false when it would not fit.
  static bool BuildPath(u32 layer, u32 name, u32 out);
};
static_assert(offsetof(FileSystem, currentFile) == 25476);
static_assert(offsetof(FileSystem, request) == 25480);
static_assert(offsetof(FileSystem, terminateOnCompletion) == 25508);
static_assert(offsetof(FileSystem, fromPackage) == 25512);
static_assert(sizeof(FileSystem) == 25516);
static_assert(std::is_trivially_copyable_v<FileSystem>);

// guest 0x8267CD4C: the file layer, 0 before it exists and after it is gone.
be<u32>& FileSystemInstance();

// The class table the port builds for the file layer, in the image's slot
// order.
u32 FileSystemClassTable();

// Languages the system object names, and the variants they select.
inline constexpr u32 kLanguageVariantA = 0xA3920CFF;  // variant 4
inline constexpr u32 kLanguageVariantB = 0x48B78AC6;  // variant 5
inline constexpr u32 kLanguageVariantC = 0x679C321A;  // variant 6
inline constexpr u32 kLanguageVariantD = 0xE771DCBB;  // variant 10

// The online layer's part of the background service: its user manager's
// notifications and its state's poll, in that order. The online layer
// installs it.
LayerHook<void()>& OnlineBackgroundHook();
