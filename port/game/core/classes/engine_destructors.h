#pragma once

// Deleting destructors of engine classes, by the release steps they take
// before the convention of engine_class_ops.h frees the object: the class's
// own table first (so virtual calls during teardown reach the class), the
// release steps, the base tables of embedded parts, then FreeMemory when bit
// 0 of the flags is set. The generic forms are bound by the owning classes
// with their tables, offsets and teardown routines; the classes whose
// records are known here are bound below.

#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/generated/default/orvendrake_pch.h"

// A class whose teardown is one routine of its owner, run after its own
// table is stored (the resource manager, the root game object and its two
// further kinds, the model object, the property node kinds, the node set).
template <u32 OwnTable, void (*Teardown)(u32 object)>
u32 TeardownDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, OwnTable);
  Teardown(object);
  return FinishDeletingDestructor(object, flags);
}

// Two teardown routines in order, the second on a member at MemberOffset
// (the game-state object: its shutdown, then its state component).
template <u32 OwnTable, void (*Teardown)(u32 object), u32 MemberOffset, void (*MemberTeardown)(u32 member)>
u32 TeardownAndMemberDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, OwnTable);
  Teardown(object);
  MemberTeardown(object + MemberOffset);
  return FinishDeletingDestructor(object, flags);
}

// A member's teardown, then the base table (the kinds holding a state
// component, the kinds with object lists and the list holder of the
// property builder and render passes). BaseTable 0 leaves the table as is.
template <u32 OwnTable, u32 MemberOffset, void (*MemberTeardown)(u32 member), u32 BaseTable>
u32 MemberTeardownDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, OwnTable);
  MemberTeardown(object + MemberOffset);
  if constexpr (BaseTable != 0) {
    StoreClassTable(object, BaseTable);
  }
  return FinishDeletingDestructor(object, flags);
}

// The graphics resource holders: {table, resource}. A held resource is
// released and the pointer cleared.
void ReleaseHeldGpuResource(u32 holder);
template <u32 OwnTable, u32 BaseTable>
u32 GpuResourceHolderDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, OwnTable);
  ReleaseHeldGpuResource(object);
  StoreClassTable(object, BaseTable);
  return FinishDeletingDestructor(object, flags);
}

// The online task kind: a request still pending (bit 0x80 of its flag
// byte) is cancelled through the platform before the object goes.
template <u32 OwnTable, u32 FlagOffset, u32 RequestOffset, u32 (*Cancel)(u32 request)>
u32 OnlineTaskDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, OwnTable);
  if ((Load<u8>(object + FlagOffset) & 0x80) != 0) {
    Cancel(object + RequestOffset);
  }
  return FinishDeletingDestructor(object, flags);
}

// The bit writer's destructor only stores the bit-writer table; it never
// frees, whatever the flags.
template <u32 BitWriterTable>
u32 BitWriterDestructor(u32 writer, u32 /*flags*/) {
  StoreClassTable(writer, BitWriterTable);
  return writer;
}

// The session member: its peers' channels are reset on close, then its
// embedded bit writer gets the bit-writer table.
template <u32 OwnTable, void (*ResetChannels)(u32 member), u32 WriterOffset, u32 BitWriterTable>
u32 SessionMemberDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, OwnTable);
  ResetChannels(object);
  StoreClassTable(object + WriterOffset, BitWriterTable);
  return FinishDeletingDestructor(object, flags);
}

// The registered session object: frees its array buffer, leaves the registry array by its key, resets its embedded bit
// writer.
template <u32 OwnTable, u32 BufferOffset, u32 KeyOffset, u32 (*RemoveByKey)(u32 key), u32 WriterOffset,
          u32 BitWriterTable>
u32 RegisteredSessionDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, OwnTable);
  if (const u32 buffer = Load<u32>(object + BufferOffset); buffer != 0) {
    FreeMemoryArray(buffer);
  }
  Store<u32>(object + BufferOffset, 0);
  RemoveByKey(Load<u32>(object + KeyOffset));
  StoreClassTable(object + WriterOffset, BitWriterTable);
  return FinishDeletingDestructor(object, flags);
}

// The global-value property node: drops its named global value, then its
// three script values, last first, then the base table.
template <u32 OwnTable, u32 NameOffset, u32 ValuesOffset, void (*ReleaseByName)(u32 name),
          void (*ReleaseValue)(u32 value), u32 BaseTable>
u32 GlobalValuePropertyNodeDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, OwnTable);
  ReleaseByName(Load<u32>(object + NameOffset));
  for (u32 i = 3; i-- > 0;) {
    ReleaseValue(object + ValuesOffset + i * 8);
  }
  StoreClassTable(object, BaseTable);
  return FinishDeletingDestructor(object, flags);
}

// Classes bound here.

// The game object: clears the global game-object pointer.
u32 GameAppDeletingDestructor(u32 object, u32 flags);
