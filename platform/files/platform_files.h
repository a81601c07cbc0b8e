#pragma once

// The platform layer's files, as the title calls them: open, read and write
// (at once, or through an asynchronous request record), wait for a request,
// close, size, seek, rename, delete and folder search. Names, buffers and
// records are guest addresses; results follow the platform's rules (a
// success flag or a handle, and the per-thread last error).
//
// An asynchronous request record reads kStatusPending from the moment the
// request is issued until it has completed; then its status is 0 (or an
// error status) and its detail word holds the bytes moved. A worker thread
// carries the requests out, one after another, into guest memory.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "kit/core/byte_order.h"
#include "kit/core/types.h"

// Access words.
inline constexpr tol::u32 kGenericRead = 0x80000000;
inline constexpr tol::u32 kGenericWrite = 0x40000000;
inline constexpr tol::u32 kGenericAll = 0x10000000;
inline constexpr tol::u32 kFileWriteData = 0x2;
inline constexpr tol::u32 kFileAppendData = 0x4;
// Share words.
inline constexpr tol::u32 kFileShareRead = 1;
// Dispositions.
inline constexpr tol::u32 kCreateNew = 1;
inline constexpr tol::u32 kCreateAlways = 2;
inline constexpr tol::u32 kOpenExisting = 3;
inline constexpr tol::u32 kOpenAlways = 4;
inline constexpr tol::u32 kTruncateExisting = 5;
// Attributes and flags.
inline constexpr tol::u32 kFileAttributeDirectory = 0x10;
inline constexpr tol::u32 kFileAttributeNormal = 0x80;
inline constexpr tol::u32 kFileFlagNoBuffering = 0x20000000;
inline constexpr tol::u32 kFileFlagOverlapped = 0x40000000;
// Seek origins.
inline constexpr tol::u32 kFileBegin = 0;
inline constexpr tol::u32 kFileCurrent = 1;
inline constexpr tol::u32 kFileEnd = 2;

inline constexpr tol::u32 kInvalidHandleValue = 0xFFFFFFFF;
inline constexpr tol::u32 kInvalidFileSize = 0xFFFFFFFF;
inline constexpr tol::u32 kInvalidSetFilePointer = 0xFFFFFFFF;

// Request status words.
inline constexpr tol::u32 kStatusSuccess = 0;
inline constexpr tol::u32 kStatusPending = 259;
inline constexpr tol::u32 kStatusEndOfFile = 0xC0000011;
inline constexpr tol::u32 kStatusUnsuccessful = 0xC0000001;

// Last errors of the file calls.
inline constexpr tol::u32 kErrorFileNotFound = 2;
inline constexpr tol::u32 kErrorPathNotFound = 3;
inline constexpr tol::u32 kErrorAccessDenied = 5;
inline constexpr tol::u32 kErrorInvalidHandle = 6;
inline constexpr tol::u32 kErrorNoMoreFiles = 18;
inline constexpr tol::u32 kErrorWriteFault = 29;
inline constexpr tol::u32 kErrorReadFault = 30;
inline constexpr tol::u32 kErrorHandleEof = 38;
inline constexpr tol::u32 kErrorFileExists = 80;
inline constexpr tol::u32 kErrorInvalidName = 123;
inline constexpr tol::u32 kErrorNegativeSeek = 131;
inline constexpr tol::u32 kErrorAlreadyExists = 183;
inline constexpr tol::u32 kErrorFilenameTooLong = 206;
inline constexpr tol::u32 kErrorIoIncomplete = 996;
inline constexpr tol::u32 kErrorIoPending = 997;

// The asynchronous request record.
struct PlatformAsyncRequest {
  tol::be<tol::u32> status;      // +0: kStatusPending while in flight
  tol::be<tol::u32> detail;      // +4: bytes moved once complete
  tol::be<tol::u32> offsetLow;   // +8: file position of the transfer
  tol::be<tol::u32> offsetHigh;  // +12
  tol::be<tol::u32> event;       // +16: not signalled by this layer
};
static_assert(sizeof(PlatformAsyncRequest) == 20);
static_assert(std::is_trivially_copyable_v<PlatformAsyncRequest>);

// The find-data record of a folder search.
struct PlatformFindData {
  tol::be<tol::u32> attributes;   // +0: kFileAttributeDirectory for folders
  tol::be<tol::u32> times[6];     // +4: creation, access and write times (0)
  tol::be<tol::u32> sizeHigh;     // +28
  tol::be<tol::u32> sizeLow;      // +32
  tol::be<tol::u32> reserved[2];  // +36
  char name[260];                 // +44
  char alternateName[14];         // +304
  tol::u8 padding[2];
};
static_assert(sizeof(PlatformFindData) == 320);
static_assert(offsetof(PlatformFindData, name) == 44);
static_assert(std::is_trivially_copyable_v<PlatformFindData>);

