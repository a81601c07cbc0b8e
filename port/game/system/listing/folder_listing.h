#pragma once

// The folder listing by suffix: the names in a folder of the game data that
// end with a suffix, at most 128 of them, in a global table with each
// name's identifier (the name identifier of the name without the suffix).

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct FolderListingEntry {
  u8 isDirectory;      // +0
  char name[259];      // +1: as found, zero-terminated
  be<u32> identifier;  // +260: of the name without the suffix, case kept
};
static_assert(sizeof(FolderListingEntry) == 264);
static_assert(offsetof(FolderListingEntry, identifier) == 260);
static_assert(std::is_trivially_copyable_v<FolderListingEntry>);

inline constexpr u32 kFolderListingCapacity = 128;
inline constexpr u32 kFolderListingTable = 0x82663F28;
inline constexpr u32 kFolderListingCount = kFolderListingTable + kFolderListingCapacity * 264;
// A word the scan clears when it starts.
inline constexpr u32 kFolderListingClearedWord = 0x82663F24;

FolderListingEntry& FolderListingAt(u32 index);
be<u32>& FolderListingCount();

// guest 0x824D7360: lists the entries of `folder` (guest text, relative to
// the game data) whose name is longer than `suffix` and whose lower-case
// form ends with it, compared as given: a suffix with a capital letter
// matches nothing. The dot entries are skipped; folders are listed like
// files, marked as folders.
void ScanFolderBySuffix(u32 folder, u32 suffix);
