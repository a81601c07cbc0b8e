/*
 * Turns a guest file name into a host path in two steps: the name is split into checked
 * components, then each component is looked up below a host folder. A mounted device is tried
 * before the user and game roots, and its prefix is cut off before the split. Refusals and misses
 * come back as an error code in the result. The mount table is shared state: its lock covers each
 * access, and a state reset empties it.
 */
#include "platform/files/guest_path.h"

#include <algorithm>
#include <mutex>

#include "kit/core/state_reset.h"
#include "kit/system/file_roots.h"
#include "kit/system/guest_path_rule.h"
#include "platform/files/file_commit.h"
#include "platform/files/platform_files.h"

namespace platform_files {

namespace {

namespace fs = std::filesystem;
using tol::u32;

// Folds ASCII letters alone, so other bytes compare exactly and the locale has no say.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// symlink_status does not follow links, so a dangling link still counts as present.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

struct Mount {
  std::string name;
  fs::path host;
};
std::mutex g_mount_lock;
std::vector<Mount> g_mounts;

void ResetMounts() {
  std::lock_guard guard(g_mount_lock);
  g_mounts.clear();
}
const tol::StateResetRegistrar kResetMounts("content devices", &ResetMounts);

}  // namespace

void MountDevice(std::string name, fs::path host) {
  std::lock_guard guard(g_mount_lock);
  // Lookups stop at the first match, so a name must stand in the table once.
  for (Mount& m : g_mounts) {
    if (EqualsIgnoringCase(m.name, name)) {
      m.host = std::move(host);
      return;
    }
  }
  g_mounts.push_back({std::move(name), std::move(host)});
}

bool UnmountDevice(std::string_view name) {
  // What was committed on the device is whole on disk once it is gone.
  FlushFolderSyncs();
  // Taken after the flush, so lookups on other threads do not wait for disk work.
  std::lock_guard guard(g_mount_lock);
  for (auto it = g_mounts.begin(); it != g_mounts.end(); ++it) {
    if (EqualsIgnoringCase(it->name, name)) {
      g_mounts.erase(it);
      return true;
    }
  }
  return false;
}

fs::path MountedDevice(std::string_view name) {
  std::lock_guard guard(g_mount_lock);
  for (const Mount& m : g_mounts) {
    if (EqualsIgnoringCase(m.name, name)) {
      return m.host;
    }
  }
  return {};
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because this form of std::equal reads b for the whole length of
  // a.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

u32 SplitGuestPath(std::string_view guest, std::vector<std::string>& components) {
  switch (tol::system::SplitGuestPathComponents(guest, components)) {
    case tol::system::GuestPathFault::kNone:
      return 0;
    case tol::system::GuestPathFault::kTooLong:
      return kErrorFilenameTooLong;
    case tol::system::GuestPathFault::kUnknownDevice:
      return kErrorPathNotFound;
    case tol::system::GuestPathFault::kInvalidName:
      return kErrorInvalidName;
  }
  // Reached only for a value outside the cases above, which is refused too.
  return kErrorInvalidName;
}

// `current` stays on a path that was found. For "data", "scene.bin" below a root that holds
// Data/Scene.BIN, a case-sensitive host fails both exact tests, and the folder listings give
// "Data" and then "Scene.BIN". No components at all gives the root itself, exists true, without a
// look at the disk.
ResolvedPath LocateUnder(const fs::path& root, const std::vector<std::string>& components) {
  ResolvedPath r;
  fs::path current = root;
  for (size_t i = 0; i < components.size(); ++i) {
    const std::string& name = components[i];
    fs::path exact = current / name;
    if (Exists(exact)) {
      current = std::move(exact);
      continue;
    }
    // The smallest of several spellings, so the choice does not depend on
    // the order the folder lists them in.
    std::error_code ec;
    std::string best;
    for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
      std::string entry = it->path().filename().string();
      if (EqualsIgnoringCase(entry, name) && (best.empty() || entry < best)) {
        best = std::move(entry);
      }
    }
    if (!best.empty()) {
      current /= best;
      continue;
    }
    // The rest keeps the guest's spelling, so a caller can create the missing folders from it.
    r.host = std::move(exact);
    for (size_t k = i + 1; k < components.size(); ++k) {
      r.host /= components[k];
    }
    // With "a" absent in "a\b.bin", i + 1 is 1 against 2 components: path not found. is_directory
    // also catches a plain file used as a folder.
    r.parentExists = (i + 1 == components.size()) && fs::is_directory(current, ec);
    r.error = r.parentExists ? kErrorFileNotFound : kErrorPathNotFound;
    return r;
  }
  r.host = std::move(current);
  r.exists = true;
  r.parentExists = true;
  return r;
}

// A prefix that is not mounted falls through to the general split, which judges it.
ResolvedPath ResolveGuestPath(std::string_view guest, PathUse use) {
  ResolvedPath r;
  std::vector<std::string> components;
  if (const size_t colon = guest.find(':'); colon != std::string_view::npos && colon > 0) {
    fs::path mounted = MountedDevice(guest.substr(0, colon));
    if (!mounted.empty()) {
      std::string_view rest = guest.substr(colon + 1);
      // A name that starts with a separator is refused by the split, so those after the colon must
      // go.
      while (!rest.empty() && (rest.front() == '\\' || rest.front() == '/')) {
        rest.remove_prefix(1);
      }
      r.error = SplitGuestPath(rest, components);
      if (r.error != 0) {
        return r;
      }
      if (components.empty()) {
        r.error = kErrorAccessDenied;
        return r;
      }
      r = LocateUnder(mounted, components);
      // LocateUnder returns a fresh result, so the flag has to be set after it.
      r.committed = true;
      return r;
    }
  }
  r.error = SplitGuestPath(guest, components);
  if (r.error != 0) {
    return r;
  }
  fs::path game = tol::system::GameDataRoot();
  fs::path user = tol::system::UserDataRoot();
  if (use == PathUse::kWrite) {
    if (user.empty()) {
      r.error = kErrorAccessDenied;
      return r;
    }
    if (components.empty()) {
      r.error = kErrorAccessDenied;
      return r;
    }
    return LocateUnder(user, components);
  }
  // A miss here is dropped; the game folder's answer is the one reported.
  if (!user.empty()) {
    ResolvedPath written = LocateUnder(user, components);
    if (written.exists) {
      return written;
    }
  }
  if (game.empty()) {
    r.error = kErrorPathNotFound;
    return r;
  }
  return LocateUnder(game, components);
}

// A '*' first matches nothing and takes one more character after each mismatch. In "a*b*c" against
// "aXXbYYc" the second star takes Y and Y before 'c' fits.
bool MatchWildcard(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") {
    pattern = "*";  // also names without an extension, as the console matches
  }
  // Iterative glob with one backtrack point for the last '*'.
  size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || Fold(pattern[p]) == Fold(name[n]))) {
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
  // Stars left over match nothing, so "a*" accepts "a".
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace platform_files
