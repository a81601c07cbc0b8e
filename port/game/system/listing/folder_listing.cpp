/*
 * Fills one global guest table with the folder entries whose lower-cased names end in a suffix,
 * and hands out references to its rows and count. A scan resets the count, walks the folder
 * through one find record and accepts a row by raising the count. Callers therefore read the count
 * after the scan and stay below it, until the next scan overwrites the rows.
 */
#include "port/game/system/listing/folder_listing.h"

#include <cstring>
#include <string_view>

#include "port/game/core/browser/directory_browser.h"
#include "port/game/core/browser/lowercase_copy.h"
#include "port/game/core/names/name_hash.h"

namespace {

GuestGlobal<std::array<FolderListingEntry, kFolderListingCapacity>> g_table(kFolderListingTable);
GuestGlobal<be<u32>> g_count(kFolderListingCount);
GuestGlobal<be<u32>> g_cleared(kFolderListingClearedWord);

}  // namespace

FolderListingEntry& FolderListingAt(u32 index) { return g_table->at(index); }
be<u32>& FolderListingCount() { return g_count.get(); }

// guest 0x824D7360
void ScanFolderBySuffix(u32 folder, u32 suffix) {
  g_cleared.get() = 0;
  g_count.get() = 0;
  const char* suffix_text = Translate<const char>(suffix);
  const size_t suffix_length = strnlen(suffix_text, kBrowserTextSize);
  const std::string_view wanted(suffix_text, suffix_length);

  GuestStackFrame frame(sizeof(FileFindRecord) + kBrowserTextSize);
  const u32 record = frame.address();
  const u32 lower = record + sizeof(FileFindRecord);
  FileFindRecord::Reset(record);
  FileFindRecord& r = *Translate<FileFindRecord>(record);
  bool more = FileFindRecord::FindFirst(record, folder) != 0;
  while (more) {
    const size_t length = strnlen(r.name, kBrowserTextSize);
    const std::string_view name(r.name, length);
    if (name != "." && name != "..") {
      // The next free row serves as a candidate: a rejected name leaves the count alone, so the
      // following name reuses the row.
      FolderListingEntry& e = g_table->at(g_count.get());
      e.isDirectory = r.isDirectory;
      CopyLowercaseBounded(lower, record + static_cast<u32>(offsetof(FileFindRecord, name)));
      const std::string_view lowered(Translate<const char>(lower), length);
      // The strict comparison keeps every stem non-empty: ".dat" with suffix ".dat" is 4 against 4
      // and is dropped.
      if (length > suffix_length && lowered.ends_with(wanted)) {
        std::memcpy(e.name, r.name, length + 1);
        const u32 stem = static_cast<u32>(length - suffix_length);
        e.identifier = HashNameLookup2Bytes(reinterpret_cast<const u8*>(r.name), stem, kNameSeed);
        g_count.get() = g_count.get() + 1;
      }
    }
    // Checked before moving on, so row 128 is never indexed.
    if (g_count.get() == kFolderListingCapacity) {
      break;
    }
    more = FileFindRecord::Next(record) != 0;
  }
  FileFindRecord::Close(record);
}
GUEST_FUNCTION(0x824D7360, ScanFolderBySuffix);