// A handle, or kInvalidHandleValue with the last error set. Reading opens
// an existing file of the user-data or the game data folder; any access
// that writes, or a disposition that may create, works in the user-data
// folder (creating the folders on the way). Open-always and create-always
// on an existing file succeed with the last error kErrorAlreadyExists.
tol::u32 PlatformCreateFile(tol::u32 path, tol::u32 access, tol::u32 share, tol::u32 security, tol::u32 disposition,
                            tol::u32 attributes, tol::u32 template_file);

// Without a request: a transfer at the file pointer, done when the call
// returns (non-zero; the count goes to `bytes` when it is not 0). With a
// request on a handle opened overlapped: the transfer at the request's
// offset is queued, the call answers 0 with the last error kErrorIoPending
// and the request reads kStatusPending until it is complete. With a request
// on any other handle: done at once at the request's offset.
tol::u32 PlatformReadFile(tol::u32 handle, tol::u32 buffer, tol::u32 count, tol::u32 bytes, tol::u32 request);
tol::u32 PlatformWriteFile(tol::u32 handle, tol::u32 buffer, tol::u32 count, tol::u32 bytes, tol::u32 request);

// The outcome of a request: non-zero when it completed without error (its
// count to `bytes`); 0 with kErrorIoIncomplete while it is pending and
// `wait` is 0; with `wait`, blocks until it completes. A request that was
// never issued and reads pending answers 0 with kErrorInvalidParameter.
tol::u32 PlatformGetOverlappedResult(tol::u32 handle, tol::u32 request, tol::u32 bytes, tol::u32 wait);

// The file layer's cancel of an overlapped request: the port's transfers
// cannot be stopped part way, so a pending request is waited for. Non-zero
// once the request is no longer pending; 0 with kErrorInvalidParameter for
// no request or one that was never issued.
tol::u32 PlatformCancelFileRequest(tol::u32 request);

// Closes a file or search handle, an event, or one of another platform object;
// requests already issued still complete.
tol::u32 PlatformCloseHandle(tol::u32 handle);

// A handle for an object of another platform layer (a notification
// listener), from the same table as files; PlatformCloseHandle ends it.
tol::u32 PlatformOpenObjectHandle(std::shared_ptr<void> object);
// The object behind such a handle; null for any other or a closed handle.
std::shared_ptr<void> PlatformObjectOfHandle(tol::u32 handle);

// The file's creation, last-access and last-write times, each a 64-bit
// count of 100-ns intervals since 1601 into the guest word pair at its
// address (skipped when 0): the host's times, so the same file gives the
// same times. Non-zero on success.
tol::u32 PlatformQueryFileInformation(tol::u32 handle, tol::u32 creation, tol::u32 access, tol::u32 write);

// Low 32 bits of the size (the high word to `size_high` when not 0).
tol::u32 PlatformGetFileSize(tol::u32 handle, tol::u32 size_high);

// Moves the file pointer; the new low word, or kInvalidSetFilePointer.
tol::u32 PlatformSetFilePointer(tol::u32 handle, tol::s32 distance, tol::u32 distance_high, tol::u32 method);

// Renames a file of the user-data folder, replacing the target.
tol::u32 PlatformMoveFile(tol::u32 from, tol::u32 to);
tol::u32 PlatformDeleteFile(tol::u32 path);

// A damaged file of the user-data folder moved out of the way, never over
// an earlier damaged copy (platform_files::KeepDamagedAside): the guest
// name it now has ("<name>.damaged", "<name>.damaged2", ...), or none with
// the last error set and the file where it was.
std::optional<std::string> PlatformKeepDamagedFile(std::string_view path);

// Folder search with the console's wildcards in the last component.
tol::u32 PlatformFindFirstFile(tol::u32 pattern, tol::u32 find_data);
tol::u32 PlatformFindNextFile(tol::u32 handle, tol::u32 find_data);

// Open file and search handles (for leak checks).
tol::u32 PlatformOpenHandleCount();

// Blocks until every issued request has completed.
void PlatformDrainFileRequests();
// While held, issued requests wait before they start (tests use it to see
// them pending); releasing lets them run.
void PlatformHoldFileRequests(bool hold);
