#pragma once

// The project's own small title, so that the whole start-up chain runs
// without game files: the one description of its image that both the
// program's start-up code and the tool that writes its game data folder use.

#include <string_view>
#include <vector>

#include "kit/system/xex_image.h"
#include "port/generated/default/orvendrake_pch.h"
#include "port/generated/default/port_addresses.h"

namespace synthetic_title {

inline constexpr u32 kImageBase = 0x82000000;
inline constexpr u32 kImageSize = 0x011A0000;  // the indirect-call table follows
inline constexpr u32 kEntryPoint = orv::addr::kTitleEntryPoint;
inline constexpr u32 kTitleId = 0x4F520001;

// Import records, one word each: type (1 function) in the top byte, the
// ordinal in the low half.
inline constexpr u32 kImportRecords = 0x82000400;
struct Import {
  std::string_view library;
  u32 ordinal;
};
std::vector<Import> Imports();

// The title's native numbering, which its scripts are compiled against:
// bits 8 to 15 of a number select the entry of the native group table
// (0x82531C30), bits 0 to 7 the word of that group's array. The arrays lie
// in a range of the image the port keeps nothing else in, one of 256 words
// per group from kNativeArrays on.
inline constexpr u32 kNativeArrays = 0x82600000;
struct TitleNative {
  u32 number;
  u32 function;  // guest address
};
inline constexpr u32 kQuitNative = 0x0101;  // NativeSetSystemByteFour
inline constexpr TitleNative kNatives[] = {
    {kQuitNative, 0x8243F7D0},
};

// The image: the initialiser table lists every initialiser the port
// registers, ascending; the set-up hook and the C initialisers are empty;
// the native group table leads the title's numbers to their natives.
std::vector<u8> BuildImage();
tol::system::XexWriteOptions XexOptions();

}  // namespace synthetic_title
