/*
 * Works on engine records by guest address: it unlinks list nodes, deletes objects that records
 * own, sets up debug vertex lists and runs the visitors that repoint, count or print records. A
 * visitor call gets the visitor's own address and one item, and keeps its state in guest memory
 * between calls. Report text and values leave through virtual calls on a writer object, with
 * labels first copied into a guest stack frame.
 */
#include "port/game/core/lists/engine_lists.h"

#include <array>
#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"

namespace {

const GuestGlobal<std::array<be<u32>, 2>> g_ordered_node_list("OrderedNodeList");

// The deleting destructor: the first operation of an engine class's table.
constexpr u32 kDeletingDestructorSlot = 0x00;

void DeleteOwnedObject(u32 record) {
  const u32 owned = Load<u32>(record + kOwnedObjectOffset);
  if (owned != 0) {
    GuestVirtualCall<u32>(owned, kDeletingDestructorSlot, 1u);
    // Clearing the word keeps a second call on the same record from deleting the object again.
    Store<u32>(record + kOwnedObjectOffset, 0);
  }
}

void InitVertexList(u32 list, u32 capacity, u32 element_size) {
  DebugVertexList& l = *Translate<DebugVertexList>(list);
  // This is the byte size of one half, so 100 elements of 16 bytes would give 1600 and a block of
  // 3200.
  const u32 half = capacity * element_size;
  l.capacity = capacity;
  const u32 block = AllocatorA().Allocate(2 * half, 0);
  if (block == 0) {
    // The game stored the block and block + half regardless; with no block
    // the second half would point into low memory, so both halves and the
    // capacity stay 0.
    TOL_LOG_ERROR(GetCoreLogCategory(), "Debug vertex list {:08X}: no memory for {} bytes", list, 2 * half);
    l.capacity = 0;
    l.firstHalf = 0;
    l.secondHalf = 0;
    return;
  }
  l.firstHalf = block;
  l.secondHalf = block + half;
}

void WriteText(u32 writer, std::string_view label) {
  // The frame holds the label and its terminating zero, rounded up to 16 bytes: 6 letters need 7
  // and get 16. The writer is handed a guest address, which a host string does not have.
  GuestStackFrame frame(static_cast<u32>(label.size() + 1 + 15) & ~15u);
  std::memcpy(Translate<char>(frame.address()), label.data(), label.size());
  Store<u8>(frame.address() + static_cast<u32>(label.size()), 0);
  GuestVirtualCall<u32>(writer, report_writer_slot::kWriteText, frame.address());
}
void WriteTextAt(u32 writer, u32 text) { GuestVirtualCall<u32>(writer, report_writer_slot::kWriteText, text); }
void WriteValue(u32 writer, u32 value) { GuestVirtualCall<u32>(writer, report_writer_slot::kWriteValue, value); }
void WriteThird(u32 writer, u32 value) { GuestVirtualCall<u32>(writer, report_writer_slot::kWriteThird, value); }

// The report's labels (the game image's texts; the wording is not fixed).
constexpr std::string_view kOpen = "<";
constexpr std::string_view kVector = "vector";
constexpr std::string_view kSeparator = " ";
constexpr std::string_view kClose = ">";
constexpr std::string_view kLineEnd = "\n";
constexpr std::string_view kX = "x=";
constexpr std::string_view kY = "y=";
constexpr std::string_view kZ = "z=";
constexpr std::string_view kRecord = "record ";
constexpr std::string_view kEntry = "entry ";
constexpr std::string_view kName = "name=";

}  // namespace

u32 OrderedNodeList::Address() { return g_ordered_node_list.address(); }

void LinkedList::Unlink(u32 list, u32 node) {
  const u32 next = Load<u32>(node);
  const u32 previous = Load<u32>(node + 4);
  // Only the head has no previous record: any other record without one is
  // in no list or heads another list, and this one stays as it is.
  if (previous == 0 && Load<u32>(list) != node) {
    return;
  }
  // A list's first and last words sit at the same offsets as a node's next and previous words. The
  // list can therefore stand in for a missing neighbour, and unlinking a sole node leaves both
  // list words 0.
  Store<u32>(previous != 0 ? previous : list, next);
  Store<u32>(next != 0 ? next + 4 : list + 4, previous);
  Store<u32>(node, 0);
  Store<u32>(node + 4, 0);
}

void ReleaseOwnedBuffer(u32 record) {
  // The owned object goes first, since its address is stored in the record being freed.
  DeleteOwnedObject(record);
  FreeMemory(record);
}

void DestroyArray28(u32 first) {
  // The element count sits in the word before the first record, and the block starts there too, so
  // that is the address freed below.
  const u32 count = Load<u32>(first - 4);
  for (u32 i = count; i-- > 0;) {
    DeleteOwnedObject(first + i * kOwnedRecordSize);
  }
  FreeMemoryArray(first - 4);
}

