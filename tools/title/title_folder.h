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

// The option the front end flips on Start and the options save keeps (a
// setting flag of the options record), and the start of the debug line
// that says, at start, the value read ("... 0" or "... 1").
inline constexpr tol::u32 kTitleOptionFlag = 0;
inline constexpr char kOptionReadText[] = "options read: title flag";

// The options loading and saving scripts the game spawns, by the names the
// image carries, when the start-up script loads the options and the front
// end saves them; each runs its storage requests to their end.
std::string OptionsLoadScriptSource();
std::string OptionsSaveScriptSource();

// The start-up shader set's cache files hold this many records of each
// kind; the game adds them all.
inline constexpr tol::u32 kStartupShaderRecords = 2;
// Their names, as the game requests them.
std::string StartupShaderFileName(bool pixel);

// The instances that live while the title runs: the start-up script and
// the two it spawns.
inline constexpr tol::u32 kLiveInstances = 3;

// The front end asks the start-up script through the event queue which
// widget crosses its screen; the answer comes back in its mailbox. The
// event word:
inline constexpr tol::u32 kWhichWidgetEvent = 0x57494447;
// An event read from the queue is five elements: its word is the third,
// the sender's key the last.
inline constexpr tol::s32 kEventElements = 5;
inline constexpr tol::s32 kEventWordElement = 2;
inline constexpr tol::s32 kEventSenderElement = 4;

// The start-up script in the assembler's text form: it spawns the quitting
// script and the front end, answers the front end's question, and waits.
std::string StartupScriptSource();
// The front end: it loads the front-end bundle and waits for it inside the
// one call (so that the frame it is in on does not hang on the disk's
// speed), activates the front-end layout, asks the start-up script which
// widget crosses the screen and plays that widget's track (the logo's)
// without end from the next frame on, loads its text bank and gives the
// prompt the bank's text, then each step looks for a pad pressing Start
// and, once one does, flips the title's option and asks for the match; when
// the match hands back it saves the options and ends the title.
std::string FrontEndScriptSource();
// The quitting script: it counts frames in the per-frame hook and asks the
// game to end after `quit_frames` of them.
std::string QuitScriptSource(tol::u32 quit_frames);

// Writes the folder. On failure answers false and says why in `error`.
bool WriteGameFolder(const std::filesystem::path& folder, tol::u32 quit_frames, std::string& error);

}  // namespace orv::title
