// The world file's header, cell and node sections, and the set operations
// that size and fill what they read. Every count and index from the file is
// checked before it sizes or indexes anything; a failed check logs one line
// naming the section and the check.
#include <algorithm>
#include <vector>

#include "port/game/core/classes/fatal_error.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/hex_grid.h"
#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/node_set_reader.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

constexpr s64 kMaxCellCount = 0x7FFFFFFF;
// The header's five flags are stored one byte each, in consecutive bytes from setFlags.
constexpr u32 kHeaderFlags = 5;
// Route-state bit telling that bits 5..7 hold a direction.
constexpr u8 kRouteHasDirection = 0x02;
// A state byte of 0x42 has the direction bit 0x02 set and 0x42 >> 5 = 2, so it holds direction 2.
constexpr u32 kRouteDirectionShift = 5;
// Directions run from 0 to 5. Three bits can also hold 6 and 7, which is why CheckLinks compares
// the route direction with this count.
constexpr u32 kDirections = 6;

// Only logs. The caller still has to return false itself.
void Refuse(std::string_view section, std::string_view check) {
  TOL_LOG_WARN(GetCoreLogCategory(), "World file: the {} section is refused: {}", section, check);
}

// Formats first, then hands the text on. The explicit string_view selects the plain overload
// above, and the temporary string it points into lives until that call has returned.
template <typename... Args>
void Refuse(std::string_view section, fmt::format_string<Args...> format, Args&&... args) {
  Refuse(section, std::string_view(fmt::format(format, std::forward<Args>(args)...)));
}

// The set is stored in the reader by ReadHeaderSection, so the cell and node sections can run only
// after it.
u32 SetOf(u32 reader) { return Reader(reader).set; }

// A grid the set can be built on: paired columns, at least two rows, a cell
// count that fits the set's s32 counts, margins inside the grid.
bool CheckHeader(const HexGridHeader& h) {
  // The values are widened to s64 before any arithmetic, so neither the cell product nor the
  // margin sums can overflow for any s32 input.
  const s64 columns = s32{h.columns};
  const s64 rows = s32{h.rows};
  if (columns < 2 || (columns & 1) != 0 || rows < 2) {
    Refuse("header", "{} columns by {} rows (an even column count of at least 2, at least 2 rows)", columns, rows);
    return false;
  }
  // Each pair of columns holds 2 * rows - 1 cells. A grid of 8 columns by 6 rows has 4 * 11 = 44.
  const s64 cells = (columns >> 1) * (2 * rows - 1);
  if (cells > kMaxCellCount) {
    Refuse("header", "{} cells are too many", cells);
    return false;
  }
  const s64 left = s32{h.marginLeft};
  const s64 top = s32{h.marginTop};
  const s64 right = s32{h.marginRight};
  const s64 bottom = s32{h.marginBottom};
  // Margins may add up to exactly the full width or height; only a larger sum is refused.
  if (left < 0 || top < 0 || right < 0 || bottom < 0 || left + right > columns || top + bottom > rows) {
    Refuse("header", "margins {}, {}, {}, {} do not fit {} columns by {} rows", left, top, right, bottom, columns,
           rows);
    return false;
  }
  return true;
}

// Goals are cells the route search writes at: each inside the grid, none
// twice.
bool CheckGoals(u32 list, s32 count, s32 cells) {
  // The goals are copied so that sorting them leaves the set's own list in file order.
  std::vector<u32> goals;
  for (s32 i = 0; i < count; ++i) {
    const u32 goal = ::Load<u32>(list + static_cast<u32>(i) * 4);
    // The unsigned comparison also refuses values with the top bit set, which would be negative as
    // s32.
    if (goal >= static_cast<u32>(cells)) {
      Refuse("cell", "goal {} is cell {} of {}", i, goal, cells);
      return false;
    }
    goals.push_back(goal);
  }
  // Sorting puts equal goals side by side, so one pass over neighbours finds a repeat: 7, 3, 7
  // becomes 3, 7, 7.
  std::sort(goals.begin(), goals.end());
  if (std::adjacent_find(goals.begin(), goals.end()) != goals.end()) {
    Refuse("cell", "a goal cell is listed twice");
    return false;
  }
  return true;
}

