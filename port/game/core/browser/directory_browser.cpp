/*
 * Lists one folder of the game data into a fixed table of entries and moves through it on command.
 * Construct fills the texts and scans the root; after that Select and GoUp edit `path` and call
 * ScanNumberedFiles, which rebuilds the entries through a FileFindRecord on the guest stack and
 * puts the cursor back to 0. Picking a file passes the path to `openCallback` instead of scanning.
 * Both records live in guest memory and are reached by guest address, and a FileFindRecord needs
 * Reset before its first FindFirst.
 */
#include "port/game/core/browser/directory_browser.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/files/platform_files.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/generated/default/port_addresses.h"

namespace {

DirectoryBrowser& B(u32 browser) { return *Translate<DirectoryBrowser>(browser); }
FileFindRecord& R(u32 record) { return *Translate<FileFindRecord>(record); }

// Text of a fixed 256-byte field; a field without a terminator reads as its
// whole length, never past it.
std::string_view Field(const char (&text)[kBrowserTextSize]) {
  return std::string_view(text, strnlen(text, kBrowserTextSize));
}

// The image's texts: the device the search patterns start from, the
// separator placed between a path and an entry name.
constexpr std::string_view kPatternDevice = "game:\\";
constexpr char kPathSeparator = '/';
// The pattern buffer of the search.
constexpr u32 kPatternSize = 272;

// The entry's name into the record, bounded as strcpy_s(256) is: a name that
// does not fit becomes the empty text.
void TakeEntry(FileFindRecord& record, const PlatformFindData& data) {
  const size_t length = strnlen(data.name, sizeof(data.name));
  if (length < kBrowserTextSize) {
    std::memcpy(record.name, data.name, length);
    record.name[length] = 0;
  } else {
    // A file left with an empty name is later dropped by Accepted, since it fails the length test
    // there.
    record.name[0] = 0;
  }
  record.isDirectory = (data.attributes & kFileAttributeDirectory) != 0 ? 1 : 0;
}

// Folders pass under whatever name. A file must end in the first four characters of `extension`
// and must not end in an exclusion text. Bytes are compared exactly, so `entry.name` has to be in
// lower case before the call.
bool Accepted(const DirectoryEntry& entry, size_t length, const char (&extension)[7]) {
  if (entry.isDirectory != 0) {
    return true;
  }
  if (length < 4) {
    return false;
  }
  const std::string_view name(entry.name, length);
  if (name.substr(length - 4) != std::string_view(extension, 4)) {
    return false;
  }
  if (length < 16) {
    return true;
  }
  // Only the last 16 characters are compared, so longer names can be dropped too:
  // my_thumbs_cache.txt has 19 characters and reads thumbs_cache.txt from position 3 on.
  const std::string_view last = name.substr(length - 16);
  return last != std::string_view(kBrowserExclusionA, 16) && last != std::string_view(kBrowserExclusionB, 16);
}

}  // namespace

// FindFirst begins with Close, so on raw stack memory a leftover nonzero `openFlag` would make it
// close a leftover handle value.
void FileFindRecord::Reset(u32 record) {
  R(record).openFlag = 0;
  R(record).searchHandle = -1;
}

// `openFlag` decides, so a repeated call finds 0 and does not close the handle again.
void FileFindRecord::Close(u32 record) {
  FileFindRecord& r = R(record);
  if (r.openFlag == 0) {
    return;
  }
  r.openFlag = 0;
  if (r.searchHandle != -1) {
    PlatformCloseHandle(static_cast<u32>(r.searchHandle.value()));
    r.searchHandle = -1;
  }
}

// Ends an earlier search of the same record, then builds the pattern: `scenes/sub` becomes
// `game:\scenes\sub\*`, and an empty path gives `game:\*`.
u32 FileFindRecord::FindFirst(u32 record, u32 path) {
  Close(record);
  const char* text = Translate<const char>(path);
  const size_t length = strnlen(text, kBrowserTextSize);
  // The folder is named below the game data device; a path without its
  // terminator in 256 bytes, or one that would not fit the pattern buffer,
  // starts no search.
  std::string pattern(kPatternDevice);
  if (length > 0) {
    pattern.append(text, length);
    pattern += '\\';
  }
  pattern += '*';
  // The longest accepted path has 255 characters. With 6 for the device and 2 for the tail the
  // pattern has 263, which fits the 272 bytes with its terminator.
  if (length >= kBrowserTextSize || pattern.size() >= kPatternSize) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Directory search: path of {} bytes refused", length);
    return 0;
  }
  for (char& c : pattern) {
    if (c == '/') {
      c = '\\';
    }
  }
  GuestStackFrame pattern_frame(kPatternSize);
  std::memcpy(Translate<char>(pattern_frame.address()), pattern.c_str(), pattern.size() + 1);
  GuestStackFrame data_frame(sizeof(PlatformFindData));
  const u32 handle = PlatformFindFirstFile(pattern_frame.address(), data_frame.address());
  FileFindRecord& r = R(record);
  // Stored before the check; when the search fails `openFlag` is still 0, so a later Close leaves
  // this value alone.
  r.searchHandle = static_cast<s32>(handle);
  if (handle == kInvalidHandleValue) {
    return 0;
  }
  TakeEntry(r, *Translate<PlatformFindData>(data_frame.address()));
  r.openFlag = 1;
  return 1;
}

