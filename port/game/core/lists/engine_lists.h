#pragma once

// Small engine-core routines other subsystems build on: the ordered node
// list kept sorted by its nodes' keys, unlinking from a doubly linked list,
// the heap text block, records owning one polymorphic object, the debug
// drawer's double-buffered vertex lists, two routines over name
// identifiers, and the callbacks the debug report's walk runs.

#include <string_view>
#include <type_traits>

#include "port/game/core/classes/engine_class_ops.h"
#include "port/generated/default/orvendrake_pch.h"

// ---------------------------------------------------------------------------
// Lists

// A list record {first, last} whose nodes carry a next link, a previous
// link and an unsigned ordering key at the given offsets; from first to last
// the keys never decrease.
template <u32 NextOffset, u32 PreviousOffset, u32 KeyOffset>
struct OrderedNodeListOf {
  // Moves the node to its place after its key changed; equal keys never
  // pass each other.
  static void Reposition(u32 list, u32 node);
};

// The node layer's static list. Its nodes' field offsets belong to the node
// layer; these are the places the port gives them until it fixes them.
struct OrderedNodeList {
  static constexpr u32 kNextOffset = 4;
  static constexpr u32 kPreviousOffset = 8;
  static constexpr u32 kKeyOffset = 12;
  using Layout = OrderedNodeListOf<kNextOffset, kPreviousOffset, kKeyOffset>;

  static u32 Address();
  static void Reposition(u32 node) { Layout::Reposition(Address(), node); }
};

// A list record {first, last} whose nodes open with {next, previous}.
struct LinkedList {
  // Removes the node and clears its links; a node without a previous link
  // that is not the list's first is not in this list and is left alone.
  static void Unlink(u32 list, u32 node);
};

// ---------------------------------------------------------------------------
// Text blocks: the text buffer of engine_class_ops.h, under the name the
// user-interface attachments and the script natives know it by.

using TextBlock = TextBuffer;
inline u32 TextBlockConstruct(u32 block, u32 capacity) { return AllocateAttachmentRecord(block, capacity); }

// ---------------------------------------------------------------------------
// Owned-object records: 28 bytes whose sixth word owns a polymorphic object.

inline constexpr u32 kOwnedRecordSize = 28;
inline constexpr u32 kOwnedObjectOffset = 20;

// Deletes the owned object (its deleting destructor with 1), then frees the
// record.
void ReleaseOwnedBuffer(u32 record);
// The array's element count lies in the four bytes before `first`: deletes
// every record's owned object from the last record to the first, then
// frees the block from its count on.
void DestroyArray28(u32 first);

// ---------------------------------------------------------------------------
// The debug drawer's vertex lists: both halves in one block.

struct DebugVertexList {
  be<u32> drawer[2];   // +0: the debug drawer's
  be<u32> capacity;    // +8: elements per half
  be<u32> firstHalf;   // +12
  be<u32> secondHalf;  // +16

  static constexpr u32 kLargeCapacity = 65535;
  static constexpr u32 kLargeElementSize = 16;
  static constexpr u32 kSmallCapacity = 2048;
  static constexpr u32 kSmallElementSize = 12;

  static void Init(u32 list);
  static void InitSmall(u32 list);
};
static_assert(sizeof(DebugVertexList) == 20);

// ---------------------------------------------------------------------------
// Name identifiers

// The four fixed names whose identifiers the front-end layer code keeps (the
// game image's texts; these are the port's, of the same lengths).
inline constexpr std::string_view kFixedNames[4] = {"Frame", "Shadow", "Top", "Base"};

// Stores the identifiers of the four fixed names in the four words at Offset.
template <u32 Offset>
void InitFixedNameIds(u32 object);
void StoreFixedNameIds(u32 words);

template <u32 Offset>
void InitFixedNameIds(u32 object) {
  StoreFixedNameIds(object + Offset);
}