// Every link leads to a neighbour on the grid, and every route direction is
// one of the six.
bool CheckLinks(u32 set) {
  const TypeNodeSet& s = NodeSet(set);
  const RouteField& field = s.routeField;
  const s32 cells = field.cellCount;
  for (s32 cell = 0; cell < cells; ++cell) {
    const GridCell cr = ColumnRowOfCell(s.grid, cell);
    const u8 exits = ::Load<u8>(field.exitMask + static_cast<u32>(cell));
    const u8 entries = ::Load<u8>(field.entryMask + static_cast<u32>(cell));
    for (u32 d = 0; d < 8; ++d) {
      const u8 bit = static_cast<u8>(1u << d);
      // A bit in either mask counts as a link. Bits 6 and 7 name no direction and are refused
      // before NeighbourIndex is asked, so it gets only 0 to 5.
      if (((exits | entries) & bit) != 0 && (d >= kDirections || NeighbourIndex(s.grid, cr, static_cast<s32>(d)) < 0)) {
        Refuse("cell", "cell {} links towards direction {}, where it has no neighbour", cell, d);
        return false;
      }
    }
    const u8 state = ::Load<u8>(field.routeState + static_cast<u32>(cell));
    // Bits 5 to 7 are judged only when the direction bit is set. 0xC2 gives direction 6 and is
    // refused, while 0xC0 passes because it claims no direction.
    if ((state & kRouteHasDirection) != 0 && (state >> kRouteDirectionShift) >= kDirections) {
      Refuse("cell", "cell {} routes towards direction {}", cell, state >> kRouteDirectionShift);
      return false;
    }
  }
  return true;
}

// A node record's class: the node it builds, its size, and whether the
// file may name it.
struct NodeRecord {
  u8 kind;
  u8 classByte;
  u8 direction;
  u8 row;
  u8 column;
};

// Must choose the same class as BuildNode for every record, because the block sized here is the
// one the constructor fills. A class added to one switch has to be added to the other.
u32 NodeBytes(const NodeRecord& r) {
  switch (r.kind) {
    case 0:
      return sizeof(SpawnMarker);
    case 1:
      return r.classByte == MeterGaugeNode::kStyle ? sizeof(MeterGaugeNode) : sizeof(MarkerLinkedNode);
    default:
      switch (r.classByte >> 2) {
        case 0:
          return sizeof(ParamObjectKind0);
        case 1:
          return sizeof(ParamObjectKind1);
        case 2:
          return sizeof(ParamObjectKind2);
        default:
          return sizeof(ParamObjectKind3);
      }
  }
}

// Constructs the node in memory of NodeBytes size. CheckRecord must have passed, since the default
// branches take any kind above 1 and any class above 2.
u32 BuildNode(u32 memory, const NodeRecord& r, u32 set) {
  switch (r.kind) {
    case 0:
      return SpawnMarker::Construct(memory);
    case 1:
      if (r.classByte == MeterGaugeNode::kStyle) {
        // The gauge is the one class that also leaves a mark on the set.
        NodeSet(set).hasGauge = 1;
        return MeterGaugeNode::Construct(memory);
      }
      return MarkerLinkedNode::Construct(memory, r.classByte);
    default: {
      // The class byte packs the class above a two-bit variant: 0x09 is class 9 >> 2 = 2 with
      // variant 9 & 3 = 1, a ParamObjectKind2.
      const u8 variant = r.classByte & 3;
      switch (r.classByte >> 2) {
        case 0:
          return ParamObjectKind0::Construct(memory, variant);
        case 1:
          return ParamObjectKind1::Construct(memory, variant);
        case 2:
          return ParamObjectKind2::Construct(memory, variant);
        default:
          return ParamObjectKind3::Construct(memory, variant);
      }
    }
  }
}

