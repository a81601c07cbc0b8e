/*
 * Splits a guest name into components or refuses it with a fault. The length is checked first,
 * then the device, then each component in turn, and a refusal midway empties the list, so a caller
 * never gets part of a refused name.
 */
#include "kit/system/guest_path_rule.h"

namespace tol::system {

namespace {

char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) {
      return false;
    }
  }
  return true;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsGameDevice(std::string_view device) { return SameNoCase(device, "game") || SameNoCase(device, "d"); }

bool ValidComponent(std::string_view c) {
  for (char ch : c) {
    // Through a signed char, bytes from 0x80 up would be negative and fail the control character
    // test.
    unsigned char u = static_cast<unsigned char>(ch);
    if (u < 0x20 || ch == ':' || ch == '*' || ch == '?' || ch == '"' || ch == '<' || ch == '>' || ch == '|') {
      return false;
    }
  }
  return true;
}

}  // namespace

GuestPathFault SplitGuestPathComponents(std::string_view guest, std::vector<std::string>& components) {
  components.clear();
  if (guest.size() > kMaxGuestPathLength) {
    return GuestPathFault::kTooLong;
  }
  std::string_view rest = guest;
  size_t colon = guest.find(':');
  if (colon != std::string_view::npos) {
    if (!IsGameDevice(guest.substr(0, colon))) {
      return GuestPathFault::kUnknownDevice;
    }
    rest = guest.substr(colon + 1);
    // "game:" and "game:\" both pass with no components, while "game:a" is refused.
    if (!rest.empty() && !IsSeparator(rest.front())) {
      return GuestPathFault::kInvalidName;
    }
  } else if (!rest.empty() && IsSeparator(rest.front())) {
    // A rooted name without a device would be a host path.
    return GuestPathFault::kUnknownDevice;
  }
  size_t i = 0;
  // For "game:\maps\.\a.bin" this keeps "maps" and "a.bin"; the empty piece before the first
  // separator and the "." drop out.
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
    // Refused even where it would stay inside the folder, as in "a\..\b".
    if (c == "..") {
      components.clear();
      return GuestPathFault::kUnknownDevice;
    }
    if (!ValidComponent(c)) {
      components.clear();
      return GuestPathFault::kInvalidName;
    }
    components.emplace_back(c);
  }
  return GuestPathFault::kNone;
}

}  // namespace tol::system
