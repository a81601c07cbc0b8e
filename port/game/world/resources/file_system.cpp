/*
 * Reads files through one shared asynchronous request, replaces whole files on disk, and mounts
 * packages whose entries stand in for loose files. A begin-read looks the path up in the mounted
 * packages, then on disk, and issues the first request; PollRead must then be called until it
 * answers 1, because checking, inflating and closing happen there. currentFile marks the layer as
 * busy, so a second begin-read is refused. Compressed reads also share one stream state and one
 * inflater. Create sets up the layer that the other calls take, and Destroy unloads the resources
 * before it closes the packages.
 */
#include "port/game/world/resources/file_system.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "kit/core/state_reset.h"
#include "platform/os/last_error.h"
#include "port/game/core/inflate/bounce_inflate.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"
#include "port/game/core/memory/loaded_block.h"
#include "port/game/world/resources/chunk_handlers.h"
#include "port/game/world/resources/resource_loader.h"

namespace {

GuestGlobal<be<u32>> g_file_system(0x8267CD4C);

// One streamed read at a time: the raw chunk buffers and the bounce buffer
// for graphics-memory destinations, with the read's counters.
struct StreamingReadState {
  // These buffers must stay the first member: reads are issued to the state's own address plus n *
  // kStreamChunkSize, which is buffer n only while nothing comes before it.
  u8 readBuffers[2][kStreamChunkSize];
  u8 bounceBuffer[kBounceBufferSize];
  be<u32> bytesRead;            // file bytes requested so far
  be<u32> compressedBytesLeft;  // file bytes not yet given to the inflater
  be<u32> bytesToRead;          // bytes still to request, on the rounded size
  // For each buffer, requested is the count passed to the read, taken from the rounded size, while
  // valid counts the real file bytes among them. The two differ only in the last chunk, and the
  // inflater is given valid bytes only.
  be<u32> requested[2];
  be<u32> valid[2];
  be<u32> packageBaseOffset;
  be<u32> currentBuffer;
  // 0 until the first chunk has been inflated far enough to give the payload size; PollStreamed
  // takes 0 to mean that the stream has not been started yet.
  be<u32> destination;
  // Moves only for allocator B destinations, where the bounce copy tracks its own place. For
  // allocator A, zlib's next_out keeps the position.
  be<u32> destinationCursor;
  be<u32> payloadSize;  // the stored payload size, once known
};

GuestGlobal<StreamingReadState> g_stream("StreamingReadState");
GuestGlobal<std::array<u8, 32>> g_mount_header("FileSystem mount header");

// zlib's stream record lives on the host: its pointers are host pointers
// into guest memory.
struct Inflater {
  z_stream stream{};
  // True from a successful inflateInit until EndInflater, so inflateEnd runs once for each stream.
  // ended and failed record how the inflation itself went.
  bool active = false;
  bool ended = false;
  bool failed = false;
};

Inflater& TheInflater() {
  static Inflater inflater;
  return inflater;
}

// Can be called at any time, also twice or before a stream exists: the active flag makes the extra
// calls do nothing. ended and total_out keep their values.
void EndInflater() {
  Inflater& z = TheInflater();
  if (z.active) {
    inflateEnd(&z.stream);
    z.active = false;
  }
}

const tol::StateResetRegistrar kReset("file layer inflater", [] {
  // zlib's own memory has to be released before the record is overwritten, since the pointers to
  // it are lost with the old contents.
  EndInflater();
  TheInflater() = Inflater{};
});

// Also serves as the idle mark of currentFile: any other value there means that a read is in
// flight.
constexpr u32 kInvalidFile = 0xFFFFFFFF;

u32 GuestLength(u32 text) { return static_cast<u32>(std::strlen(Translate<char>(text))); }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A text shorter than the prefix fails at its terminator, so nothing behind it is read: "ab"
// against "ABC" stops at index 2. An empty prefix matches every text.
bool PrefixEqualsIgnoringCase(u32 text, const char* prefix) {
  for (u32 i = 0; prefix[i] != 0; ++i) {
    char c = Load<char>(text + i);
    if (c == 0 || Upper(c) != Upper(prefix[i])) {
      return false;
    }
  }
  return true;
}

// The status word changes while the read runs, so it is loaded atomically. The acquire order makes
// the bytes that the read delivered visible once the status is seen to be no longer pending. The
// raw word is big-endian and is swapped before the comparison.
bool RequestPending(u32 layer) {
  u32 status =
      std::atomic_ref<u32>(*Translate<u32>(layer + offsetof(FileSystem, request))).load(std::memory_order_acquire);
  return tol::ByteSwap(status) == kStatusPending;
}

u32 RequestAddress(u32 layer) { return layer + offsetof(FileSystem, request); }

// Zeroes the offsets along with the status, so a caller sets its file offset after this call and
// not before.
void ClearRequest(u32 layer) { std::memset(&FileSystem::At(layer).request, 0, sizeof(PlatformAsyncRequest)); }

// Allocates a read's destination the way every read chooses it.
u32 AllocateDestination(u32 size, bool allocator_b, bool aligned_entry) {
  if (allocator_b) {
    return aligned_entry ? AllocatorB().AllocateAligned(size, kAllocatorBAlignment, 0)
                         : AllocatorB().AllocateFromTopAligned(size, kAllocatorBAlignment, 0);
  }
  return aligned_entry ? AllocatorA().AllocateAligned(size, kAllocatorAAlignment, 0)
                       : AllocatorA().AllocateFromTopAligned(size, kAllocatorAAlignment, 0);
}

// Rounded up to the read granule; false when that would wrap.
bool RoundToGranule(u32 size, u32 extra, u32& rounded) {
  // The mask needs a granule that is a power of two. Were it 16, size 20 with extra 15 would give
  // 35 and round to 32. With the whole granule as extra, size 32 gives 48, so at least one byte
  // always stays free behind the data. The sum is taken in 64 bits so that a size near 4 GB is
  // refused and does not wrap to a small block.
  u64 r = (u64{size} + extra) & ~u64{kReadGranule - 1};
  if (r > 0xFFFFFFFFull) {
    return false;
  }
  rounded = static_cast<u32>(r);
  return true;
}

const char* NameText(u32 name) { return name != 0 ? Translate<char>(name) : ""; }

// Returns the layer to idle. A package's handle is left open because it belongs to the mounted
// package and serves its later reads; a loose file's handle belongs to this read and is closed.
// The result words themselves are not touched, only the layer's pointers to them.
void Finish(u32 layer) {
  FileSystem& fs = FileSystem::At(layer);
  if (fs.fromPackage == 0 && fs.currentFile != kInvalidFile) {
    PlatformCloseHandle(fs.currentFile);
  }
  fs.resultData = 0;
  fs.resultSize = 0;
  fs.currentFile = kInvalidFile;
  fs.terminateOnCompletion = 0;
  fs.streamed = 0;
}

// A read that ended badly: its buffer goes back and the caller gets null.
void FailRead(u32 layer, u32 block_to_free, const char* why) {
  FileSystem& fs = FileSystem::At(layer);
  TOL_LOG_ERROR(GetCoreLogCategory(), "File read failed: {}", why);
  // A read still in flight writes into memory the layer owns: let it land.
  if (RequestPending(layer)) {
    PlatformGetOverlappedResult(fs.currentFile, RequestAddress(layer), 0, 1);
  }
  if (block_to_free != 0) {
    FileSystem::FreeLoaded(layer, block_to_free, fs.useAllocatorB);
  }
  if (fs.resultData != 0) {
    Store<u32>(fs.resultData, 0);
  }
  if (fs.resultSize != 0) {
    Store<u32>(fs.resultSize, 0);
  }
  EndInflater();
  Finish(layer);
}

// Opening a read, shared by the begin-reads: finds the file and sets the
// request up. False (data and size words 0) when nothing can be read.
bool OpenRead(u32 layer, u32 name, u32 data_word, u32 size_word) {
  FileSystem& fs = FileSystem::At(layer);
  Store<u32>(data_word, 0);
  Store<u32>(size_word, 0);
  // Checked after both result words are zeroed, so a refused caller sees no data, and before the
  // shared request or package offset is changed, so the running read is not disturbed.
  if (fs.currentFile != kInvalidFile) {
    // One read at a time: the request record and the stream are shared.
    TOL_LOG_ERROR(GetCoreLogCategory(), "Read of '{}' refused: another read is in flight", NameText(name));
    return false;
  }
  GuestStackFrame frame(kMaxFilePath + 1);
  u32 path = frame.address();
  if (!FileSystem::BuildPath(layer, name, path)) {
    return false;
  }
  GuestStackFrame outputs(8);
  auto* found = Translate<be<u32>>(outputs.address());
  StreamingReadState& s = g_stream.get();
  // Packages are searched with the full built path, base path included, and win over a loose file
  // of the same name.
  if (ResourceManager::FindPackageEntry(layer, path, &found[0], &found[1]) != 0) {
    PackageDirectory& package = *Translate<PackageDirectory>(found[0]);
    PackageEntry& entry = *Translate<PackageEntry>(found[1]);
    fs.currentFile = package.handle;
    fs.fromPackage = 1;
    ClearRequest(layer);
    Store<u32>(size_word, entry.size);
    // A package entry is read through the package's own handle, so its position in the file
    // becomes the request's offset. The stream state keeps it too, because each later chunk adds
    // its progress to this base.
    fs.request.offsetLow = entry.offset;
    s.packageBaseOffset = entry.offset;
    return true;
  }
  u32 handle = PlatformCreateFile(path, kGenericRead, kFileShareRead, 0, kOpenExisting,
                                  kFileAttributeNormal | kFileFlagOverlapped | kFileFlagNoBuffering, 0);
  fs.fromPackage = 0;
  if (handle == kInvalidHandleValue) {
    fs.currentFile = kInvalidFile;
    return false;
  }
  fs.currentFile = handle;
  ClearRequest(layer);
  Store<u32>(size_word, PlatformGetFileSize(handle, 0));
  // A loose file starts at offset 0. Without this, a compressed read would add the base left by an
  // earlier package entry.
  s.packageBaseOffset = 0;
  return true;
}

// Reports nothing to its caller. An answer of 0 with the I/O pending error is the normal
// asynchronous start; for any other error the status is moved off pending, so the next poll sees a
// failed chunk and does not wait forever.
void IssueRead(u32 layer, u32 buffer, u32 count) {
  FileSystem& fs = FileSystem::At(layer);
  if (PlatformReadFile(fs.currentFile, buffer, count, 0, RequestAddress(layer)) == 0 &&
      PlatformGetLastError() != kErrorIoPending) {
    // Refused before it started: the status says so and the poll ends it.
    if (RequestPending(layer)) {
      fs.request.status = kStatusUnsuccessful;
    }
  }
}

bool ChunkCompleted(u32 layer, u32 expected) {
  FileSystem& fs = FileSystem::At(layer);
  // detail holds the number of bytes that arrived. It may be more than expected, as the request
  // was rounded up, but fewer means that the file was cut short.
  return fs.request.status == kStatusSuccess && fs.request.detail >= expected;
}

bool InflateStep(int flush_code) {
  Inflater& z = TheInflater();
  int code = inflate(&z.stream, flush_code);
  if (code == Z_STREAM_END) {
    // Z_BUF_ERROR only says that no progress was possible, for example because the input is used
    // up or the output is full. It is let through here, and PollStreamed's final check finds a
    // stream that never reached its end.
    z.ended = true;
  } else if (code != Z_OK && code != Z_BUF_ERROR) {
    z.failed = true;
    return false;
  }
  return true;
}

// Inflates the input the stream holds into the destination. False when the
// data is damaged or would not fit.
bool InflateAvailable(u32 layer) {
  Inflater& z = TheInflater();
  StreamingReadState& s = g_stream.get();
  const u32 end = s.destination + s.payloadSize;
  // Allocator B's memory is filled through the bounce buffer. The progress flags and the cursor go
  // in as locals and are copied back afterwards, so the next chunk resumes where this one stopped.
  if (FileSystem::At(layer).useAllocatorB != 0) {
    InflateProgress progress{z.ended, z.failed};
    u32 cursor = s.destinationCursor;
    InflateThroughBounce(z.stream, s.bounceBuffer, cursor, end, progress);
    s.destinationCursor = cursor;
    z.ended = progress.ended;
    z.failed = progress.failed;
    return !progress.failed;
  }
  // For allocator A, next_out and avail_out still stand where the previous chunk left them, so
  // only new input has to be set. Once the stream has ended, further input bytes are ignored.
  if (!z.ended) {
    if (!InflateStep(Z_NO_FLUSH)) {
      return false;
    }
  }
  return true;
}

// total_out also counts the four bytes of the size word in front of the payload, so they are taken
// off: 1004 bytes inflated means a payload of 1000.
u32 InflatedPayload() {
  Inflater& z = TheInflater();
  return z.stream.total_out >= 4 ? static_cast<u32>(z.stream.total_out - 4) : 0;
}

// Handles one finished chunk per call: it checks the chunk, starts the next read into the other
// buffer, then inflates the chunk in hand. Answers 0 while more is to come and 1 when the read is
// over, well or badly. PollRead calls it only when no request is pending, so buffer b is complete
// and buffer n is free.
u8 PollStreamed(u32 layer) {
  FileSystem& fs = FileSystem::At(layer);
  StreamingReadState& s = g_stream.get();
  Inflater& z = TheInflater();
  const u32 b = s.currentBuffer;
  const u32 n = 1 - b;
  // This has to come before the next read is issued, since that read reuses the same request
  // record and its status. On the first chunk the destination is still 0, so nothing is freed.
  if (s.compressedBytesLeft > 0 && !ChunkCompleted(layer, s.valid[b])) {
    FailRead(layer, s.destination, "a compressed chunk did not arrive whole");
    return 1;
  }
  // Issuing the next read before inflating lets the disk work during the inflation. Were a chunk
  // 64 bytes and the granule 16, a file of 150 bytes would round to 160: the requests are 64, 64
  // and 32, the valid counts 64, 64 and 22, and the third poll finishes the read.
  if (s.bytesToRead > 0) {
    s.requested[n] = std::min<u32>(s.bytesToRead, kStreamChunkSize);
    u32 beyond = s.compressedBytesLeft - s.valid[b];
    s.valid[n] = std::min<u32>(beyond, kStreamChunkSize);
    fs.request.offsetLow = s.bytesRead + s.packageBaseOffset;
    fs.request.offsetHigh = 0;
    IssueRead(layer, g_stream.address() + n * kStreamChunkSize, s.requested[n]);
    s.bytesToRead = s.bytesToRead - s.requested[n];
    s.bytesRead = s.bytesRead + s.requested[n];
  }
  if (s.compressedBytesLeft > 0) {
    u8* input = s.readBuffers[b];
    // The first chunk starts the stream. Its first four inflated bytes go to a small local array,
    // which holds the payload size needed to allocate the real destination.
    if (s.destination == 0) {
      EndInflater();
      z = Inflater{};
      if (inflateInit(&z.stream) != Z_OK) {
        FailRead(layer, 0, "the inflater did not start");
        return 1;
      }
      z.active = true;
      u8 size_bytes[4] = {};
      z.stream.next_in = input;
      z.stream.avail_in = s.valid[b];
      z.stream.next_out = size_bytes;
      z.stream.avail_out = 4;
      // A stream may end right after the size word: the payload is empty.
      if (!InflateStep(Z_NO_FLUSH) || z.stream.avail_out != 0) {
        FailRead(layer, 0, "the compressed file does not start with its payload size");
        return 1;
      }
      // The size word is big-endian: the bytes 00 01 00 10 give 65552.
      u32 payload = (u32{size_bytes[0]} << 24) | (u32{size_bytes[1]} << 16) | (u32{size_bytes[2]} << 8) | size_bytes[3];
      // The size word still holds the compressed size here. It must be read before the payload
      // size is stored over it further down.
      u32 compressed = Load<u32>(fs.resultSize);
      // Keeps a damaged size word from causing a huge allocation. The product is taken in 64 bits
      // so that it cannot wrap, and the added 64 leaves room for very small files.
      if (u64{payload} > u64{compressed} * kMaxInflateRatio + 64) {
        FailRead(layer, 0, "the stored payload size is more than the compressed data can hold");
        return 1;
      }
      // An empty payload still gets a block, so the read delivers data.
      u32 block = AllocateDestination(std::max<u32>(payload, 1), fs.useAllocatorB != 0, fs.useAlignedEntry != 0);
      if (block == 0) {
        FailRead(layer, 0, "no memory for the payload");
        return 1;
      }
      s.payloadSize = payload;
      s.destination = block;
      s.destinationCursor = block;
      // From here zlib writes straight into the block, and avail_out stops it at the payload's
      // end. Allocator B's output is instead directed by InflateThroughBounce, which is given the
      // cursor and the end.
      if (fs.useAllocatorB == 0) {
        z.stream.next_out = Translate<u8>(block);
        z.stream.avail_out = payload;
      }
      // From this point the caller's words describe the payload and no longer the file, though the
      // block is still being filled. They are valid to use only after the poll answers 1, and
      // FailRead sets them back to 0.
      Store<u32>(fs.resultData, block);
      Store<u32>(fs.resultSize, payload);
    } else {
      z.stream.next_in = input;
      z.stream.avail_in = s.valid[b];
    }
    if (!InflateAvailable(layer)) {
      FailRead(layer, s.destination, "the compressed data is damaged or longer than its payload size");
      return 1;
    }
    // The buffer just requested becomes the one that the next poll checks and inflates, and the
    // bytes handed to zlib leave the count.
    s.currentBuffer = n;
    s.compressedBytesLeft = s.compressedBytesLeft > s.valid[b] ? s.compressedBytesLeft - s.valid[b] : 0u;
  }
  // Both counts matter: after the last request bytesToRead is 0 while that chunk is still on its
  // way, and compressedBytesLeft then keeps the read going.
  if (s.bytesToRead > 0 || s.compressedBytesLeft > 0) {
    return 0;
  }
  // The stream must have reached its own end and produced exactly the stored size. A stream that
  // holds more than its size word says fills the output without ending, and one that holds less
  // ends with a smaller total; both are failures.
  bool whole = z.ended && InflatedPayload() == s.payloadSize && s.destination != 0;
  EndInflater();
  if (!whole) {
    FailRead(layer, s.destination, "the compressed data ended before its payload size");
    return 1;
  }
  NoteLoadedFile(s.destination, s.payloadSize);
  Finish(layer);
  return 1;
}

// Puts the package at the front of the list, so a package mounted later is searched first and
// hides equal keys in earlier ones. With an empty list the package's own link words are left
// alone, so the caller must have zeroed them.
void AddPackage(u32 manager, u32 package) {
  ResourceManager& m = ResourceManager::At(manager);
  PackageDirectory& p = *Translate<PackageDirectory>(package);
  if (m.packages != 0) {
    Translate<PackageDirectory>(m.packages)->previous = package;
    p.next = m.packages;
    p.previous = 0;
  }
  m.packages = package;
}

u32 GetNameSuffixIndex(u32 manager) { return ResourceManager::At(manager).languageVariant; }

// The directory is used in place for every later look-up: each of its
// words must agree with the file before it is mounted.
bool DirectoryFits(u32 block, u32 directory_size, u32 file_size, std::string_view name) {
  PackageDirectory& d = *Translate<PackageDirectory>(block);
  s32 last = d.lastIndex;
  // lastIndex is an index and not a count: with room for three entries, 2 is accepted and 3,
  // meaning four entries, is refused.
  if (last >= 0 && u64(last) + 1 > (directory_size - kPackageHeaderSize) / sizeof(PackageEntry)) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Package {}: {} entries do not fit its directory of {} bytes; not mounted",
                  name, u64(last) + 1, directory_size);
    return false;
  }
  u32 previous_key = 0;
  for (s32 i = 0; i <= last; ++i) {
    PackageEntry& e = *Translate<PackageEntry>(block + kPackageHeaderSize + static_cast<u32>(i) * sizeof(PackageEntry));
    if (u64{e.offset} + e.size > file_size) {
      TOL_LOG_ERROR(GetCoreLogCategory(),
                    "Package {}: entry {} ({:08X}) at {} with {} bytes lies past the end of the file ({} bytes); "
                    "not mounted",
                    name, i, e.key.value(), e.offset.value(), e.size.value(), file_size);
      return false;
    }
    // FindEntry's binary search relies on ascending keys. Equal neighbours are accepted.
    if (i > 0 && e.key < previous_key) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Package {}: entry {} is out of key order; not mounted", name, i);
      return false;
    }
    previous_key = e.key;
  }
  return true;
}

