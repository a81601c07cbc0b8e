#pragma once

// The run time's standard output and its file streams. What the game's
// printf prints goes to the process's standard output stream, flushed at
// once; callers format the text first.
//
// File streams are the game's report files: a path "devkit:\name" (the
// game's device for them, folders split by '\') names a file of the
// `reports` folder under the user-data folder. Other devices, paths
// without a device, empty names and "." or ".." are refused. A stream
// opened for writing fills a side file that its close puts in the named
// file's place, so a report that fails half-way never replaces a whole one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kit/core/types.h"

namespace crt {

// Writes the formatted text; answers the characters written.
tol::s32 printf(std::string_view formatted);

// The formatters over a guest argument list. `list` is the guest address
// of the values as a parameter save area holds them: one 8-byte slot each,
// an integer or pointer in the slot's low word (the whole slot with "ll"),
// a double in the whole slot. Converted: d i u x X o c s p e E f F g G and
// %%, with the flags, width and precision (either may be '*', taken from
// the list) and the lengths h hh l ll. %n is not written through; it and
// any other conversion are copied as they stand. A null text prints
// "(null)".
std::string FormatGuestList(tol::u32 format, tol::u32 list);
// Writes at most size - 1 characters and a terminator (nothing at all for
// size 0); answers the length of the whole text.
tol::s32 vsnprintf(tol::u32 buffer, tol::u32 size, tol::u32 format, tol::u32 list);
// Without a limit: the caller's buffer must hold the text and its
// terminator. Answers the length.
tol::s32 vsprintf(tol::u32 buffer, tol::u32 format, tol::u32 list);

// A stream handle; 0 is no stream.
using Stream = tol::u32;

// The host file a game path names, or nothing when the path is refused.
std::optional<std::filesystem::path> MapReportPath(std::string_view path);

// Opens a stream for writing ("w", "wb"); 0 when the path or mode is
// refused or the file cannot be made.
Stream fopen(std::string_view path, std::string_view mode);
// Answers the number of whole items written.
size_t fwrite(const void* data, size_t size, size_t count, Stream stream);
// Answers the byte written, or -1 (EOF).
tol::s32 fputc(tol::s32 c, Stream stream);
// Answers 0, or -1 when the stream is unknown or its bytes could not all
// be kept (the named file is then left as it was).
tol::s32 fclose(Stream stream);

}  // namespace crt
