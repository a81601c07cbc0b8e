/*
 * Serialises a set of fields into a world file: WorldPayload writes the sections in a fixed order
 * without padding, and WorldFile puts the tags and the length around them. Counts come from the
 * arrays unless an override is set, which lets a test make them disagree with the records. The
 * payload's tail and cut are applied before WorldFile measures it, so the frame length still
 * matches unless frameLength replaces it.
 */
#include "testing/world_file_builder.h"

#include <algorithm>
#include <array>

namespace orv::testing {

namespace {

using tol::u32;
using tol::u8;

void U8(std::vector<u8>& out, u8 value) { out.push_back(value); }

void U16(std::vector<u8>& out, tol::u16 value) {
  out.push_back(static_cast<u8>(value));
  out.push_back(static_cast<u8>(value >> 8));
}

// Writes exactly `count` bytes, cutting a longer array and filling a shorter one with zeros, so
// the sections after it stay in place.
void Bytes(std::vector<u8>& out, const std::vector<u8>& bytes, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    out.push_back(i < bytes.size() ? bytes[i] : 0);
  }
}

void String(std::vector<u8>& out, const std::string& text) {
  u32 length = static_cast<u32>(text.size());
  // The length goes out in 7-bit groups, lowest first, with the high bit set while more follow:
  // 300 becomes AC 02. The body runs at least once, so an empty text still writes one zero byte.
  do {
    u8 group = static_cast<u8>(length & 0x7F);
    length >>= 7;
    out.push_back(length != 0 ? static_cast<u8>(group | 0x80) : group);
  } while (length != 0);
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

void AppendWorldU32(std::vector<u8>& out, u32 value) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<u8>(value >> (8 * i)));
  }
}

std::vector<u8> WorldWords(const std::vector<u32>& words) {
  std::vector<u8> out;
  for (u32 w : words) {
    AppendWorldU32(out, w);
  }
  return out;
}

// Four columns and three rows give 2 * 5 = 10 cells; an odd last column adds none.
u32 WorldCellCount(const WorldFileFields& f) { return (f.columns >> 1) * (2 * f.rows - 1); }

std::vector<u8> WorldPayload(const WorldFileFields& f) {
  std::vector<u8> out;
  U8(out, f.version);
  U16(out, f.magic);

  AppendWorldU32(out, f.columns);
  AppendWorldU32(out, f.rows);
  for (u8 flag : f.flags) {
    U8(out, flag);
  }
  for (u32 margin : f.margins) {
    AppendWorldU32(out, margin);
  }

  const u32 cells = WorldCellCount(f);
  // Each count is a single byte, so it matches its list only up to 255 entries.
  U8(out, static_cast<u8>(f.goals.size()));
  U8(out, static_cast<u8>(f.extras.size()));
  for (u32 goal : f.goals) {
    AppendWorldU32(out, goal);
  }
  for (u32 extra : f.extras) {
    AppendWorldU32(out, extra);
  }
  Bytes(out, f.cellFlags, cells);
  Bytes(out, f.exitMasks, cells);
  Bytes(out, f.entryMasks, cells);
  Bytes(out, f.routeStates, cells);
  for (u32 i = 0; i < cells; ++i) {
    AppendWorldU32(out, i < f.distances.size() ? f.distances[i] : 0);
  }
  for (u32 word : f.mapWords) {
    AppendWorldU32(out, word);
  }

  AppendWorldU32(out, f.nodeCount.value_or(static_cast<u32>(f.nodes.size())));
  std::array<u8, 8> kinds{};
  for (const WorldNodeRecord& node : f.nodes) {
    // A kind of 8 or more has no counter, yet its node is still written and included in the node
    // count.
    if (node.kind < 8) {
      ++kinds[node.kind];
    }
  }
  for (u32 k = 0; k < 8; ++k) {
    // An override must hold at least eight entries, as all eight are read.
    U8(out, f.kindCounts ? (*f.kindCounts)[k] : kinds[k]);
  }
  U8(out, f.linkCapacity);
  for (const WorldNodeRecord& node : f.nodes) {
    U8(out, node.kind);
    U8(out, node.classByte);
    U8(out, node.direction);
    U8(out, node.row);
    U8(out, node.column);
    String(out, node.name);
  }
  // Class data follows in a second pass, after all the records and in the same node order.
  for (const WorldNodeRecord& node : f.nodes) {
    out.insert(out.end(), node.data.begin(), node.data.end());
  }

  AppendWorldU32(out, static_cast<u32>(f.timeLimit));
  for (u8 byte : f.settingBytes) {
    U8(out, byte);
  }
  U8(out, f.settingFlag);
  for (u32 word : f.settingWords) {
    AppendWorldU32(out, word);
  }
  for (u8 byte : f.pairBytes) {
    U8(out, byte);
  }

  out.insert(out.end(), f.payloadTail.begin(), f.payloadTail.end());
  // The cut comes after the tail: a 3-byte tail with a cut of 5 loses the tail and two payload
  // bytes. A cut beyond the size leaves nothing.
  out.resize(out.size() - std::min<size_t>(f.payloadCut, out.size()));
  return out;
}

std::vector<u8> WorldFile(const WorldFileFields& f) {
  const std::vector<u8> payload = WorldPayload(f);
  std::vector<u8> out(f.startTag.begin(), f.startTag.end());
  AppendWorldU32(out, f.frameLength.value_or(static_cast<u32>(payload.size())));
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), f.endTag.begin(), f.endTag.end());
  out.insert(out.end(), f.afterFrame.begin(), f.afterFrame.end());
  // Counted from the very end, so bytes after the end tag go first.
  out.resize(out.size() - std::min<size_t>(f.fileCut, out.size()));
  return out;
}

}  // namespace orv::testing