// Opens a file for a range read: the name as given when it starts with the
// device prefix, else under the base path. The handle, or
// kInvalidHandleValue.
u32 OpenRange(u32 layer, u32 name, u32 keep_open) {
  GuestStackFrame frame(kMaxFilePath + 1);
  u32 path = frame.address();
  if (PrefixEqualsIgnoringCase(name, kDevicePrefix)) {
    u32 length = GuestLength(name);
    // The frame holds kMaxFilePath characters and a terminator, and the copy below takes length +
    // 1 bytes.
    if (length > kMaxFilePath) {
      return kInvalidHandleValue;
    }
    std::memcpy(Translate<char>(path), Translate<char>(name), length + 1);
    for (u32 i = 0; i < length; ++i) {
      if (Load<char>(path + i) == '/') {
        Store<char>(path + i, '\\');
      }
    }
  } else if (!FileSystem::BuildPath(layer, name, path)) {
    return kInvalidHandleValue;
  }
  u32 attributes =
      keep_open != 0 ? (kFileAttributeNormal | kFileFlagOverlapped | kFileFlagNoBuffering) : kFileAttributeNormal;
  return PlatformCreateFile(path, kGenericRead, kFileShareRead, 0, kOpenExisting, attributes, 0);
}

// Reads `count` bytes at `offset` of an open file: synchronously and then
// closed, or (keep_open) through the layer's request record, left open.
void ReadOpened(u32 layer, u32 handle, u32 buffer, u32 offset, u32 count, u32 keep_open, u32& bytes) {
  GuestStackFrame frame(4);
  u32 read_word = frame.address();
  PlatformSetFilePointer(handle, static_cast<s32>(offset), 0, kFileBegin);
  if (keep_open == 0) {
    PlatformReadFile(handle, buffer, count, read_word, 0);
    bytes = Load<u32>(read_word);
    PlatformCloseHandle(handle);
  } else {
    ClearRequest(layer);
    FileSystem::At(layer).request.offsetLow = offset;
    PlatformReadFile(handle, buffer, count, 0, RequestAddress(layer));
    PlatformGetLastError();
    Store<u32>(read_word, 0);
    // Waits for the read to land. Reaching the end of the file is accepted too, so a range that
    // runs past it reports the bytes that were there.
    if (PlatformGetOverlappedResult(handle, RequestAddress(layer), read_word, 1) != 0 ||
        PlatformGetLastError() == kErrorHandleEof) {
      bytes = Load<u32>(read_word);
    }
  }
}