// Runs before the record's kind indexes the quotas and before memory is requested, so a refused
// record has nothing to undo but its name.
bool CheckRecord(u32 set, s32 index, const NodeRecord& r) {
  if (r.kind > 2) {
    Refuse("node", "record {} is of kind {} (0, 1 or 2)", index, r.kind);
    return false;
  }
  if (r.kind == 2 && ((r.classByte >> 2) > 3 || (r.classByte & 3) >= world_file::kParamVariants)) {
    Refuse("node", "record {} has class byte {:02X} (class 0 to 3, variant 0 or 1)", index, r.classByte);
    return false;
  }
  if (!TypeNodeSet::ContainsCell(set, r.column, r.row)) {
    Refuse("node", "record {} stands on column {}, row {}, off the grid", index, r.column, r.row);
    return false;
  }
  return true;
}

}  // namespace

// Gathers the header in a guest stack frame, in file order, and builds the set from it only once
// it is complete and checked.
bool NodeSetReader::ReadHeaderSection(u32 reader, u32 event_sink) {
  GuestStackFrame frame(sizeof(HexGridHeader));
  const u32 header = frame.address();
  tol::memory::Fill(header, 0, sizeof(HexGridHeader));
  ByteStream::ReadU32(reader, header + offsetof(HexGridHeader, columns));
  ByteStream::ReadU32(reader, header + offsetof(HexGridHeader, rows));
  for (u32 i = 0; i < kHeaderFlags; ++i) {
    ByteStream::ReadBool(reader, header + offsetof(HexGridHeader, setFlags) + i);
  }
  ByteStream::ReadU32(reader, header + offsetof(HexGridHeader, marginLeft));
  ByteStream::ReadU32(reader, header + offsetof(HexGridHeader, marginTop));
  ByteStream::ReadU32(reader, header + offsetof(HexGridHeader, marginRight));
  ByteStream::ReadU32(reader, header + offsetof(HexGridHeader, marginBottom));
  // The reads above are not tested one by one; this single test answers for all of them before any
  // value is used.
  if (ByteStream::HasFailed(reader) != 0) {
    return false;
  }
  if (!CheckHeader(*Translate<HexGridHeader>(header))) {
    return false;
  }
  NodeSetReader& r = Reader(reader);
  const u32 memory = AllocateNodeMemory(sizeof(TypeNodeSet));
  if (memory == 0) {
    Refuse("header", "no memory for the set");
    return false;
  }
  // The reader gets the set before its cells are allocated, so a failure in the next step leaves
  // the set reachable through the reader.
  r.set = TypeNodeSet::Construct(memory, header, event_sink, r.loadFlag);
  if (!TypeNodeSet::AllocateCells(r.set)) {
    Refuse("header", "no memory for the cells of {} cells", s32{NodeSet(r.set).grid.cellCount});
    return false;
  }
  return true;
}

// The file order is two count bytes, goals, extras, cell flags, the route field's arrays and four
// closing words. The values are judged only after all of it has been read.
bool NodeSetReader::ReadCellSection(u32 reader) {
  GuestStackFrame frame(4);
  const u32 counts = frame.address();
  if (ByteStream::ReadByte(reader, counts) == 0 || ByteStream::ReadByte(reader, counts + 1) == 0) {
    return false;
  }
  const u32 set = SetOf(reader);
  // Each count is one byte, so neither list can exceed 255 entries.
  const s32 goals = ::Load<u8>(counts);
  const s32 extras = ::Load<u8>(counts + 1);
  if (!TypeNodeSet::AllocateGoalLists(set, goals, extras)) {
    Refuse("cell", "no memory for {} goal and {} extra cells", goals, extras);
    return false;
  }
  TypeNodeSet& s = NodeSet(set);
  if (goals > 0) {
    ByteStream::ReadU32Array(reader, s.routeListA, static_cast<u32>(goals));
  }
  if (extras > 0) {
    ByteStream::ReadU32Array(reader, s.routeListB, static_cast<u32>(extras));
  }
  // The length comes from the grid that the header section set up; this section carries no cell
  // count of its own.
  const s32 cells = s.grid.cellCount;
  ByteStream::ReadRaw(reader, s.cellFlags, static_cast<u32>(cells));
  if (!RouteField::ReadCells(reader, set + offsetof(TypeNodeSet, routeField))) {
    return false;
  }
  // Fills words 2 to 5 of the block, at byte offsets 8 to 20. Words 0 and 1 are left as they are.
  for (u32 i = 0; i < 4; ++i) {
    ByteStream::ReadU32(reader, set + offsetof(TypeNodeSet, pairBlock) + (2 + i) * 4);
  }
  if (ByteStream::HasFailed(reader) != 0) {
    return false;
  }
  return CheckGoals(s.routeListA, goals, cells) && CheckLinks(set);
}

