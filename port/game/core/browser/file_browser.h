#pragma once

// The debug file browser: one directory of the game data listed into 64
// slots (subdirectories and the files with one extension), a cursor on
// them, and the directory search it lists with. Its drawing goes to the
// empty debug print, so it shows nothing on screen.

#include <string_view>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Kept on the scan's stack while one directory is enumerated.
struct DirectorySearch {
  u8 directory;    // +0: 1 for a directory, 0 for a file
  char name[256];  // +1
  u8 open;         // +257: 1 while the handle must be closed
  u8 padding[2];   // +258
  be<u32> handle;  // +260: 0xFFFFFFFF when there is none

  static constexpr u32 kNoHandle = 0xFFFFFFFF;

  // A closed record.
  static void Init(DirectorySearch* search);
  // 1 when the directory gave a first entry (then in the record, which is
  // open), 0 when the search did not start. Closes a held search first.
  static u32 FindFirst(DirectorySearch* search, u32 path);
  // 1 with the next entry in the record; 0 when there is none, and the
  // search is closed.
  static u32 FindNext(DirectorySearch* search);
  static void Close(DirectorySearch* search);
};
static_assert(sizeof(DirectorySearch) == 264);
static_assert(offsetof(DirectorySearch, open) == 257 && offsetof(DirectorySearch, handle) == 260);
static_assert(std::is_trivially_copyable_v<DirectorySearch>);

struct FileBrowserEntry {
  u8 directory;    // +0
  char name[256];  // +1: lower case
};
static_assert(sizeof(FileBrowserEntry) == 257);

struct FileBrowser {
  static constexpr u32 kMaxEntries = 64;

  be<u32> classTable;                     // +0
  be<u32> words[5];                       // +4
  u8 active;                              // +24
  char title[256];                        // +25
  char rootDirectory[256];                // +281
  char currentDirectory[256];             // +537
  char extension[7];                      // +793
  be<u32> entryCount;                     // +800
  be<u32> cursor;                         // +804
  FileBrowserEntry entries[kMaxEntries];  // +808
  be<u32> pickRoutine;                    // +17256

  u32 address() const { return tol::memory::HostToGuest(this); }

  static void Construct(FileBrowser* browser);
  static void Destruct(FileBrowser* browser);
  static void Scan(FileBrowser* browser);
  static void ResetToRoot(FileBrowser* browser);
  static void SelectPrevious(FileBrowser* browser);
  // The title and the caller's arguments go to the empty debug print.
  static void PrintTitle(FileBrowser* browser);
};
static_assert(offsetof(FileBrowser, active) == 24 && offsetof(FileBrowser, extension) == 793);
static_assert(offsetof(FileBrowser, entryCount) == 800 && offsetof(FileBrowser, entries) == 808);
static_assert(offsetof(FileBrowser, pickRoutine) == 17256 && sizeof(FileBrowser) == 17260);
static_assert(std::is_trivially_copyable_v<FileBrowser>);

// Texts of the game image that the port spells.
namespace file_browser {
inline constexpr std::string_view kTitle = "Files";
inline constexpr std::string_view kRootDirectory = "";
inline constexpr std::string_view kExtension = ".scn";
// Files of exactly these last 16 characters are not listed.
inline constexpr std::string_view kExclusions[2] = {"_placeholder.scn", "default_menu.scn"};
static_assert(kExclusions[0].size() == 16 && kExclusions[1].size() == 16);
// The fixed start of every search pattern: the game data folder.
inline constexpr std::string_view kPatternPrefix = "game:\\";
inline constexpr u32 kPatternBufferSize = 272;
}  // namespace file_browser

// The property builder's pick routine that new browsers call; 0 until the
// property builder installs one.
be<u32>& FileBrowserPickRoutine();
u32 FileBrowserClassTable();
u32 FileBrowserBaseClassTable();