// Answers 0 when the file cannot be opened. Otherwise it answers the handle, which without
// keep_open is already closed and only tells that the open succeeded. bytes is cleared first
// because ReadOpened leaves it alone when an overlapped read fails.
u32 ReadRangeCounted(u32 layer, u32 name, u32 buffer, u32 offset, u32 count, u32 keep_open, u32& bytes) {
  bytes = 0;
  u32 handle = OpenRange(layer, name, keep_open);
  if (handle == kInvalidHandleValue) {
    return 0;
  }
  ReadOpened(layer, handle, buffer, offset, count, keep_open, bytes);
  return handle;
}

// The per-frame services the wait loops keep running.
u32 ServiceBackgroundEntry(u32 layer) { return FileSystem::ServiceBackground(layer); }

// The order is fixed, since callers reach these functions by slot. With four-byte slots, byte 48
// is entry 12, counted from 0, which is FreeLoaded.
const GuestClassTable<14> kFileSystemClass(
    "FileSystem class", {GUEST_CLASS_ENTRY(FileSystem::DeletingDestructor), GUEST_CLASS_ENTRY(FileSystem::Init),
                         GUEST_CLASS_ENTRY(FileSystem::Update), GUEST_CLASS_ENTRY(ServiceBackgroundEntry),
                         GUEST_CLASS_ENTRY(FileSystem::BeginReadText), GUEST_CLASS_ENTRY(FileSystem::BeginReadA),
                         GUEST_CLASS_ENTRY(FileSystem::BeginReadB), GUEST_CLASS_ENTRY(FileSystem::ReadRange),
                         GUEST_CLASS_ENTRY(FileSystem::BeginReadC), GUEST_CLASS_ENTRY(FileSystem::CloseFile),
                         GUEST_CLASS_ENTRY(FileSystem::PollRead), GUEST_CLASS_ENTRY(FileSystem::WriteWholeFile),
                         GUEST_CLASS_ENTRY(FileSystem::FreeLoaded), GUEST_CLASS_ENTRY(ResourceManager::UnloadAll)});

}  // namespace