// The visitor {table, name identifier, target}: an item whose second word
// names a record with a name text of that identifier gets the target's third
// word instead. Always answers 1.
struct NameMatchVisitor {
  be<u32> classTable;
  be<u32> nameId;
  be<u32> target;

  static u32 Visit(u32 visitor, u32 item);
};
static_assert(sizeof(NameMatchVisitor) == 12);

// ---------------------------------------------------------------------------
// Debug report callbacks. The game's debug print has an empty body, so what
// remains of them is counting lines and deciding whether the walk goes on.

// The record the report's walk visits and writes.
struct ReportRecord {
  be<u32> classTable;  // +0: its write operation writes it to a writer
  be<u32> words[3];    // +4
  u8 longLayout;       // +16: 0 short layout
  u8 padding[3];
  be<u32> word20;      // +20
  be<u32> name;        // +24: text
  be<u32> entryCount;  // +28
  be<u32> entries;     // +32: entryCount report record addresses
};
static_assert(sizeof(ReportRecord) == 36);
static_assert(offsetof(ReportRecord, name) == 24 && offsetof(ReportRecord, entries) == 32);

// The page counter visitor's fields (the fields between them are the
// report's).
struct PageCounterVisitor {
  be<u32> classTable;     // +0
  be<s32> lineCount;      // +4
  be<u32> word8;          // +8
  be<s32> pageSize;       // +12
  be<s32> overflowCount;  // +16
  u8 expand;              // +20
  u8 padding[3];

  static u32 Visit(u32 visitor, u32 record);
};
static_assert(sizeof(PageCounterVisitor) == 24);

struct EntryCounterVisitor {
  be<u32> classTable;  // +0
  be<u32> count;       // +4
  be<u32> result;      // +8

  static u32 Visit(u32 visitor, u32 item);
};

// A visitor whose second word is the output writer; the writer's class
// table holds write-text, write-value and a third write, in that order.
struct ReportWriterVisitor {
  be<u32> classTable;
  be<u32> writer;

  // A three-component single-precision value at `vector`, each component
  // as its bit pattern, between fixed labels: thirteen writes.
  static u32 WriteVector(u32 visitor, u32 vector);
  // A report record in its short or long layout.
  static u32 WriteRecord(u32 visitor, u32 record);
};

namespace report_writer_slot {
inline constexpr u32 kWriteText = 0x00;
inline constexpr u32 kWriteValue = 0x04;
inline constexpr u32 kWriteThird = 0x08;
// The report record's own write operation, (record, writer).
inline constexpr u32 kRecordWrite = 0x04;
}  // namespace report_writer_slot

// ---------------------------------------------------------------------------

template <u32 NextOffset, u32 PreviousOffset, u32 KeyOffset>
void OrderedNodeListOf<NextOffset, PreviousOffset, KeyOffset>::Reposition(u32 list, u32 node) {
  auto next = [](u32 n) { return Load<u32>(n + NextOffset); };
  auto previous = [](u32 n) { return Load<u32>(n + PreviousOffset); };
  auto key = [](u32 n) { return Load<u32>(n + KeyOffset); };
  // Exchanges a and b, with a directly before b.
  auto swap = [&](u32 a, u32 b) {
    const u32 before = previous(a);
    const u32 after = next(b);
    Store<u32>(before != 0 ? before + NextOffset : list, b);
    Store<u32>(after != 0 ? after + PreviousOffset : list + 4, a);
    Store<u32>(b + PreviousOffset, before);
    Store<u32>(b + NextOffset, a);
    Store<u32>(a + PreviousOffset, b);
    Store<u32>(a + NextOffset, after);
  };
  const u32 k = key(node);
  if (previous(node) != 0 && key(previous(node)) > k) {
    for (u32 p = previous(node); p != 0 && key(p) > k; p = previous(node)) {
      swap(p, node);
    }
    return;
  }
  for (u32 n = next(node); n != 0 && key(n) < k; n = next(node)) {
    swap(node, n);
  }
}
