/*
 * Lists one directory of the game data into the browser's fixed table of lower-case entries and
 * keeps a cursor on it. Construct and ResetToRoot copy the root path into currentDirectory and
 * then scan; code that changes currentDirectory itself has to call Scan afterwards, as the table
 * is a snapshot. Scan drives a DirectorySearch record that lives on the guest stack for the length
 * of the call, so no search handle is held between calls. Paths, patterns and find data are placed
 * in guest memory because the platform calls take guest addresses.
 */
#include "port/game/core/browser/file_browser.h"

#include <array>
#include <cstring>
#include <string>

#include "platform/files/find_file.h"
#include "port/game/core/classes/engine_class_ops.h"

namespace {

GuestGlobal<be<u32>> g_pick_routine("FileBrowserPickRoutine");
// The browser's operations other than these belong to its owner's code.
const GuestGlobal<std::array<be<u32>, 8>> g_class_table("FileBrowser class table");
const GuestGlobal<std::array<be<u32>, 4>> g_base_table("FileBrowser base class table");

// Copies a found name into the record: at most 256 bytes with the NUL, and a
// name that does not fit becomes the empty text.
void TakeName(DirectorySearch* search, const platform::FindData& found) {
  const size_t length = strnlen(found.name, sizeof(found.name));
  // 255 characters is the longest name kept; one of 256 leaves no room for the NUL.
  if (length >= sizeof(search->name)) {
    search->name[0] = '\0';
    return;
  }
  std::memcpy(search->name, found.name, length);
  search->name[length] = '\0';
}

void TakeEntry(DirectorySearch* search, const platform::FindData& found) {
  TakeName(search, found);
  search->directory = (found.attributes & platform::kFileAttributeDirectory) != 0 ? 1 : 0;
}

// The field must have 256 bytes. It is cleared whole and at most 255 are copied, so a longer text
// is cut and still ends in a NUL.
void CopyText(char* field, std::string_view text) {
  std::memset(field, 0, 256);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), 255));
}

// With length 1 both character tests read the same dot. The length test comes first, so an empty
// name never reads name[-1].
bool IsDots(const char* name, size_t length) {
  return (length == 1 || length == 2) && name[0] == '.' && name[length - 1] == '.';
}

// Expects the name already lowered, since the comparisons are exact. Directories pass whatever
// their name.
bool Accepts(const FileBrowser& browser, const FileBrowserEntry& entry, size_t length) {
  if (entry.directory != 0) {
    return true;
  }
  if (length < 4 || std::memcmp(entry.name + length - 4, browser.extension, 4) != 0) {
    return false;
  }
  // A shorter name cannot end in an exclusion, and the subtraction below would start before the
  // name. "x_placeholder.scn" has 17 characters, so its tail starts at 1 and matches.
  if (length < 16) {
    return true;
  }
  const std::string_view tail(entry.name + length - 16, 16);
  return tail != file_browser::kExclusions[0] && tail != file_browser::kExclusions[1];
}

}  // namespace

be<u32>& FileBrowserPickRoutine() { return g_pick_routine.get(); }
u32 FileBrowserClassTable() { return g_class_table.address(); }
u32 FileBrowserBaseClassTable() { return g_base_table.address(); }

void DirectorySearch::Init(DirectorySearch* search) {
  search->open = 0;
  search->handle = kNoHandle;
}

// Can be called repeatedly: only a record marked open closes its handle, and both fields are reset
// on the way.
void DirectorySearch::Close(DirectorySearch* search) {
  if (search->open == 0) {
    return;
  }
  search->open = 0;
  if (search->handle != kNoHandle) {
    PlatformCloseHandle(search->handle);
    search->handle = kNoHandle;
  }
}

u32 DirectorySearch::FindFirst(DirectorySearch* search, u32 path) {
  Close(search);
  const char* text = Translate<const char>(path);
  // The prefix takes 6 characters, so 263 is the longest path accepted: 6 + 263 + 2 + 1 = 272.
  const size_t length = strnlen(text, file_browser::kPatternBufferSize);
  // The prefix, a separator, the path, "*" and the NUL must fit the
  // pattern buffer; a longer path is refused rather than written past it.
  if (file_browser::kPatternPrefix.size() + length + 3 > file_browser::kPatternBufferSize) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Directory search: path of {} characters does not fit the pattern", length);
    return 0;
  }
  // The prefix already ends in a separator, so the empty path adds only "*". "levels/empty"
  // becomes "game:\levels\empty\*" after the loop below.
  std::string pattern = length == 0
                            ? fmt::format("{}*", file_browser::kPatternPrefix)
                            : fmt::format("{}{}\\*", file_browser::kPatternPrefix, std::string_view(text, length));
  for (char& c : pattern) {
    if (c == '/') {
      c = '\\';
    }
  }
  GuestStackFrame frame(file_browser::kPatternBufferSize + sizeof(platform::FindData));
  const u32 pattern_address = frame.address();
  const u32 found_address = frame.address() + file_browser::kPatternBufferSize;
  std::memcpy(Translate<char>(pattern_address), pattern.c_str(), pattern.size() + 1);
  search->handle = PlatformFindFirstFile(pattern_address, found_address);
  if (search->handle == kNoHandle) {
    return 0;
  }
  TakeEntry(search, *Translate<platform::FindData>(found_address));
  search->open = 1;
  return 1;
}