be<u32>& FileSystemInstance() { return g_file_system.get(); }

u32 FileSystemClassTable() { return kFileSystemClass.address(); }

// guest 0x824A2BA0
u32 HashPackagePath(u32 path) { return HashPackagePathText({Translate<char>(path), GuestLength(path)}); }
GUEST_FUNCTION(0x824A2BA0, HashPackagePath);

// guest 0x824A2C18
u32 PackageDirectory::FindEntry(u32 package, u32 key) {
  PackageDirectory& p = *Translate<PackageDirectory>(package);
  s32 low = 0;
  s32 high = p.lastIndex;
  while (low <= high) {
    s32 mid = low + (high - low) / 2;
    u32 entry = p.firstEntry + static_cast<u32>(mid) * sizeof(PackageEntry);
    u32 k = Load<u32>(entry);
    if (k == key) {
      return entry;
    }
    if (k < key) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return 0;
}
GUEST_FUNCTION(0x824A2C18, PackageDirectory::FindEntry);
GUEST_FUNCTION(0x824A2C78, AddPackage);
GUEST_FUNCTION(0x824A2CF8, GetNameSuffixIndex);

// Walks from the newest package to the oldest and takes the first hit. On a miss both outputs
// become 0, so they never keep old addresses.
u8 ResourceManager::FindPackageEntry(u32 manager, u32 path, be<u32>* package, be<u32>* entry) {
  u32 key = HashPackagePath(path);
  for (u32 p = At(manager).packages; p != 0; p = Translate<PackageDirectory>(p)->next) {
    if (u32 e = PackageDirectory::FindEntry(p, key); e != 0) {
      *package = p;
      *entry = e;
      return 1;
    }
  }
  *package = 0;
  *entry = 0;
  return 0;
}

u32 FileSystem::Create() {
  u32 layer = AllocatorA().Allocate(sizeof(FileSystem), 0);
  if (layer == 0) {
    TOL_LOG_CRITICAL(GetCoreLogCategory(), "No memory for the file layer");
    g_file_system.get() = 0;
    return 0;
  }
  std::memset(Translate<u8>(layer), 0, sizeof(FileSystem));
  InstallResourceLoaders();
  ResourceManager::Construct(layer);
  At(layer).base.classTable = FileSystemClassTable();
  // The cleared memory holds 0 here, which would count as an open file and make OpenRead refuse
  // every read.
  At(layer).currentFile = kInvalidFile;
  g_file_system.get() = layer;
  SetDefaultBasePath(layer);
  return layer;
}

// Resets the read state without closing a handle or freeing a block, so no read may be in flight
// when this runs.
void FileSystem::Init(u32 layer) {
  FileSystem& fs = At(layer);
  fs.resultData = 0;
  fs.currentFile = kInvalidFile;
  fs.resultSize = 0;
  fs.fromPackage = 0;
  RegisterAssetChunkHandlers();
  RegisterAssetChunkHandler(kChunkPtex);
}

void FileSystem::Update(u32 layer) { ResourceManager::ProcessPending(layer); }

u32 FileSystem::ServiceBackground(u32 /*layer*/) {
  OnlineBackgroundHook()();
  return 1;
}

LayerHook<void()>& OnlineBackgroundHook() {
  // Built on first use, so the hook can be set from another file's static initialisers whatever
  // order those run in.
  static LayerHook<void()> hook;
  return hook;
}

void FileSystem::SetDefaultBasePath(u32 layer) {
  ResourceManager& m = At(layer).base;
  if (m.basePath != 0) {
    crt::free(m.basePath);
  }
  // sizeof counts the terminator, so the copy below is a complete string. If the allocation fails,
  // basePath stays 0 and BuildPath uses names without a base.
  m.basePath = AllocateMemory(sizeof(kDefaultBasePath));
  if (m.basePath != 0) {
    std::memcpy(Translate<char>(m.basePath), kDefaultBasePath, sizeof(kDefaultBasePath));
  }
}

// out must have room for kMaxFilePath + 1 bytes, as the limit does not count the terminator. A
// base of 2 characters and a name of 7 give a total of 10 with the separator. Slashes in both
// parts become backslashes. On failure out is an empty string.
bool FileSystem::BuildPath(u32 layer, u32 name, u32 out) {
  u32 base = At(layer).base.basePath;
  u32 base_length = base != 0 ? GuestLength(base) : 0;
  u32 name_length = GuestLength(name);
  u64 total = u64{name_length} + (base != 0 ? base_length + 1 : 0);
  if (total > kMaxFilePath) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Path of '{}' is longer than {} characters", NameText(name), kMaxFilePath);
    Store<u8>(out, 0);
    return false;
  }
  char* o = Translate<char>(out);
  u32 at = 0;
  if (base != 0) {
    std::memcpy(o, Translate<char>(base), base_length);
    at = base_length;
    o[at++] = kPathSeparator;
  }
  std::memcpy(o + at, Translate<char>(name), name_length);
  o[at + name_length] = 0;
  for (u32 i = 0; i < at + name_length; ++i) {
    if (o[i] == '/') {
      o[i] = '\\';
    }
  }
  return true;
}

