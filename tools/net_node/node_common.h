#pragma once

// What both modes of orv-net-node share: the session key they agree on, the
// keyed reliable stream's channel and key, and the parsing of their flags'
// addresses, keys and numbers.

#include <optional>
#include <string>

#include "kit/system/net_socket.h"

namespace net_node {

using tol::u32;
using tol::u8;

inline constexpr tol::kernel::SessionKeyId kKeyId = {'N', 'E', 'T', 'N', 'O', 'D', 'E', '!'};
inline constexpr char kDefaultKey[] = "000102030405060708090a0b0c0d0e0f";
inline constexpr u32 kStreamChannel = 7;
inline constexpr u32 kStreamKey = 0x5354524D;

// A dotted IPv4 address as a host-order word.
std::optional<u32> ParseAddress(const std::string& text);
// 32 hexadecimal digits.
std::optional<tol::kernel::SessionKey> ParseKey(const std::string& text);
// Decimal digits only, at most nine, within [min, max].
std::optional<u32> ParseNumber(const std::string& text, u32 min, u32 max);

// The keyed reliable stream's check word over a message's counter.
u32 StreamCrc(u32 counter);

}  // namespace net_node