u32 DirectorySearch::FindNext(DirectorySearch* search) {
  if (search->handle == kNoHandle) {
    return 0;
  }
  GuestStackFrame frame(sizeof(platform::FindData));
  if (PlatformFindNextFile(search->handle, frame.address()) == 0) {
    // Closing here drops the handle, so a further call stops at the first test and answers 0
    // again.
    Close(search);
    return 0;
  }
  TakeEntry(search, *frame.as<platform::FindData>());
  return 1;
}

void FileBrowser::Scan(FileBrowser* browser) {
  // Reset before the search starts, so a directory that cannot be searched leaves an empty list.
  browser->cursor = 0;
  browser->entryCount = 0;
  GuestStackFrame frame(sizeof(DirectorySearch) + sizeof(platform::FindData));
  DirectorySearch* search = frame.as<DirectorySearch>();
  const u32 found_address = frame.address() + sizeof(DirectorySearch);
  DirectorySearch::Init(search);
  if (DirectorySearch::FindFirst(search, browser->address() + offsetof(FileBrowser, currentDirectory)) != 0) {
    for (;;) {
      const size_t length = strnlen(search->name, sizeof(search->name));
      if (!IsDots(search->name, length)) {
        // The entry is built in the next slot and counts only once accepted; a refused one is
        // overwritten by the next. Slots from entryCount on may therefore hold leftovers.
        FileBrowserEntry& entry = browser->entries[browser->entryCount];
        entry.directory = search->directory;
        for (size_t i = 0; i <= length; ++i) {
          const char c = search->name[i];
          entry.name[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (Accepts(*browser, entry, length)) {
          browser->entryCount = browser->entryCount + 1;
        }
      }
      // A full table stops the loop before another entry is fetched, which keeps the slot index at
      // 63 or below.
      if (browser->entryCount >= kMaxEntries || search->handle == DirectorySearch::kNoHandle) {
        break;
      }
      if (PlatformFindNextFile(search->handle, found_address) == 0) {
        DirectorySearch::Close(search);
        break;
      }
      TakeEntry(search, *Translate<platform::FindData>(found_address));
    }
  }
  // Closes the search that a full table left open; after the other exits it does nothing.
  DirectorySearch::Close(search);
}

void FileBrowser::Construct(FileBrowser* browser) {
  browser->classTable = FileBrowserClassTable();
  for (auto& word : browser->words) {
    word = 0;
  }
  browser->entryCount = 0;
  browser->cursor = 0;
  browser->active = 1;
  // Copied at construction, so a routine installed later does not reach this browser.
  browser->pickRoutine = FileBrowserPickRoutine();
  CopyText(browser->title, file_browser::kTitle);
  CopyText(browser->rootDirectory, file_browser::kRootDirectory);
  std::memset(browser->extension, 0, sizeof(browser->extension));
  std::memcpy(browser->extension, file_browser::kExtension.data(), file_browser::kExtension.size());
  std::memcpy(browser->currentDirectory, browser->rootDirectory, sizeof(browser->currentDirectory));
  // Comes last because the scan reads both currentDirectory and extension.
  Scan(browser);
}

void FileBrowser::Destruct(FileBrowser* browser) { browser->classTable = FileBrowserBaseClassTable(); }

void FileBrowser::ResetToRoot(FileBrowser* browser) {
  std::memcpy(browser->currentDirectory, browser->rootDirectory, sizeof(browser->currentDirectory));
  Scan(browser);
}

void FileBrowser::SelectPrevious(FileBrowser* browser) {
  if (browser->active == 0 || browser->entryCount == 0u) {
    return;
  }
  // With 5 entries, cursor 0 goes to 5 - 1 = 4 and cursor 3 to 2. The empty list was turned away
  // above, where 0 - 1 would wrap.
  browser->cursor = (browser->cursor == 0u ? browser->entryCount.value() : browser->cursor.value()) - 1;
}

void FileBrowser::PrintTitle(FileBrowser* browser) { NoOperation(browser->title); }