// Works in two passes: a short read of the header gives the directory size, then the file is
// opened again and the whole directory is read through the handle that the package keeps. Each
// failure after that second open closes the handle, frees what was allocated and leaves the
// package list as it was.
void FileSystem::MountPackage(u32 layer, u32 name) {
  // The directory is read through the shared request record, which would overwrite the state of a
  // read in flight.
  if (At(layer).currentFile != kInvalidFile) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Package {} not mounted: a read is in flight", NameText(name));
    return;
  }
  u32 header = g_mount_header.address();
  u32 bytes = 0;
  u32 handle = ReadRangeCounted(layer, name, header, 0, 32, 0, bytes);
  if (handle == 0 || handle == kInvalidHandleValue) {
    return;
  }
  u32 directory_size = Load<u32>(header + 8);
  std::string label = NameText(name);
  if (bytes < kPackageHeaderSize || directory_size < kPackageHeaderSize) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Package {}: a directory of {} bytes in a file of {}; not mounted", label,
                  directory_size, bytes);
    return;
  }
  // The file is opened for the directory read before anything is
  // allocated: the game allocated the size its header gave first.
  handle = OpenRange(layer, name, 1);
  if (handle == kInvalidHandleValue) {
    return;
  }
  const u32 file_size = PlatformGetFileSize(handle, 0);
  // Bounds the allocation by the real file size, so a damaged header cannot ask for more memory
  // than the file has bytes.
  if (directory_size > file_size) {
    TOL_LOG_ERROR(GetCoreLogCategory(),
                  "Package {}: its directory of {} bytes is longer than the file ({} bytes); not mounted", label,
                  directory_size, file_size);
    PlatformCloseHandle(handle);
    return;
  }
  u32 block = crt::malloc(directory_size);
  if (block == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Package {}: no memory for its directory of {} bytes", label, directory_size);
    PlatformCloseHandle(handle);
    return;
  }
  ReadOpened(layer, handle, block, 0, directory_size, 1, bytes);
  if (bytes != directory_size || !DirectoryFits(block, directory_size, file_size, label)) {
    if (bytes != directory_size) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Package {}: {} of its directory's {} bytes were read; not mounted", label,
                    bytes, directory_size);
    }
    PlatformCloseHandle(handle);
    crt::free(block);
    return;
  }
  u32 length = GuestLength(name);
  // The package keeps its own copy of the name, so the caller's string need not outlive this call.
  // DeletingDestructor frees it.
  u32 copy = crt::malloc(length + 1);
  if (copy == 0) {
    PlatformCloseHandle(handle);
    crt::free(block);
    return;
  }
  std::memcpy(Translate<char>(copy), Translate<char>(name), length + 1);
  PackageDirectory& d = *Translate<PackageDirectory>(block);
  // The header's words are replaced with run-time values: the name and handle that the package
  // owns, and the guest address of the entry array that FindEntry indexes.
  d.name = copy;
  d.handle = handle;
  d.firstEntry = block + kPackageHeaderSize;
  // The first package mounted ends the list with its own zero words.
  d.next = 0;
  d.previous = 0;
  // Linking comes last, so a look-up only ever finds a package that is checked and filled in.
  AddPackage(layer, block);
}

