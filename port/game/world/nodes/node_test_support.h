#pragma once

// What the node family's tests share: fresh guest memory with the real
// allocators, a recording event sink, recording class tables and a set
// built from a small header.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/heap_statistics.h"
#include "port/game/world/nodes/node_family.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace node_test {

using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

inline constexpr char kTrapText[] = "tw/td trap hit (type 22)";

// One call a recording table or the sink saw.
struct Call {
  std::string what;
  u32 node;
  u32 argument;
  bool operator==(const Call&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << c.what << "(" << std::hex << c.node << ", " << c.argument << std::dec << ")";
}

std::vector<Call>& Calls();
// Nodes whose AcceptsSeeker answers false in the recording tables.
std::vector<u32>& RefusingNodes();

// All six words of allocator A's statistics.
std::array<u32, 6> AllocatorUse();

// Expected fields of a record: every byte they name has its value, every
// other byte of the record keeps the fill it had before.
inline constexpr u8 kUntouched = 0xEE;
struct Field {
  const char* name;
  u32 offset;
  u32 size;  // 1 or 4
  u32 value;
};
using Fields = std::vector<Field>;
Fields operator+(Fields a, const Fields& b);
u32 F(f32 value);
void ExpectFields(u32 record, u32 size, const Fields& fields, const std::string& what);

// The neighbour of a cell by the odd-q offset rule (odd columns shifted
// down half a row), worked out through cube coordinates: direction 0 is
// up, then clockwise.
struct ColumnRow {
  s32 column;
  s32 row;
  bool operator==(const ColumnRow&) const = default;
};
ColumnRow OddQNeighbour(ColumnRow cell, s32 direction);

// A map's route links: one exit and one entry mask per cell.
struct LinkMasks {
  std::vector<u8> exit;
  std::vector<u8> entry;
  bool operator==(const LinkMasks&) const = default;
};
// The links every cell of the set should have for `flags`, from scratch: a
// link from each enterable cell into each enterable neighbour inside the
// cell arrays, except from a low cell into a raised one.
LinkMasks ReferenceLinks(u32 set, const std::vector<u8>& flags);
LinkMasks LinksOf(u32 field);
std::vector<u8> CellFlags(u32 set);
void SetCellFlags(u32 set, const std::vector<u8>& flags);
// The first cell whose masks differ, for failure messages; -1 when none.
s32 FirstDifference(const LinkMasks& a, const LinkMasks& b);

class NodeTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override;

  // A guest object whose Notify (slot 1) records "notify" with the node and
  // the code.
  u32 RecordingSink();
  // A copy of the root's table whose OnAreaValue (the value's bits),
  // OnDetached, ReleaseResources, OnPlaced, Retire and SetSource record
  // their calls, whose AcceptsSeeker records and
  // answers true unless the node is in RefusingNodes(), and whose deleting
  // destructor records and then runs `deleting_destructor`.
  u32 RecordingTable(u32 deleting_destructor);
  // One recording table per real class table, forwarding to its deleting
  // destructor.
  u32 RecordingTableLike(u32 real_table);
  // A copy of a real class table whose deleting destructor records, then
  // runs the real one; every other slot is the real class's.
  u32 DestructorRecordingTableLike(u32 real_table);

  // A set of `columns` by `rows` built and given its cells, in allocated
  // memory.
  u32 MakeSet(s32 columns, s32 rows, u32 sink);
  // An allocated node of `size` bytes.
  u32 NewNode(u32 size);
  // An allocated leaf: a ParamObjectKind1 (kind 2) or VariantObjectKind1
  // (kind 3), with a recording table that frees it.
  u32 PlacedNode(f32 x, f32 y, f32 radius);
  u32 RoamingNode(f32 x, f32 y, f32 radius);

  std::vector<Call> CallsOf(const std::string& what) const;

  ImageBuilder image_;
  std::vector<std::pair<u32, u32>> recording_tables_;
};

}  // namespace node_test