u32 FileFindRecord::Next(u32 record) {
  FileFindRecord& r = R(record);
  if (r.searchHandle == -1) {
    return 0;
  }
  GuestStackFrame data_frame(sizeof(PlatformFindData));
  if (PlatformFindNextFile(static_cast<u32>(r.searchHandle.value()), data_frame.address()) == 0) {
    // Close also sets the handle to -1, so further calls return 0 at the first test.
    Close(record);
    return 0;
  }
  TakeEntry(r, *Translate<PlatformFindData>(data_frame.address()));
  return 1;
}

void ScanNumberedFiles(u32 browser) {
  DirectoryBrowser& b = B(browser);
  b.currentIndex = 0;
  b.entryCount = 0;
  GuestStackFrame frame(sizeof(FileFindRecord));
  const u32 record = frame.address();
  FileFindRecord::Reset(record);
  FileFindRecord& r = R(record);
  bool more = FileFindRecord::FindFirst(record, b.address() + offsetof(DirectoryBrowser, path)) != 0;
  while (more) {
    const size_t length = strnlen(r.name, kBrowserTextSize);
    const std::string_view name(r.name, length);
    if (name != "." && name != "..") {
      // The entry is filled in place before it is judged. The count grows only on acceptance, so
      // the next name overwrites a rejected one.
      const u32 index = b.entryCount;
      DirectoryEntry& entry = b.entries[index];
      entry.isDirectory = r.isDirectory;
      CopyLowercaseBounded(tol::memory::HostToGuest(entry.name), record + offsetof(FileFindRecord, name));
      if (Accepted(entry, length, b.extension)) {
        b.entryCount = index + 1;
      }
    }
    // Tested on every pass, which keeps `index` at 63 or below. Leaving here skips the Next call
    // that would have ended the search, hence the Close after the loop.
    if (b.entryCount == kBrowserMaxEntries) {
      break;
    }
    more = FileFindRecord::Next(record) != 0;
  }
  FileFindRecord::Close(record);
}

namespace {
using BrowserSlots = std::array<be<u32>, 8>;
// Each slot holds the address constant under which GUEST_FUNCTION names the same method below, so
// a slot and its registration have to change together.
const GuestGlobal<BrowserSlots> g_browser_table(
    "DirectoryBrowser class table",
    BrowserSlots{orv::addr::kDirectoryBrowserDestroy, orv::addr::kDirectoryBrowserPrint,
                 orv::addr::kDirectoryBrowserSelectPrevious, orv::addr::kDirectoryBrowserNext,
                 orv::addr::kDirectoryBrowserSelect, orv::addr::kDirectoryBrowserGoUp,
                 orv::addr::kDirectoryBrowserIgnoreArgument, orv::addr::kDirectoryBrowserAnswerZero});

void CopyText(char (&field)[kBrowserTextSize], std::string_view text) {
  const size_t n = std::min(text.size(), size_t{kBrowserTextSize - 1});
  std::memcpy(field, text.data(), n);
  field[n] = 0;
}
}  // namespace

u32 DirectoryBrowserClassTable() { return g_browser_table.address(); }

u32 DirectoryBrowser::Construct(u32 browser, u32 pick_routine) {
  DirectoryBrowser& b = B(browser);
  b.classTable = DirectoryBrowserClassTable();
  b.owner = 0;
  for (auto& w : b.words) {
    w = 0;
  }
  b.entryCount = 0;
  b.currentIndex = 0;
  b.active = 1;
  b.openCallback = pick_routine;
  CopyText(b.title, kBrowserTitle);
  CopyText(b.root, kBrowserRoot);
  static_assert(sizeof(kBrowserExtension) <= sizeof(b.extension));
  std::memcpy(b.extension, kBrowserExtension, sizeof(kBrowserExtension));
  std::memcpy(b.path, b.root, kBrowserTextSize);
  // Comes last because the scan reads `path` and `extension`.
  ScanNumberedFiles(browser);
  return browser;
}

u32 DirectoryBrowser::Destroy(u32 browser, u32 flag) {
  B(browser).classTable = 0;
  if ((flag & 1) != 0) {
    FreeMemory(browser);
  }
  return browser;
}
GUEST_FUNCTION(orv::addr::kDirectoryBrowserDestroy, DirectoryBrowser::Destroy);