// The path is used as given, without the base path. Writing "save.dat" goes through
// "save.dat.tmp".
void FileSystem::WriteWholeFile(u32 /*layer*/, u32 path, u32 data, u32 size) {
  // The game opened the file without truncating it, so a shorter write left
  // the old tail behind, and a failed write left a torn file: the data goes
  // to a fresh file beside it that then replaces it.
  u32 length = GuestLength(path);
  if (length + 4 > kMaxFilePath) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Write of '{}': the path is too long", NameText(path));
    return;
  }
  // Room for the longest path with its terminator, followed by the four-byte word that receives
  // the written count. The length check above already allows for the four characters of the
  // suffix.
  GuestStackFrame frame(kMaxFilePath + 1 + 4);
  u32 temporary = frame.address();
  u32 written = temporary + kMaxFilePath + 1;
  std::memcpy(Translate<char>(temporary), Translate<char>(path), length);
  std::memcpy(Translate<char>(temporary + length), ".tmp", 5);
  u32 handle = PlatformCreateFile(temporary, kGenericWrite, 0, 0, kCreateAlways, 0, 0);
  if (handle == kInvalidHandleValue) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Write of '{}': cannot create it ({})", NameText(path), PlatformGetLastError());
    return;
  }
  Store<u32>(written, 0);
  // A write that stores fewer bytes than asked counts as failed, even when the call itself reports
  // success.
  bool ok = PlatformWriteFile(handle, data, size, written, 0) != 0 && Load<u32>(written) == size;
  // The file was opened without sharing, so it has to be closed before it can be moved.
  PlatformCloseHandle(handle);
  if (!ok || PlatformMoveFile(temporary, path) == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Write of '{}' failed ({}); the old file stays", NameText(path),
                  PlatformGetLastError());
    PlatformDeleteFile(temporary);
  }
}

