/*
 * Turns flag text into addresses, keys and numbers, answering nullopt for malformed text, and
 * computes the check word that the stream's two ends must derive alike.
 */
#include "tools/net_node/node_common.h"

#include <zlib.h>

#include <cstdio>

namespace net_node {

std::optional<u32> ParseAddress(const std::string& text) {
  u32 a, b, c, d;
  char tail;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
      d > 255) {
    return std::nullopt;
  }
  return (a << 24) | (b << 16) | (c << 8) | d;
}

std::optional<tol::kernel::SessionKey> ParseKey(const std::string& text) {
  if (text.size() != 32 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
  tol::kernel::SessionKey key{};
  for (u32 i = 0; i < key.size(); ++i) key[i] = static_cast<u8>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  return key;
}

std::optional<u32> ParseNumber(const std::string& text, u32 min, u32 max) {
  // Nine digits reach at most 999999999, so stoul cannot throw and the cast to u32 loses nothing.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const u32 n = static_cast<u32>(std::stoul(text));
  return n >= min && n <= max ? std::optional<u32>(n) : std::nullopt;
}

u32 StreamCrc(u32 counter) {
  // Only the low 16 bits count, as many as the stream carries.
  const u8 bytes[2] = {static_cast<u8>(counter >> 8), static_cast<u8>(counter)};
  return static_cast<u32>(crc32(0, bytes, 2));
}

}  // namespace net_node