void DirectoryBrowser::SelectPrevious(u32 browser) {
  DirectoryBrowser& b = B(browser);
  if (b.active == 0 || b.entryCount == 0) {
    return;
  }
  // With 3 entries, index 0 gives 3 - 1 = 2 and index 2 gives 1.
  b.currentIndex = (b.currentIndex == 0 ? b.entryCount.value() : b.currentIndex.value()) - 1;
}
GUEST_FUNCTION(orv::addr::kDirectoryBrowserSelectPrevious, DirectoryBrowser::SelectPrevious);

u32 DirectoryBrowser::AnswerZero(u32) { return 0; }
GUEST_FUNCTION(orv::addr::kDirectoryBrowserAnswerZero, DirectoryBrowser::AnswerZero);
void DirectoryBrowser::IgnoreArgument(u32, u32) {}
GUEST_FUNCTION(orv::addr::kDirectoryBrowserIgnoreArgument, DirectoryBrowser::IgnoreArgument);

void DirectoryBrowser::Next(u32 browser) {
  DirectoryBrowser& b = B(browser);
  if (b.active == 0 || b.entryCount == 0) {
    return;
  }
  // The empty list is turned away above, so `entryCount - 1` cannot wrap below 0.
  b.currentIndex = b.currentIndex == b.entryCount - 1 ? 0 : b.currentIndex + 1;
}

void DirectoryBrowser::Select(u32 browser) {
  DirectoryBrowser& b = B(browser);
  if (b.active == 0 || b.entryCount == 0) {
    return;
  }
  // The second bound holds even if the count in guest memory is larger than the table.
  if (!GuestCheck(b.currentIndex < b.entryCount && b.currentIndex < kBrowserMaxEntries)) {
    return;
  }
  const DirectoryEntry& entry = b.entries[b.currentIndex];
  const std::string_view name = Field(entry.name);
  std::string path(Field(b.path));
  if (!path.empty()) {
    path += kPathSeparator;
  }
  path += name;
  // The path stays within its 256 bytes: a longer one is refused, the
  // browser left where it was.
  if (path.size() >= kBrowserTextSize) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Directory browser: path of {} characters refused", path.size());
    return;
  }
  std::memcpy(b.path, path.c_str(), path.size() + 1);
  if (entry.isDirectory != 0) {
    ScanNumberedFiles(browser);
  } else {
    // `path` keeps the file's name after the call, so the next GoUp strips that name and lists the
    // file's own folder again.
    GuestCall<void>(b.openCallback, browser + offsetof(DirectoryBrowser, path));
  }
}

GUEST_FUNCTION(orv::addr::kDirectoryBrowserNext, DirectoryBrowser::Next);
GUEST_FUNCTION(orv::addr::kDirectoryBrowserSelect, DirectoryBrowser::Select);

// Cuts the path at its last slash and rescans: `scenes/sub` is cut at position 6 to `scenes`. A
// path without a slash becomes empty. At the root, or with an empty path, nothing is scanned and
// the owner's word is cleared if there is an owner.
void DirectoryBrowser::GoUp(u32 browser) {
  DirectoryBrowser& b = B(browser);
  if (b.active == 0) {
    return;
  }
  const std::string_view path = Field(b.path);
  if (!path.empty() && path != Field(b.root)) {
    const size_t cut = path.rfind('/');
    b.path[cut == std::string_view::npos ? 0 : cut] = 0;
    ScanNumberedFiles(browser);
  } else if (b.owner != 0) {
    Store<u32>(b.owner + kBrowserOwnerOpenWord, 0);
  }
}

void DirectoryBrowser::Print(u32 /*browser*/) {
  // The title and the entries go to the game's debug print, which prints
  // nothing.
}

GUEST_FUNCTION(orv::addr::kDirectoryBrowserGoUp, DirectoryBrowser::GoUp);
GUEST_FUNCTION(orv::addr::kDirectoryBrowserPrint, DirectoryBrowser::Print);

// Returns the address after the last byte written, terminator included: `MaP` writes 4 bytes. A
// source with no terminator in its first 256 bytes yields 256 bytes and no terminator.
u32 CopyLowercaseBounded(u32 destination, u32 source) {
  u32 written = 0;
  while (written < kBrowserTextSize) {
    u8 c = Load<u8>(source + written);
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<u8>(c - 'A' + 'a');
    }
    Store<u8>(destination + written, c);
    ++written;
    if (c == 0) {
      break;
    }
  }
  return destination + written;
}

// The sum wraps at 32 bits, so a stored 0xFFFFFFF0 points 16 bytes before the word. It must run
// once per word, since a second run would add the address again.
void RelocateSelfRelative(u32 word) { Store<u32>(word, Load<u32>(word) + word); }
void RelocateSelfRelativeCopy(u32 word) { RelocateSelfRelative(word); }