// Answers 0 when the file cannot be opened, and does not report how many bytes were read. With
// keep_open the handle is the caller's to close through CloseFile.
u32 FileSystem::ReadRange(u32 layer, u32 name, u32 buffer, u32 offset, u32 count, u32 keep_open) {
  u32 bytes = 0;
  u32 handle = ReadRangeCounted(layer, name, buffer, offset, count, keep_open, bytes);
  return handle == kInvalidHandleValue ? 0 : handle;
}

void FileSystem::CloseFile(u32 /*layer*/, u32 handle) {
  if (handle != kInvalidFile) {
    PlatformCloseHandle(handle);
  }
}

// The answer is 0 in every case; the outcome shows in the two words and in PollRead. The data word
// gets the block's address at once, before the bytes are there, so the caller must not use it
// until the poll answers 1. A data word of 0 then means that the read failed.
u32 FileSystem::BeginRead(u32 layer, u32 name, u32 data_word, u32 size_word, u32 use_allocator_b,
                          u32 use_aligned_entry) {
  if (!OpenRead(layer, name, data_word, size_word)) {
    return 0;
  }
  FileSystem& fs = At(layer);
  fs.useAllocatorB = use_allocator_b != 0 ? 1 : 0;
  fs.useAlignedEntry = use_aligned_entry != 0 ? 1 : 0;
  fs.resultData = data_word;
  fs.resultSize = size_word;
  fs.terminateOnCompletion = 0;
  fs.streamed = 0;
  u32 rounded = 0;
  u32 block = 0;
  if (RoundToGranule(Load<u32>(size_word), kReadGranule - 1, rounded)) {
    // An empty file rounds to 0 but still gets a block of one byte, so its data word is not
    // mistaken for a failure.
    block = AllocateDestination(std::max<u32>(rounded, 1), use_allocator_b != 0, use_aligned_entry != 0);
  }
  if (block == 0) {
    FailRead(layer, 0, fmt::format("no memory for the {} bytes of '{}'", Load<u32>(size_word), NameText(name)).c_str());
    return 0;
  }
  Store<u32>(data_word, block);
  IssueRead(layer, block, rounded);
  return 0;
}

u32 FileSystem::BeginReadText(u32 layer, u32 name, u32 data_word, u32 size_word, u32 use_aligned_entry) {
  if (!OpenRead(layer, name, data_word, size_word)) {
    return 0;
  }
  FileSystem& fs = At(layer);
  fs.useAllocatorB = 0;
  fs.useAlignedEntry = use_aligned_entry != 0 ? 1 : 0;
  fs.resultData = data_word;
  fs.resultSize = size_word;
  // Makes PollRead write a 0 behind the text. The full granule added below guarantees room for it,
  // even when the file size is an exact multiple of the granule. The size word does not count that
  // terminator.
  fs.terminateOnCompletion = 1;
  fs.streamed = 0;
  u32 rounded = 0;
  u32 block = 0;
  if (RoundToGranule(Load<u32>(size_word), kReadGranule, rounded)) {
    block = AllocateDestination(rounded, false, use_aligned_entry != 0);
  }
  if (block == 0) {
    FailRead(layer, 0, fmt::format("no memory for the text '{}'", NameText(name)).c_str());
    return 0;
  }
  Store<u32>(data_word, block);
  IssueRead(layer, block, rounded);
  return 0;
}

// Starts the first chunk only. No destination is allocated yet, because the payload size is inside
// the compressed data; PollStreamed finds it and allocates. Until then the size word holds the
// compressed size, which that step reads.
u32 FileSystem::BeginCompressedRead(u32 layer, u32 name, u32 data_word, u32 size_word, u32 use_allocator_b,
                                    u32 use_aligned_entry) {
  if (!OpenRead(layer, name, data_word, size_word)) {
    return 0;
  }
  FileSystem& fs = At(layer);
  StreamingReadState& s = g_stream.get();
  fs.useAllocatorB = use_allocator_b != 0 ? 1 : 0;
  fs.useAlignedEntry = use_aligned_entry != 0 ? 1 : 0;
  s.currentBuffer = 0;
  u32 size = Load<u32>(size_word);
  u32 rounded = 0;
  fs.resultData = data_word;
  fs.resultSize = size_word;
  if (size == 0 || !RoundToGranule(size, kReadGranule - 1, rounded)) {
    FailRead(layer, 0, fmt::format("'{}' holds no compressed data", NameText(name)).c_str());
    return 0;
  }
  s.bytesToRead = rounded;
  s.compressedBytesLeft = size;
  s.requested[0] = std::min<u32>(rounded, kStreamChunkSize);
  s.valid[0] = std::min<u32>(size, kStreamChunkSize);
  s.destination = 0;
  s.destinationCursor = 0;
  s.payloadSize = 0;
  IssueRead(layer, g_stream.address(), s.requested[0]);
  Store<u32>(data_word, 0);
  // What is left of the rounded size after the first request. bytesRead is the offset of the next
  // chunk from the start of the file or package entry.
  s.bytesToRead = rounded - s.requested[0];
  s.bytesRead = s.requested[0];
  fs.terminateOnCompletion = 0;
  fs.streamed = 1;
  return 0;
}

u32 FileSystem::BeginReadA(u32 layer, u32 name, u32 data_word, u32 size_word, u32 use_allocator_b,
                           u32 use_aligned_entry) {
  return BeginRead(layer, name, data_word, size_word, use_allocator_b, use_aligned_entry);
}

u32 FileSystem::BeginReadB(u32 layer, u32 name, u32 data_word, u32 size_word, u32 use_allocator_b,
                           u32 use_aligned_entry) {
  return BeginCompressedRead(layer, name, data_word, size_word, use_allocator_b, use_aligned_entry);
}

