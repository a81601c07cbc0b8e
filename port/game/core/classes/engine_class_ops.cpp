/*
 * Carries out shared operations on engine objects named by guest address: the end of a deleting
 * destructor, a key lookup, a zeroed array, the work record's defaults and the text buffer. A text
 * buffer gets its class table from AllocateAttachmentRecord, and that table's two entries then
 * write its text out or destroy it. Its bytes belong to allocator A and return there, while the
 * object goes through FreeMemory.
 */
#include "port/game/core/classes/engine_class_ops.h"

#include <array>
#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/memory/guest_class_table.h"

// Flags 1 and 3 free, 0 and 2 keep. After a free the answer is only an address and must not be
// read through.
u32 FinishDeletingDestructor(u32 object, u32 flags) {
  if ((flags & 1) != 0) {
    FreeMemory(object);
  }
  return object;
}

u32 IsByte8EqualTo2(u32 object) { return Load<u8>(object + 8) == 2 ? 1 : 0; }

u32 KeyedRecordTable::Find(u32 table, u32 key) {
  u32 count = Load<u32>(table);
  for (u32 i = 0; i < count; ++i) {
    // The third entry, i = 2, lies at 72 + 24 = 96. With duplicate keys the lowest index wins.
    u32 entry = table + kEntriesOffset + i * kEntrySize;
    if (Load<u32>(entry) == key) {
      return entry;
    }
  }
  return 0;
}

void AllocateZeroedWordArray(u32 owner, u32 count) {
  // From 0x40000000 words on, count * 4 would wrap to a small size, so the largest size is
  // requested instead.
  u32 size = count < 0x40000000 ? count * 4 : 0xFFFFFFFF;
  u32 block = AllocatorA().Allocate(size, 0);
  Store<u32>(owner + 20, block);
  if (block != 0 && count < 0x40000000) {
    std::memset(Translate<u8>(block), 0, size);
  }
}

// The scratch and pad bytes are not written and keep what the memory held.
u32 PropertyBuilderWork::Construct(u32 record) {
  PropertyBuilderWork& work = *Translate<PropertyBuilderWork>(record);
  for (auto& w : work.head) w = 0;
  for (auto& w : work.one) w = 1;
  for (auto& w : work.wordsA) w = 0;
  work.flag = 0;
  for (auto& w : work.wordsB) w = 0;
  work.factor = kPropertyBuilderWorkFactor;
  work.wordC = 0;
  for (auto& w : work.wordsD) w = 0;
  work.wordE = 0;
  work.capacity = 64;
  work.selection = -1;
  for (auto& w : work.wordsF) w = 0;
  std::memset(work.table, 0, sizeof(work.table));
  work.tail = 0;
  return record;
}

namespace {

// The buffer goes back to allocator A, then the object by the convention.
u32 TextBufferDeletingDestructor(u32 object, u32 flags) {
  TextBuffer& text = *Translate<TextBuffer>(object);
  if (text.buffer != 0) {
    AllocatorA().Free(text.buffer);
    // Cleared so that a kept object destroyed again does not free the buffer twice.
    text.buffer = 0;
  }
  return FinishDeletingDestructor(object, flags);
}

// As a text source: its text into a buffer of `size` bytes, cut there.
void TextBufferWriteText(u32 object, u32 destination, u32 size) {
  if (size == 0) return;
  const u32 text = Translate<TextBuffer>(object)->buffer;
  u32 n = 0;
  if (text != 0) {
    // Leaves room for the NUL: size 4 turns "hello" into "hel".
    for (; n + 1 < size; ++n) {
      const u8 c = Load<u8>(text + n);
      if (c == 0) break;
      Store<u8>(destination + n, c);
    }
  }
  Store<u8>(destination + n, 0);
}

const GuestClassTable<2> g_text_buffer_class("TextBuffer class", {GUEST_CLASS_ENTRY(TextBufferWriteText),
                                                                  GUEST_CLASS_ENTRY(TextBufferDeletingDestructor)});

}  // namespace

u32 TextBufferClassTable() { return g_text_buffer_class.address(); }

// guest 0x8212BEB8
u32 AllocateAttachmentRecord(u32 object, u32 capacity) {
  TextBuffer& text = *Translate<TextBuffer>(object);
  text.table = TextBufferClassTable();
  text.length = 0;
  text.capacity = capacity;
  // Capacity stays recorded even if this gives 0, so users must test the buffer.
  text.buffer = AllocatorA().Allocate(capacity, 0);
  // The game wrote the terminating zero without looking: with no buffer it
  // landed at address 0.
  if (text.buffer != 0) {
    Store<u8>(text.buffer, 0);
  }
  return object;
}
GUEST_FUNCTION(0x8212BEB8, AllocateAttachmentRecord);
