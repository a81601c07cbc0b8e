#pragma once

// The project's own small title, so that the whole start-up chain runs
// without game files: the one description of its image that both the
// program's start-up code and the tool that writes its game data folder use.

#include <filesystem>
#include <string>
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

// Frames the start-up script lets pass before it asks the game to quit.
inline constexpr u32 kDefaultQuitFrames = 30;

// The image: the initialiser table lists every initialiser the port
// registers, ascending; the set-up hook and the C initialisers are empty.
std::vector<u8> BuildImage();
tol::system::XexWriteOptions XexOptions();

// Writes default.xex and the files the game loads into `folder`. On failure
// answers false and says why in `error`.
bool WriteGameFolder(const std::filesystem::path& folder, u32 quit_frames, std::string& error);

}  // namespace synthetic_title
