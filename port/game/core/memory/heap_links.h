#pragma once

// The list work the block heap and the inline heap share. Both keep their
// blocks' bookkeeping records (descriptors, headers) on two circular lists
// headed by a sentinel record, linked by the same first four words: the
// address list through `next`/`prev` and the free list through
// `nextFree`/`prevFree`. How each heap places and merges blocks stays its
// own.

#include <algorithm>
#include <string_view>
#include <utility>

#include "port/game/core/memory/block_visitor.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/generated/default/orvendrake_pch.h"

template <typename Node>
struct HeapLinks {
  static Node& At(u32 node) { return *Translate<Node>(node); }

  // Address list.
  static void InsertAfter(u32 position, u32 node) {
    const u32 following = At(position).next;
    At(node).next = following;
    At(node).prev = position;
    At(following).prev = node;
    At(position).next = node;
  }

  static void UnlinkAddress(u32 node) {
    At(At(node).prev).next = At(node).next.value();
    At(At(node).next).prev = At(node).prev.value();
  }

  // Free list.
  static void InsertFreeBetween(u32 before, u32 after, u32 node) {
    At(node).prevFree = before;
    At(node).nextFree = after;
    At(before).nextFree = node;
    At(after).prevFree = node;
  }

  static void InsertFreeAfter(u32 position, u32 node) { InsertFreeBetween(position, At(position).nextFree, node); }

  static void UnlinkFree(u32 node) {
    At(At(node).prevFree).nextFree = At(node).nextFree.value();
    At(At(node).nextFree).prevFree = At(node).prevFree.value();
  }

  // `node` takes `old`'s place on the free list.
  static void ReplaceFree(u32 old, u32 node) { InsertFreeBetween(At(old).prevFree, At(old).nextFree, node); }

  // Calls visit(node address, node) along the list that `link` follows, from
  // the sentinel's own link round to the sentinel, until it answers false.
  // At most `limit` steps, each node `followable`; false when stopped, too
  // long or broken.
  template <typename Followable, typename Visit>
  static bool Walk(u32 sentinel, be<u32> Node::*link, u32 limit, Followable followable, Visit visit) {
    u32 steps = 0;
    for (u32 node = At(sentinel).*link; node != sentinel; node = At(node).*link) {
      if (!GuestCheck(++steps <= limit) || !followable(node)) {
        return false;
      }
      if (!visit(node, At(node))) {
        return false;
      }
    }
    return true;
  }

  // The largest `size` field on the free list; 0 when it is empty or broken.
  template <typename Followable>
  static u32 LargestFree(u32 sentinel, be<u32> Node::*size, u32 limit, Followable followable) {
    u32 largest = 0;
    const bool whole = Walk(sentinel, &Node::nextFree, limit, followable, [&](u32, const Node& node) {
      largest = std::max<u32>(largest, node.*size);
      return true;
    });
    return whole ? largest : 0;
  }
};

// The serial-range queries over a heap's address walk. `walk` calls its
// visitor as WalkAddressList does; `candidate` tells the blocks that count.
// 1 when the walk meets one.
template <typename Walk, typename Candidate>
u32 AnyBlockOnWalk(Walk walk, Candidate candidate) {
  bool found = false;
  walk([&](u32, const auto& node) {
    found = candidate(node);
    return !found;
  });
  return found ? 1 : 0;
}

// Calls report(node address, node) for every candidate until it answers
// false; 1 when there was a candidate.
template <typename Walk, typename Candidate, typename Report>
u32 ReportBlocksOnWalk(Walk walk, Candidate candidate, Report report) {
  bool reported = false;
  walk([&](u32 address, const auto& node) {
    if (!candidate(node)) {
      return true;
    }
    reported = true;
    return report(address, node);
  });
  return reported ? 1 : 0;
}

// The line of one block in a heap walk: "used" or "free", the address as
// eight upper-case hex digits, the size right-aligned in nine columns, then
// " bytes" and, for a block with a serial, " serial " and the serial. Written
// by hand: a walk writes one for every block, and the holding search walks
// on every check of loaded data.
namespace heap_line_detail {
inline char* Hex8(char* out, u32 value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i) {
    out[i] = kDigits[value & 0xF];
    value >>= 4;
  }
  return out + 8;
}
// Decimal digits of value, left-padded with spaces to `width` columns.
inline char* Decimal(char* out, u32 value, u32 width) {
  char digits[10];
  u32 n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (u32 i = n; i < width; ++i) {
    *out++ = ' ';
  }
  while (n != 0) {
    *out++ = digits[--n];
  }
  return out;
}
inline char* Text(char* out, std::string_view text) {
  std::copy(text.begin(), text.end(), out);
  return out + text.size();
}
}  // namespace heap_line_detail

inline std::string_view BlockReportLine(char (&buffer)[kReportLineSize], bool used, u32 address, u32 size) {
  using namespace heap_line_detail;
  char* out = Text(buffer, used ? "used " : "free ");
  out = Hex8(out, address);
  *out++ = ' ';
  out = Decimal(out, size, 9);
  out = Text(out, " bytes");
  return {buffer, static_cast<size_t>(out - buffer)};
}

inline std::string_view BlockReportLine(char (&buffer)[kReportLineSize], bool used, u32 address, u32 size, u32 serial) {
  using namespace heap_line_detail;
  size_t n = BlockReportLine(buffer, used, address, size).size();
  char* out = Text(buffer + n, " serial ");
  out = Decimal(out, serial, 0);
  return {buffer, static_cast<size_t>(out - buffer)};
}

// The heaps' dump: their statistics, then every block to the default
// visitor.
template <typename Heap>
void DumpHeap(Heap& heap) {
  HeapStatistics statistics{};
  heap.GetStatistics(&statistics);
  DefaultVisitorFrame visitor;
  heap.WalkBlocks(visitor.address());
}