// Works in two passes: the first builds, attaches and places every node, the second lets each node
// read its own data. The node table keeps file order between the two.
bool NodeSetReader::ReadObjectSection(u32 reader) {
  const u32 set = SetOf(reader);
  GuestStackFrame frame(16);
  const u32 scratch = frame.address();
  if (ByteStream::ReadU32(reader, scratch) == 0) {
    return false;
  }
  const s32 count = ::Load<s32>(scratch);
  if (count < 0 || count > world_file::kMaxNodes) {
    Refuse("node", "{} nodes (0 to {})", count, world_file::kMaxNodes);
    return false;
  }
  u8 quota[kNodeKindCount];
  // Each quota is the number of nodes still expected of a kind. It falls by one per record and
  // must end at exactly zero.
  for (u32 kind = 0; kind < kNodeKindCount; ++kind) {
    if (ByteStream::ReadByte(reader, scratch) == 0) {
      return false;
    }
    quota[kind] = ::Load<u8>(scratch);
    if (!TypeNodeSet::GrowKind(set, kind, quota[kind])) {
      Refuse("node", "no memory for {} nodes of kind {}", quota[kind], kind);
      return false;
    }
  }
  if (ByteStream::ReadByte(reader, scratch) == 0) {
    return false;
  }
  NodeSetReader& r = Reader(reader);
  const u8 capacity = ::Load<u8>(scratch);
  r.nodeTable = AllocateNodeMemory(NodeArrayBytes(static_cast<u32>(count), 4));
  r.nodeCount = 0;
  r.linkCount = 0;
  r.linkCapacity = capacity;
  r.linkTable = AllocateNodeMemory(u32{capacity} * 4);
  if (r.nodeTable == 0 || r.linkTable == 0) {
    Refuse("node", "no memory for the tables of {} nodes and {} links", count, capacity);
    return false;
  }

  // The name's address has its own word in the frame, because the byte reads keep overwriting the
  // first one.
  const u32 name_slot = scratch + 8;
  for (s32 i = 0; i < count; ++i) {
    NodeRecord record{};
    for (u8* byte : {&record.kind, &record.classByte, &record.direction, &record.row, &record.column}) {
      ByteStream::ReadByte(reader, scratch);
      *byte = ::Load<u8>(scratch);
    }
    ByteStream::ReadString(reader, name_slot, 1);
    const u32 name = ::Load<u32>(name_slot);
    // The order of these tests matters: a record is checked only if it was read whole, and its
    // kind indexes the quotas only after CheckRecord has bounded it.
    bool ok = ByteStream::HasFailed(reader) == 0 && CheckRecord(set, i, record);
    if (ok && quota[record.kind] == 0) {
      Refuse("node", "record {} is one node of kind {} more than its count", i, record.kind);
      ok = false;
    }
    const u32 memory = ok ? AllocateNodeMemory(NodeBytes(record)) : 0;
    if (ok && memory == 0) {
      Refuse("node", "no memory for record {}", i);
      ok = false;
    }
    // Until the node is built, the name belongs to this loop, so this exit has to free it. Later
    // exits leave it to the node.
    if (!ok) {
      if (name != 0) {
        FreeNodeMemory(name);
      }
      return false;
    }
    const u32 node = BuildNode(memory, record, set);
    --quota[record.kind];
    // The table holds the creator's reference from here on, and the node
    // its name.
    Store<u32>(r.nodeTable + static_cast<u32>(i) * 4, node);
    // Raised before AttachNode can fail, so the count always covers the nodes stored in the table.
    r.nodeCount = i + 1;
    TypeNodeRoot& n = NodeRoot(node);
    n.kind = record.kind;
    n.name = name;
    if (!TypeNodeSet::AttachNode(set, node)) {
      Refuse("node", "no memory to add record {} to the set", i);
      return false;
    }
    TypeNode::PlaceOnCell(node, record.column, record.row, record.direction);
  }

  r.nodesComplete = 1;
  // A kind announced with 3 nodes but given 2 records still has a quota of 1 here and is refused.
  for (u32 kind = 0; kind < kNodeKindCount; ++kind) {
    if (quota[kind] != 0) {
      Refuse("node", "kind {} has {} nodes fewer than its count", kind, quota[kind]);
      return false;
    }
  }
  // Starts only when all nodes exist, so a node's data can refer to one that comes later in the
  // file.
  for (s32 i = 0; i < count; ++i) {
    if (ByteStream::HasFailed(reader) != 0) {
      break;
    }
    const u32 node = ::Load<u32>(r.nodeTable + static_cast<u32>(i) * 4);
    // Only the low byte of the result carries the node's yes or no; the mask drops the rest.
    if ((GuestVirtualCall<u32>(node, node_slot::Offset(node_slot::kReadFromStream), reader) & 0xFF) == 0) {
      return false;
    }
  }
  if (ByteStream::HasFailed(reader) != 0) {
    return false;
  }
  if (r.linkCount > 0) {
    if (!TypeNodeSet::SetHandles(set, r.linkTable, r.linkCount)) {
      Refuse("node", "no memory to hold {} linked nodes", s32{r.linkCount});
      return false;
    }
  }
  return true;
}

