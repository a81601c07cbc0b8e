#pragma once

// The platform's content store: saved-game packages on storage devices,
// kept below the user-data folder as
//
//   content/<user id>/<title>/<content type>/<file name>/metadata.toml
//   content/<user id>/<title>/<content type>/<file name>/data/...
//
// (a second, simulated device below "content.device2/"). Creating or
// opening a package mounts its data folder under the caller's root name in
// the file layer until the content is closed; the files there are written
// through whole-file commits, and the copies a crash left go at the mount.
// Requests follow the platform's request model (platform_requests.h).

#include <optional>
#include <string>
#include <string_view>

#include "kit/core/types.h"

// The platform's 308-byte content description, as the guest lays it out.
namespace content_record {
inline constexpr tol::u32 kSize = 308;
inline constexpr tol::u32 kDeviceId = 0;
inline constexpr tol::u32 kContentType = 4;
inline constexpr tol::u32 kDisplayName = 8;  // 128 UTF-16 units, big-endian
inline constexpr tol::u32 kDisplayNameUnits = 128;
inline constexpr tol::u32 kFileName = 264;  // 42 bytes, zero-terminated
inline constexpr tol::u32 kFileNameBytes = 42;
}  // namespace content_record

inline constexpr tol::u32 kContentSavedGame = 1;
inline constexpr tol::u32 kStorageDeviceHardDrive = 1;
inline constexpr tol::u32 kStorageDeviceSecond = 2;

// Create flags.
inline constexpr tol::u32 kContentCreateNew = 1;
inline constexpr tol::u32 kContentCreateAlways = 2;
inline constexpr tol::u32 kContentOpenExisting = 3;
inline constexpr tol::u32 kContentOpenAlways = 4;

inline constexpr tol::u32 kContentErrorNotConnected = 1167;
inline constexpr tol::u32 kContentErrorCorrupt = 1392;
inline constexpr tol::u32 kContentErrorDiskFull = 112;
inline constexpr tol::u32 kContentErrorNoMoreFiles = 18;
inline constexpr tol::u32 kContentErrorNoSuchUser = 1317;
inline constexpr tol::u32 kContentErrorExists = 183;

// Creates or opens the package the description names for the user and
// mounts it as `root_name` ("name", used as "name:\file"). The disposition
// (1 created, 2 opened) goes to `disposition` when given. With a request
// block the answer is 997 and the block finishes at the next tick; without
// one the call answers at once. A package whose metadata is damaged or
// missing while its save's data is there opens with its metadata written
// anew (the damaged file kept aside, said once); 1392 for one whose
// metadata is damaged and that holds nothing else (kept as it is until a
// create-always makes it anew), 1167 for a device that is not connected.
tol::u32 PlatformContentCreate(tol::u32 user, tol::u32 root_name, tol::u32 description, tol::u32 flags,
                               tol::u32 disposition, tol::u32 licence, tol::u32 request);
// Unmounts the root name; files still open keep working.
tol::u32 PlatformContentClose(tol::u32 root_name, tol::u32 request);
// Deletes the package; 1167 when its device is not connected.
tol::u32 PlatformContentDelete(tol::u32 user, tol::u32 description, tol::u32 request);

// An enumerator of the user's packages of the type on the device (0: every
// connected device), `count` records per batch; the buffer size a batch
// needs goes to `size`, the handle to `handle`.
tol::u32 PlatformContentCreateEnumerator(tol::u32 user, tol::u32 device, tol::u32 type, tol::u32 flags, tol::u32 count,
                                         tol::u32 size, tol::u32 handle);
// The next batch of an enumerator into `buffer` (never past `size` bytes):
// 0 with the record count in `count`, 18 when none is left, 122 when not
// one record fits; with a request 997, the count in the result word.
tol::u32 PlatformEnumerate(tol::u32 handle, tol::u32 buffer, tol::u32 size, tol::u32 count, tol::u32 request);

// The bytes a package of `bytes` data bytes in `files` files takes.
tol::u64 PlatformContentCalculateSize(tol::u64 bytes, tol::u32 files);
// The device's record {device id, type, total bytes u64, free bytes u64},
// 24 bytes; 0, or 1167 for a device that is not connected.
tol::u32 PlatformContentGetDeviceData(tol::u32 device, tol::u32 record);
// 0 present, 1167 not connected.
tol::u32 PlatformGetContentDeviceState(tol::u32 device, tol::u32 request);

// The device selector stand-in: posts system UI 1 then 0 and chooses the
// hard drive, or the first connected device with the bytes free (0 when
// none has), into `device`. 997 with a request block, else the answer.
tol::u32 PlatformShowDeviceSelectorUI(tol::u32 user, tol::u32 type, tol::u32 flags, tol::u64 bytes, tol::u32 device,
                                      tol::u32 request);

// The title whose packages these are (the runtime sets it at start-up).
void PlatformContentSetTitle(tol::u32 title_id);

// For tests: a device goes away (its mounts end; storage notification 11)
// or comes back (notification 11 again). The second device exists only
// once it has been connected.
void PlatformSetStorageDeviceConnected(tol::u32 device, bool connected);

// A package's metadata file.
struct ContentMetadata {
  std::string displayName;  // UTF-8, at most 127 UTF-16 units
  tol::u32 contentType = kContentSavedGame;
  std::string fileName;
};
// The metadata file's text, checked: fields of the right types and lengths.
// None (and a reason in `error`) for a damaged file.
std::optional<ContentMetadata> ParseContentMetadata(std::string_view text, std::string* error);
std::string FormatContentMetadata(const ContentMetadata& metadata);
// A package file name the store takes: 1 to 41 bytes of letters, digits,
// spaces and "._-", not "." or "..".
bool IsContentFileName(std::string_view name);
