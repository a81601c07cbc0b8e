/*
 * Builds, copies out and destroys a text object whose methods are reached through a guest class
 * table. Construction installs the table and allocates the buffer that the destructor later frees.
 */
#include "port/game/core/objects/attachment_record.h"

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/guest_class_table.h"

namespace {
// The order fixes the slots: CopyText at offset 0, the destructor at offset 4.
const GuestClassTable<2> kAttachmentRecordTable("AttachmentRecord class table",
                                                {GUEST_CLASS_ENTRY(AttachmentRecord::CopyText),
                                                 GUEST_CLASS_ENTRY(AttachmentRecord::DeletingDestructor)});
}  // namespace

u32 AttachmentRecordClassTable() { return kAttachmentRecordTable.address(); }

// guest 0x8212BEB8
u32 AllocateAttachmentRecord(u32 object, u32 capacity) {
  auto& r = *Translate<AttachmentRecord>(object);
  r.classTable = AttachmentRecordClassTable();
  r.length = 0u;
  r.capacity = capacity;
  r.buffer = AllocateMemory(capacity);
  // Without a buffer (or room) there is no text to terminate.
  if (r.buffer != 0u && capacity != 0) {
    Store<u8>(r.buffer, 0);
  }
  return object;
}
GUEST_FUNCTION(0x8212BEB8, AllocateAttachmentRecord);

void AttachmentRecord::CopyText(u32 destination) {
  if (destination == 0) {
    return;
  }
  u32 n = 0;
  // Keeps one byte for the terminator: capacity 4 copies at most 3 characters. The destination
  // therefore needs room for up to `capacity` bytes, or one byte when the capacity is 0.
  const u32 limit = capacity != 0u ? u32{capacity} - 1 : 0u;
  if (buffer != 0u) {
    while (n < limit && Load<u8>(buffer + n) != 0) {
      ++n;
    }
    tol::memory::Copy(destination, buffer, n);
  }
  Store<u8>(destination + n, 0);
}

u32 AttachmentRecord::DeletingDestructor(AttachmentRecord* self, u32 flags) {
  const u32 object = tol::memory::HostToGuest(self);
  FreeMemory(self->buffer);
  // Clearing the field keeps a second call from freeing the same buffer again.
  self->buffer = 0u;
  if (flags & 1) {
    FreeMemory(object);
  }
  return object;
}