u32 FileSystem::BeginReadC(u32 layer, u32 name, u32 data_word, u32 size_word, u32 use_allocator_b,
                           u32 use_aligned_entry) {
  return BeginCompressedRead(layer, name, data_word, size_word, use_allocator_b, use_aligned_entry);
}

// Answers 1 when nothing is in flight any more, which includes failure and a layer that was idle,
// so callers tell success by a data word that is not 0. Finish runs only from here or from a
// failure, so a read that is never polled to its end keeps the layer busy.
u8 FileSystem::PollRead(u32 layer, u32 /*token*/) {
  FileSystem& fs = At(layer);
  if (fs.currentFile == kInvalidFile) {
    return 1;
  }
  if (RequestPending(layer)) {
    return 0;
  }
  if (fs.streamed != 0) {
    return PollStreamed(layer);
  }
  u32 data = Load<u32>(fs.resultData);
  u32 size = Load<u32>(fs.resultSize);
  // A read that failed or ended short of the file is a failure; a rounded
  // request that ends short at the end of the file is not.
  if (!ChunkCompleted(layer, size)) {
    FailRead(layer, data,
             fmt::format("{} of {} bytes arrived (status {:08X})", fs.request.detail.value(), size,
                         fs.request.status.value())
                 .c_str());
    return 1;
  }
  if (fs.terminateOnCompletion != 0) {
    Store<u8>(data + size, 0);
  }
  // The block was rounded up to the read granule: its loaders stop at the
  // file's end (a text's at its terminator).
  NoteLoadedFile(data, fs.terminateOnCompletion != 0 ? size + 1 : size);
  Finish(layer);
  return 1;
}

// The flag must match the use_allocator_b that the read was begun with; text reads always use
// allocator A.
void FileSystem::FreeLoaded(u32 /*layer*/, u32 block, u32 from_allocator_b) {
  if (from_allocator_b != 0) {
    AllocatorB().Free(block);
  } else {
    AllocatorA().Free(block);
  }
}

void FileSystem::NoOperation(u32 /*layer*/) {}
u32 FileSystem::AnswerZero(u32 /*layer*/) { return 0; }

// Entries still queued are marked failed and dropped, while entries already loading are run to
// their end by repeated updates.
void FileSystem::FlushPending(u32 layer, u32 wait) {
  ResourceManager& m = At(layer).base;
  u32 head = m.pending.head;
  for (u32 node = Translate<ResourceListNode>(head)->next; node != head;) {
    ResourceListNode& n = *Translate<ResourceListNode>(node);
    // Taken before the node can be removed, since its links cannot be relied on afterwards. The
    // list is circular and ends when the walk is back at its head.
    u32 next = n.next;
    ResourceEntry& e = *Translate<ResourceEntry>(n.value);
    if (e.state == kResourceQueued) {
      e.state = kResourceFailed;
      ResourceManager::RemovePendingNode(layer, node);
    }
    node = next;
  }
  // Without waiting, the entry that was loading would keep its state with
  // no queue to finish it; every caller waits, and so does this.
  if (wait == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Flush without waiting: the loading entries are finished first");
  }
  // A depth and not a flag, so nested flushes each undo only their own step. The break below
  // leaves only the loop, so the count is restored on that path too.
  m.waitDepth = m.waitDepth + 1;
  while (m.pending.count != 0) {
    // A flush from inside a load step cannot wait for that step.
    if (!ResourceManager::CanAdvance(layer)) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Flush inside a load step: {} entries are left loading",
                    m.pending.count.value());
      break;
    }
    Update(layer);
    ServiceBackground(layer);
  }
  m.waitDepth = m.waitDepth - 1;
}

void FileSystem::SelectLanguage(u32 layer) {
  // The system object's questions, by the slots its class table gives them:
  // first a query whose answer is not used, then the language.
  constexpr u32 kSystemServicesPointer = 0x8267CD38;
  constexpr u32 kLanguageQuerySlot = 0x48;
  constexpr u32 kLanguageIdSlot = 0x4C;
  ResourceManager& m = At(layer).base;
  // 0 is the default, kept when there is no system object or when the language is none of the four
  // cases. GetNameSuffixIndex hands this value to the game.
  m.languageVariant = 0;
  u32 system = Load<u32>(kSystemServicesPointer);
  if (system == 0) {
    return;
  }
  GuestVirtualCall<u32>(system, kLanguageQuerySlot);
  u32 language = GuestVirtualCall<u32>(system, kLanguageIdSlot);
  switch (language) {
    case kLanguageVariantA:
      m.languageVariant = 4;
      break;
    case kLanguageVariantB:
      m.languageVariant = 5;
      break;
    case kLanguageVariantC:
      m.languageVariant = 6;
      break;
    case kLanguageVariantD:
      m.languageVariant = 10;
      break;
    default:
      break;
  }
}

u32 FileSystem::DeletingDestructor(u32 layer, u32 flags) {
  // Mounted packages live as long as the layer: their handles and
  // directories go with it.
  ResourceManager& m = At(layer).base;
  for (u32 p = m.packages; p != 0;) {
    PackageDirectory& d = *Translate<PackageDirectory>(p);
    // Read before the block is freed, as the link lives inside it.
    u32 next = d.next;
    PlatformCloseHandle(d.handle);
    if (d.name != 0) {
      crt::free(d.name);
    }
    crt::free(p);
    p = next;
  }
  m.packages = 0;
  ResourceManager::Destruct(layer);
  // Bit 0 of flags asks for the layer's own memory to be freed as well. The address is still
  // answered, but must then not be used.
  if ((flags & 1) != 0) {
    AllocatorA().Free(layer);
  }
  return layer;
}

void FileSystem::Destroy() {
  u32 layer = g_file_system.get();
  if (layer == 0) {
    return;
  }
  // The resources are unloaded while the layer and its packages still exist. The global pointer is
  // cleared last, and a second call finds 0 and does nothing.
  ResourceManager::UnloadAll(layer);
  DeletingDestructor(layer, 1);
  g_file_system.get() = 0;
}
