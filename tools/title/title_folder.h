#pragma once

// The synthetic title's game data folder: default.xex from the image
// description, and the files the game loads at start-up.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/types.h"

namespace orv::title {

// The modules the start-up script spawns, found in the script folder.
inline constexpr char kQuitScript[] = "quit";
inline constexpr char kFrontEndScript[] = "title_screen";

// The start-up script in the assembler's text form: it spawns the quitting
// script and the front end, and waits.
std::string StartupScriptSource();
// The front end: it loads the front-end bundle and waits for it inside the
// one call (so that the frame it is in on does not hang on the disk's
// speed), activates the front-end layout, then each step looks for a pad
// pressing Start and, once one does, asks for the match.
std::string FrontEndScriptSource();
// The quitting script: it counts frames in the per-frame hook and asks the
// game to end after `quit_frames` of them.
std::string QuitScriptSource(tol::u32 quit_frames);

// Writes the folder. On failure answers false and says why in `error`.
bool WriteGameFolder(const std::filesystem::path& folder, tol::u32 quit_frames, std::string& error);

}  // namespace orv::title
