#include "platform/files/guest_path.h"

#include <algorithm>

#include "kit/system/file_roots.h"
#include "platform/files/platform_files.h"

namespace platform_files {

namespace {

namespace fs = std::filesystem;
using tol::u32;

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsGameDevice(std::string_view device) {
  return EqualsIgnoringCase(device, "game") || EqualsIgnoringCase(device, "d");
}

bool ValidComponent(std::string_view c) {
  for (char ch : c) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || ch == ':' || ch == '*' || ch == '?' || ch == '"' || ch == '<' || ch == '>' || ch == '|') {
      return false;
    }
  }
  return true;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Fold(x) == Fold(y); });
}

u32 SplitGuestPath(std::string_view guest, std::vector<std::string>& components) {
  components.clear();
  if (guest.size() > kMaxGuestPath) {
    return kErrorFilenameTooLong;
  }
  std::string_view rest = guest;
  size_t colon = guest.find(':');
  if (colon != std::string_view::npos) {
    if (!IsGameDevice(guest.substr(0, colon))) {
      return kErrorPathNotFound;
    }
    rest = guest.substr(colon + 1);
    if (!rest.empty() && !IsSeparator(rest.front())) {
      return kErrorInvalidName;
    }
  } else if (!rest.empty() && IsSeparator(rest.front())) {
    // A rooted name without a device would be a host path.
    return kErrorPathNotFound;
  }
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = i;
    while (j < rest.size() && !IsSeparator(rest[j])) {
      ++j;
    }
    std::string_view c = rest.substr(i, j - i);
    i = j + 1;
    if (c.empty() || c == ".") {
      continue;
    }
    if (c == "..") {
      return kErrorPathNotFound;
    }
    if (!ValidComponent(c)) {
      return kErrorInvalidName;
    }
    components.emplace_back(c);
  }
  return 0;
}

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
    r.host = std::move(exact);
    for (size_t k = i + 1; k < components.size(); ++k) {
      r.host /= components[k];
    }
    r.parentExists = (i + 1 == components.size()) && fs::is_directory(current, ec);
    r.error = r.parentExists ? kErrorFileNotFound : kErrorPathNotFound;
    return r;
  }
  r.host = std::move(current);
  r.exists = true;
  r.parentExists = true;
  return r;
}

ResolvedPath ResolveGuestPath(std::string_view guest, PathUse use) {
  ResolvedPath r;
  std::vector<std::string> components;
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
  while (p < pattern.size() && pattern[p] == '*') {
    ++p;
  }
  return p == pattern.size();
}

}  // namespace platform_files
