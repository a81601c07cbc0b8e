/*
 * Lists a folder below the game data root for a guest wildcard pattern and hands the matches out
 * one record per call. The first call splits the pattern into folder and name part, collects and
 * sorts the matches at once, fills the first record and stores the list under a new handle; later
 * calls only step an index through that list. Files added or removed in between therefore do not
 * show. One mutex guards the folder setting, the searches and the handle counter.
 */
#include "platform/os/find_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "kit/core/state_reset.h"
#include "kit/host/kit_flags.h"
#include "kit/host/logging.h"

namespace platform {
namespace {

using tol::u32;

// Longest guest pattern read; longer texts are refused.
constexpr u32 kMaxPatternLength = 1024;
constexpr u32 kFirstHandle = 0x00F1D000;

struct Entry {
  std::string name;
  bool directory;
};

struct Search {
  std::vector<Entry> entries;
  // Index of the entry the next call delivers; a stored search starts at 1, as the first call
  // already gave out entry 0.
  size_t next = 0;
};

struct State {
  std::mutex lock;
  std::filesystem::path folder;
  // Tells a folder that was set, even to an empty path, from one never set, for which the flag's
  // value is used.
  bool folder_set = false;
  std::map<u32, Search> searches;
  u32 next_handle = kFirstHandle;
};

State& Get() {
  static State state;
  return state;
}

// Searches belong with one address space.
const tol::StateResetRegistrar g_reset("platform find-file searches", [] {
  State& s = Get();
  std::lock_guard guard(s.lock);
  // The folder setting survives the reset; only the searches and the handle numbering start over.
  s.searches.clear();
  s.next_handle = kFirstHandle;
});

// '*' any run, '?' one character; case-insensitive as the platform's file
// system is.
bool Matches(std::string_view pattern, std::string_view name) {
  // Greedy scan with one point to return to: star is the place of the last '*', mark the name
  // position where its run ends so far. On a mismatch the run grows by one character and the rest
  // of the pattern is tried again. For "*.scn" against "a.b.scn" the run first ends after "a",
  // fails at 'b' against 's', then grows to "a.b", after which ".scn" fits.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  // Stars left over may stand for nothing, so "a*" accepts the name "a".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

// The folder below the game data folder that a guest pattern names, and its
// name pattern; false when the pattern would leave the folder.
bool Split(std::string_view guest, std::filesystem::path* folder, std::string* name_pattern) {
  std::string relative;
  if (guest.substr(0, 6) == "game:\\") {
    relative = guest.substr(6);
  } else if (guest.substr(0, 3) == "d:\\") {
    relative = guest.substr(3);
  } else if (guest.find(':') != std::string_view::npos) {
    return false;
  } else {
    relative = guest;
  }
  // A drive or device name inside the path would leave the folder.
  if (relative.find(':') != std::string::npos) {
    return false;
  }
  // With one kind of separator left, the last one parts folder from name: "d:\maps/a\*.scn" gives
  // the folder maps/a and the name pattern "*.scn".
  std::replace(relative.begin(), relative.end(), '/', '\\');
  const size_t cut = relative.rfind('\\');
  *name_pattern = cut == std::string::npos ? relative : relative.substr(cut + 1);
  const std::string directory = cut == std::string::npos ? std::string() : relative.substr(0, cut);
  std::filesystem::path path;
  size_t start = 0;
  // Without a further separator, end is the length, so start passes it and the loop stops. A ".."
  // part refuses the pattern even where it would stay below the root, as in "a\..\b\*".
  while (start <= directory.size() && !directory.empty()) {
    const size_t end = std::min(directory.find('\\', start), directory.size());
    const std::string part = directory.substr(start, end - start);
    if (part == "..") {
      return false;
    }
    if (!part.empty() && part != ".") {
      path /= part;
    }
    start = end + 1;
  }
  // The loop drops empty parts, so a leading separator, as in "\dir\*", has to be caught here.
  if (directory.substr(0, 1) == "\\") {
    return false;
  }
  *folder = path;
  // A pattern that ends in a separator has no name part and is refused too.
  return !name_pattern->empty();
}

void Fill(u32 find_data, const Entry& entry) {
  FindData& d = *tol::memory::Translate<FindData>(find_data);
  // Clears the fields that are not filled below, and leaves a terminator behind the name, of which
  // at most 259 characters are copied.
  std::memset(static_cast<void*>(&d), 0, sizeof(d));
  d.attributes = entry.directory ? kFileAttributeDirectory : 0x80u;
  std::strncpy(d.name, entry.name.c_str(), sizeof(d.name) - 1);
}

}  // namespace

void SetGameDataFolder(std::filesystem::path folder) {
  State& s = Get();
  std::lock_guard guard(s.lock);
  s.folder = std::move(folder);
  s.folder_set = true;
}

std::filesystem::path GameDataFolder() {
  State& s = Get();
  std::lock_guard guard(s.lock);
  return s.folder_set ? s.folder : std::filesystem::path(tol::flags::game_data_root.value());
}

}  // namespace platform

using platform::Entry;

tol::u32 PlatformFindFirstFile(tol::u32 pattern, tol::u32 find_data) {
  const char* text = tol::memory::Translate<const char>(pattern);
  // Looking one character past the limit is enough to tell a text of 1024 characters from a longer
  // one.
  const size_t length = strnlen(text, platform::kMaxPatternLength + 1);
  if (length > platform::kMaxPatternLength) {
    return platform::kInvalidFindHandle;
  }
  std::filesystem::path relative;
  std::string name_pattern;
  if (!platform::Split(std::string_view(text, length), &relative, &name_pattern)) {
    TOL_LOG_WARN(tol::GetKitLogCategory(), "Directory search {:?} refused: outside the game data folder",
                 std::string_view(text, length));
    return platform::kInvalidFindHandle;
  }
  const std::filesystem::path root = platform::GameDataFolder();
  if (root.empty()) {
    return platform::kInvalidFindHandle;
  }
  const std::filesystem::path folder = root / relative;
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    return platform::kInvalidFindHandle;
  }
  std::vector<Entry> entries;
  if (!relative.empty()) {
    // Below the root the platform lists the folder itself and its parent.
    for (const char* dots : {".", ".."}) {
      if (platform::Matches(name_pattern, dots)) {
        entries.push_back({dots, true});
      }
    }
  }
  std::vector<Entry> found;
  // Iteration errors land in ec; the loop then ends and keeps the matches found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // A name of 260 characters or more would not fit the record with its terminator, so it is left
    // out rather than cut.
    if (name.size() < 260 && platform::Matches(name_pattern, name)) {
      found.push_back({name, it->is_directory(ec)});
    }
  }
  // The platform's file system delivers names in order.
  std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  entries.insert(entries.end(), found.begin(), found.end());
  if (entries.empty()) {
    return platform::kInvalidFindHandle;
  }
  platform::Fill(find_data, entries.front());
  platform::State& s = platform::Get();
  std::lock_guard guard(s.lock);
  const tol::u32 handle = s.next_handle++;
  s.searches[handle] = platform::Search{std::move(entries), 1};
  return handle;
}

tol::u32 PlatformFindNextFile(tol::u32 handle, tol::u32 find_data) {
  platform::State& s = platform::Get();
  std::lock_guard guard(s.lock);
  auto it = s.searches.find(handle);
  // A search that has run out keeps its handle until it is closed; it answers 0 like an unknown
  // handle and leaves the record as it was.
  if (it == s.searches.end() || it->second.next >= it->second.entries.size()) {
    return 0;
  }
  platform::Fill(find_data, it->second.entries[it->second.next++]);
  return 1;
}

tol::u32 PlatformCloseHandle(tol::u32 handle) {
  platform::State& s = platform::Get();
  std::lock_guard guard(s.lock);
  return s.searches.erase(handle) != 0 ? 1 : 0;
}