// --- The set's share

bool TypeNodeSet::AllocateGoalLists(u32 set, s32 goal_count, s32 extra_count) {
  // Both lists share one block. With 3 goals and 2 extras it takes 20 bytes, and the extras start
  // at byte 12. When both counts are zero nothing is allocated.
  TypeNodeSet& s = NodeSet(set);
  s.routeListACount = goal_count;
  s.routeListBCount = extra_count;
  const s64 total = s64{goal_count} + extra_count;
  if (total <= 0) {
    return true;
  }
  const u32 block = AllocateNodeMemory(total > 0x7FFFFFFF ? 0xFFFFFFFFu : NodeArrayBytes(static_cast<u32>(total), 4));
  if (block == 0) {
    return false;
  }
  s.routeListA = block;
  s.routeListB = block + static_cast<u32>(goal_count) * 4;
  return true;
}

bool TypeNodeSet::SetHandles(u32 set, u32 nodes, s32 count) {
  // Counted handles with their element count in front, as ReleaseChildren
  // takes them apart.
  const u32 block = AllocateNodeMemory(NodeArrayBytes(static_cast<u32>(count) + 1, 4));
  TypeNodeSet& s = NodeSet(set);
  if (block == 0) {
    s.heldNodes = 0;
    return false;
  }
  // Two handles take a 12-byte block: the count at offset 0 and the handles at 4 and 8. heldNodes
  // points past the count.
  Store<u32>(block, static_cast<u32>(count));
  const u32 handles = block + 4;
  for (s32 i = 0; i < count; ++i) {
    // Reset replaces what a handle already holds, so fresh memory must be made null first or its
    // leftover bytes would pass for an old node.
    RefPtr::InitNull(handles + static_cast<u32>(i) * 4);
  }
  s.heldNodes = handles;
  s.heldCount = count;
  for (s32 i = 0; i < count; ++i) {
    RefPtr::Reset(handles + static_cast<u32>(i) * 4, ::Load<u32>(nodes + static_cast<u32>(i) * 4));
  }
  return true;
}

// Reads three byte arrays and then one u32 array, each with one entry per cell: 44 cells take 3 *
// 44 + 4 * 44 = 308 bytes. The contents are judged afterwards by CheckLinks.
bool RouteField::ReadCells(u32 reader, u32 field) {
  const RouteField& f = *Translate<RouteField>(field);
  const u32 n = static_cast<u32>(s32{f.cellCount});
  ByteStream::ReadRaw(reader, f.exitMask, n);
  ByteStream::ReadRaw(reader, f.entryMask, n);
  ByteStream::ReadRaw(reader, f.routeState, n);
  ByteStream::ReadU32Array(reader, f.distance, n);
  return ByteStream::HasFailed(reader) == 0;
}