void DebugVertexList::Init(u32 list) { InitVertexList(list, kLargeCapacity, kLargeElementSize); }
void DebugVertexList::InitSmall(u32 list) { InitVertexList(list, kSmallCapacity, kSmallElementSize); }

void StoreFixedNameIds(u32 words) {
  for (u32 i = 0; i < 4; ++i) {
    Store<u32>(words + i * 4, NameId(kFixedNames[i]));
  }
}

u32 NameMatchVisitor::Visit(u32 visitor, u32 item) {
  const NameMatchVisitor& v = *Translate<NameMatchVisitor>(visitor);
  // The item's second word points to a record whose first word points to its name; either may be
  // 0, and the item is then left as it is.
  const u32 record = Load<u32>(item + 4);
  if (record != 0) {
    const u32 name = Load<u32>(record);
    if (name != 0 &&
        HashNameLookup2(name, static_cast<u32>(std::strlen(Translate<char>(name))), kNameSeed) == v.nameId) {
      Store<u32>(item + 4, Load<u32>(v.target + 8));
    }
  }
  return 1;
}

u32 PageCounterVisitor::Visit(u32 visitor, u32 record) {
  PageCounterVisitor& v = *Translate<PageCounterVisitor>(visitor);
  if (v.lineCount < v.pageSize - 10) {
    v.lineCount = v.lineCount + 1;
    return 1;
  }
  // This runs 2 ahead of the raised overflowCount, so a > 1 means that the count has reached 0.
  // From -3 the count goes to -2 and a is 0, which passes; from -1 it goes to 0 and a is 2, which
  // answers 0.
  s32 a = v.overflowCount + 3;
  v.overflowCount = v.overflowCount + 1;
  if (a > 1) {
    return 0;
  }
  if (v.lineCount != v.pageSize) {
    NoOperation(record);
    v.lineCount = v.lineCount + 1;
    return 1;
  }
  NoOperation(record);
  if (v.expand != 0) {
    const ReportRecord& r = *Translate<ReportRecord>(record);
    for (u32 i = 0; i < r.entryCount; ++i) {
      const u32 entry = Load<u32>(r.entries + i * 4);
      if (entry == 0) {
        break;
      }
      NoOperation(entry);
      a += 1;
      v.overflowCount = v.overflowCount + 1;
      // The entry that uses up the count is not added to lineCount, and neither is its record.
      if (a > 1) {
        return 0;
      }
      v.lineCount = v.lineCount + 1;
    }
  }
  v.lineCount = v.lineCount + 1;
  return 1;
}

u32 EntryCounterVisitor::Visit(u32 visitor, u32 item) {
  EntryCounterVisitor& v = *Translate<EntryCounterVisitor>(visitor);
  NoOperation(Load<u32>(item), Load<u32>(item + 4), Load<u32>(item + 8));
  v.count = v.count + 1;
  // The result follows the count after each item, so it is current whenever the visits end.
  v.result = v.count.value();
  return 1;
}

u32 ReportWriterVisitor::WriteVector(u32 visitor, u32 vector) {
  const u32 writer = Translate<ReportWriterVisitor>(visitor)->writer;
  WriteText(writer, kOpen);
  WriteText(writer, kVector);
  WriteText(writer, kX);
  WriteValue(writer, Load<u32>(vector));
  WriteText(writer, kSeparator);
  WriteText(writer, kY);
  WriteValue(writer, Load<u32>(vector + 4));
  WriteText(writer, kSeparator);
  WriteText(writer, kZ);
  WriteValue(writer, Load<u32>(vector + 8));
  WriteText(writer, kSeparator);
  WriteText(writer, kClose);
  WriteText(writer, kLineEnd);
  return 1;
}

u32 ReportWriterVisitor::WriteRecord(u32 visitor, u32 record) {
  const u32 writer = Translate<ReportWriterVisitor>(visitor)->writer;
  const ReportRecord& r = *Translate<ReportRecord>(record);
  WriteText(writer, kRecord);
  WriteThird(writer, r.words[0]);
  WriteText(writer, kSeparator);
  WriteValue(writer, r.words[2]);
  // words[2] comes before words[1], and no separator is written between them.
  WriteValue(writer, r.words[1]);
  if (r.longLayout != 0) {
    for (u32 i = 0; i < r.entryCount; ++i) {
      const u32 entry = Load<u32>(r.entries + i * 4);
      // A zero entry ends the list early, even when entryCount is larger.
      if (entry == 0) {
        break;
      }
      WriteText(writer, kEntry);
      GuestVirtualCall<u32>(entry, report_writer_slot::kRecordWrite, writer);
      WriteText(writer, kClose);
    }
    WriteText(writer, kName);
    WriteTextAt(writer, r.name);
    WriteText(writer, kSeparator);
  }
  WriteText(writer, kLineEnd);
  return 1;
}
