#pragma once

// The game's small directory browser: lists one folder of the game data
// under a fixed root, steps through the entries, descends into a folder or
// hands a picked file's path to a callback, and climbs back to the root.
// The property builder's file browser (FileBrowser) is this record; its
// layout is the one the constructor fills. The scan (ScanNumberedFiles)
// lists folders and the files with the browser's extension.

#include <type_traits>

#include "port/game/core/browser/lowercase_copy.h"
#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kBrowserTextSize = 256;
inline constexpr u32 kBrowserMaxEntries = 64;

// A folder search the scan keeps on its stack.
struct FileFindRecord {
  u8 isDirectory;               // +0
  char name[kBrowserTextSize];  // +1
  u8 openFlag;                  // +257: 1 while a search handle must be closed
  u8 padding[2];                // +258
  be<s32> searchHandle;         // +260: -1 when no search is open

  u32 address() const { return tol::memory::HostToGuest(this); }

  static void Reset(u32 record);
  // 1 with the folder's first entry in the record, 0 when the search did not
  // start. `path` is relative to the game data folder.
  static u32 FindFirst(u32 record, u32 path);
  static u32 Next(u32 record);
  static void Close(u32 record);
};
static_assert(offsetof(FileFindRecord, openFlag) == 257 && offsetof(FileFindRecord, searchHandle) == 260);
static_assert(sizeof(FileFindRecord) == 264);
static_assert(std::is_trivially_copyable_v<FileFindRecord>);

struct DirectoryEntry {
  u8 isDirectory;               // +0
  char name[kBrowserTextSize];  // +1: lower case
};
static_assert(sizeof(DirectoryEntry) == 257);

struct DirectoryBrowser {
  be<u32> classTable;                          // +0
  be<u32> owner;                               // +4: its open word is cleared when the browser is left at its root
  be<u32> words[4];                            // +8
  u8 active;                                   // +24: operations do nothing while 0
  char title[kBrowserTextSize];                // +25
  char root[kBrowserTextSize];                 // +281
  char path[kBrowserTextSize];                 // +537: the folder listed, at most 255 characters
  char extension[7];                           // +793: listed files end with its four characters
  be<u32> entryCount;                          // +800: 0 to 64
  be<u32> currentIndex;                        // +804
  DirectoryEntry entries[kBrowserMaxEntries];  // +808
  be<u32> openCallback;                        // +17256: (path) for a picked file

  u32 address() const { return tol::memory::HostToGuest(this); }

  // The property builder's browser: its class table, the five words 0, the
  // fixed title, root and extension texts, the current directory at the
  // root, the pick routine, active, then the root's scan.
  static u32 Construct(u32 browser, u32 pick_routine);
  // The destruction: the base's table back; bit 0 of the flag frees the
  // browser.
  static u32 Destroy(u32 browser, u32 flag);
  // The cursor one entry back, wrapping to the last.
  static void SelectPrevious(u32 browser);
  static u32 AnswerZero(u32 browser);
  static void IgnoreArgument(u32 browser, u32 argument);

  static void Next(u32 browser);
  static void Select(u32 browser);
  static void GoUp(u32 browser);
  static void Print(u32 browser);
};
static_assert(offsetof(DirectoryBrowser, active) == 24 && offsetof(DirectoryBrowser, title) == 25);
static_assert(offsetof(DirectoryBrowser, root) == 281 && offsetof(DirectoryBrowser, path) == 537);
static_assert(offsetof(DirectoryBrowser, extension) == 793 && offsetof(DirectoryBrowser, entryCount) == 800);
static_assert(offsetof(DirectoryBrowser, entries) == 808 && offsetof(DirectoryBrowser, openCallback) == 17256);
static_assert(sizeof(DirectoryBrowser) == 17260);
static_assert(std::is_trivially_copyable_v<DirectoryBrowser>);
using FileBrowser = DirectoryBrowser;

// The browser's class table: it lies in a property menu page, so its
// operations follow the menu's item order (destroy, describe, left, right,
// activate, back, alternate, is-page).
u32 DirectoryBrowserClassTable();
// The fixed texts the constructor copies.
inline constexpr char kBrowserTitle[] = "Scenes";
inline constexpr char kBrowserRoot[] = "scenes";
inline constexpr char kBrowserExtension[] = ".scn";

// Lists the browser's current path into its entries and resets the index.
void ScanNumberedFiles(u32 browser);

// The owner's open word.
inline constexpr u32 kBrowserOwnerOpenWord = 0;

// The image's texts the scan and the print use.
inline constexpr char kBrowserExclusionA[] = "thumbs_cache.txt";
inline constexpr char kBrowserExclusionB[] = "desktop_info.txt";
static_assert(sizeof(kBrowserExclusionA) == 17 && sizeof(kBrowserExclusionB) == 17);

// A stored self-relative offset becomes an address.
void RelocateSelfRelative(u32 word);
void RelocateSelfRelativeCopy(u32 word);
