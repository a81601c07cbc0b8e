#pragma once

// The 16-byte text object that widgets show as their owned text: a
// zero-terminated text in a buffer of fixed capacity from allocator A.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

struct AttachmentRecord {
  be<u32> classTable;  // +0
  be<u32> length;      // +4
  be<u32> capacity;    // +8
  be<u32> buffer;      // +12: the text

  // Slot +0: copies the text, terminated, into `destination` (no more than
  // the capacity holds).
  void CopyText(u32 destination);
  // Slot +4: frees the buffer, and the object itself when bit 0 is set.
  static u32 DeletingDestructor(AttachmentRecord* self, u32 flags);
};
static_assert(sizeof(AttachmentRecord) == 16);
static_assert(offsetof(AttachmentRecord, buffer) == 12);
static_assert(std::is_trivially_copyable_v<AttachmentRecord>);

// guest 0x8212BEB8: makes the 16 bytes at `object` a text buffer with room
// for `capacity` bytes (empty text); answers the object.
u32 AllocateAttachmentRecord(u32 object, u32 capacity);

// The class table of the text objects.
u32 AttachmentRecordClassTable();
