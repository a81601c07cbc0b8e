#pragma once

// The platform's online storage service as the game calls it: server
// paths of a title's files and game clips, and downloads of them. The
// service is not reached from this machine: a download ends refused
// (1245) unless a test scripts "storage.download"; the stored files are
// what a test puts there.

#include <string>
#include <vector>

#include "kit/core/types.h"

inline constexpr tol::u32 kStorageFacilityGameClip = 1;
inline constexpr tol::u32 kStorageFacilityPerUserTitle = 3;
inline constexpr tol::u32 kStorageResultBytes = 20;

// The server path of an item into `path` (a guest buffer whose size in
// bytes, the terminator included, is the word at `length_cell`; the word
// is set to the length written, or needed): 0, 87 for missing arguments,
// an unknown facility or a game clip without its 4-byte information, 122
// when the path does not fit. `name` is a zero-terminated big-endian
// wide-character string of at most 255 characters.
tol::u32 OnlineBuildStoragePath(tol::u64 owner, tol::u32 facility, tol::u32 info, tol::u32 info_size, tol::u32 name,
                                tol::u32 path, tol::u32 length_cell);
// Downloads the file at the server path into at most `buffer_size` bytes
// of `buffer`; on success the result's first word is the number of bytes
// written and its other words 0. 997 when started; 87 for bad arguments
// (a result smaller than 20 bytes among them), through the block too.
tol::u32 OnlineDownloadStorage(tol::u32 user, tol::u32 path, tol::u32 buffer_size, tol::u32 buffer,
                               tol::u32 result_size, tol::u32 result, tol::u32 request);

// The path OnlineBuildStoragePath gives, for tests that store files.
std::string PlatformStoragePath(tol::u64 owner, tol::u32 facility, const std::string& item);
void PlatformSetStorageFile(const std::string& path, std::vector<tol::u8> bytes);
