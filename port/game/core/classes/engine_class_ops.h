#pragma once

// Small operations that engine classes reach through their dispatch tables:
// the deleting-destructor convention and the destructors built on it,
// one-field accessors, a class identifier query, a keyed record table, a
// zero-filled word array, the named objects' debug descriptions, the
// property builder's work record and the text buffer of widget attachments.
//
// Which class owns which accessor, and where its tables sit in the game
// image, is the owning subsystem's business: the generic forms below are
// bound by the owners with their offsets and table addresses.

#include <bit>
#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

// Stands where the game's debug print was: takes anything, prints nothing.
template <typename... Args>
inline void NoOperation(Args&&...) {}

// ---------------------------------------------------------------------------
// Deleting destructors: (object, flags) -> object. After the class's
// destruction steps, bit 0 of the flags frees the object with FreeMemory.

u32 FinishDeletingDestructor(u32 object, u32 flags);

inline void StoreClassTable(u32 object, u32 table) { Store<u32>(object, table); }

// A class whose destructor is one routine of its own.
template <void (*Destruct)(u32 object)>
u32 DeletingDestructor(u32 object, u32 flags) {
  Destruct(object);
  return FinishDeletingDestructor(object, flags);
}

// A class whose destructor only restores its base class's table.
template <u32 BaseTable>
u32 BaseTableDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, BaseTable);
  return FinishDeletingDestructor(object, flags);
}

// A secondary-base entry: the object pointer moves back to the start of the
// complete object, `Offset` bytes before, and the complete class's deleting
// destructor continues.
template <u32 Offset, u32 (*Complete)(u32 object, u32 flags)>
u32 SecondaryBaseDeletingDestructor(u32 secondary, u32 flags) {
  return Complete(secondary - Offset, flags);
}

// The two forms below belong to classes no text names (object-system class
// V, game-object class X): built and tested, bound to no class table until
// their owners are known. The type-node classes' own destructor, the base
// body and the convention's free, is TypeNodeDestructors::PlainDerived.

// Object-system class V: its own table, a pointer field set to 0 when it is
// not 0 already, then the base table.
template <u32 OwnTable, u32 PointerOffset, u32 BaseTable>
u32 PointerHolderDeletingDestructor(u32 object, u32 flags) {
  StoreClassTable(object, OwnTable);
  if (Load<u32>(object + PointerOffset) != 0) {
    Store<u32>(object + PointerOffset, 0);
  }
  StoreClassTable(object, BaseTable);
  return FinishDeletingDestructor(object, flags);
}

// Game-object class X: clears a word field, restores the base table and
// clears a u16 field.
template <u32 WordOffset, u32 BaseTable, u32 HalfOffset>
u32 WordAndHalfDeletingDestructor(u32 object, u32 flags) {
  Store<u32>(object + WordOffset, 0);
  StoreClassTable(object, BaseTable);
  Store<u16>(object + HalfOffset, 0);
  return FinishDeletingDestructor(object, flags);
}

// ---------------------------------------------------------------------------
// Accessors, bound by the owners to their fields.

template <u32 Offset>
u32 GetByteField(u32 object) {
  return Load<u8>(object + Offset);
}

template <u32 Offset>
void SetByteField(u32 object, u8 value) {
  Store<u8>(object + Offset, value);
}

template <u32 Offset>
u32 GetWordField(u32 object) {
  return Load<u32>(object + Offset);
}

template <u32 Offset>
void ClearHalfField(u32 object) {
  Store<u16>(object + Offset, 0);
}

// Writes a word field of the object that a pointer field of this one names.
template <u32 PointerOffset, u32 TargetOffset>
void SetMemberWord(u32 object, u32 value) {
  Store<u32>(Load<u32>(object + PointerOffset) + TargetOffset, value);
}

template <u32 Offset>
u32 SetWordFieldAndAnswer(u32 object, u32 value) {
  Store<u32>(object + Offset, value);
  return value;
}

// Copies the byte at Offset into the byte just before it.
template <u32 Offset>
void CopyByteBackward(u32 object) {
  Store<u8>(object + Offset - 1, Load<u8>(object + Offset));
}

template <u32 Offset>
void ClearDoubleWordField(u32 object) {
  Store<u64>(object + Offset, 0);
}

// Reads a word field of the object that a pointer field of this one names.
template <u32 PointerOffset, u32 TargetOffset>
u32 GetMemberWord(u32 object) {
  return Load<u32>(Load<u32>(object + PointerOffset) + TargetOffset);
}

// A float two records deep: the record named by the first pointer names the
// record that holds the float.
template <u32 FirstPointer, u32 SecondPointer, u32 FloatOffset>
f32 GetNestedFloat(u32 object) {
  const u32 first = Load<u32>(object + FirstPointer);
  return Load<f32>(Load<u32>(first + SecondPointer) + FloatOffset);
}

template <u32 Offset>
f32 SetFloatFieldAndAnswer(u32 object, f32 value) {
  Store<f32>(object + Offset, value);
  return value;
}

template <u32 Bits>
f32 AnswerFloatConstant(u32 /*object*/) {
  return std::bit_cast<f32>(Bits);
}

inline u32 AnswerAllBits(u32 /*object*/) { return 0xFFFFFFFF; }
inline void DoNothing(u32 /*object*/) {}

// Forwards the call to entry `index` of the object's member table (a word
// array at TableOffset) through the member's operation at Slot, with the
// remaining arguments unchanged.
template <u32 TableOffset, u32 Slot>
u32 ForwardToMember(u32 object, u32 index, u32 a, u32 b, u32 c, u32 d) {
  const u32 member = Load<u32>(Load<u32>(object + TableOffset) + index * 4);
  return GuestVirtualCall<u32>(member, Slot, a, b, c, d);
}

// The class identifier the hashed-message and save-content code compare an
// object's answer with.
inline constexpr u32 kRecognisedClassIdentifier = 0x5421CAC8;
inline u32 AnswerClassIdentifier(u32 /*object*/) { return kRecognisedClassIdentifier; }

// 1 when the object's state byte (its ninth byte) is 2.
u32 IsByte8EqualTo2(u32 object);

// ---------------------------------------------------------------------------
// Containers

// {u32 count, seventeen words of the owner, count entries of three words
// whose first is the key}.
struct KeyedRecordTable {
  static constexpr u32 kEntriesOffset = 72;
  static constexpr u32 kEntrySize = 12;

  // The first entry with the key, 0 when none.
  static u32 Find(u32 table, u32 key);
};

// Allocates count zeroed words from allocator A into the owner's sixth
// word (0 stored when the allocator has none).
void AllocateZeroedWordArray(u32 owner, u32 count);

// ---------------------------------------------------------------------------
// Debug descriptions of the named-object family (the sound framework's
// Describe slot: the common object level's and the owned objects'). Every
// line goes to the empty debug print, so what remains is the number of
// lines: 4 without a sub-record, 5 with one; the derived class adds one.

template <u32 SubRecordOffset>
u8 NamedObjectDebugDescribe(u32 object, u32 /*unused*/, u16 /*first_line*/) {
  return Load<u32>(object + SubRecordOffset) == 0 ? 4 : 5;
}

template <u32 SubRecordOffset>
u8 DerivedNamedObjectDebugDescribe(u32 object, u32 passed_on, u16 first_line) {
  return static_cast<u8>(NamedObjectDebugDescribe<SubRecordOffset>(object, passed_on, first_line) + 1);
}

// ---------------------------------------------------------------------------
// The property builder's lazily created work record.

struct PropertyBuilderWork {
  be<u32> head[3];     // +0
  u8 scratch[256];     // +12
  be<u32> one[2];      // +268
  be<u32> wordsA[6];   // +276
  u8 flag;             // +300
  u8 pad[3];           // +301
  be<u32> wordsB[6];   // +304
  be<f32> factor;      // +328
  be<u32> wordC;       // +332
  be<u32> wordsD[18];  // +336
  u8 scratchB[12];     // +408
  be<u32> wordE;       // +420
  be<u32> capacity;    // +424: 64
  be<s32> selection;   // +428: -1
  be<u32> wordsF[3];   // +432
  u8 scratchC[132];    // +444
  u8 table[184];       // +576
  be<u32> tail;        // +760

  static u32 Construct(u32 record);
};
static_assert(sizeof(PropertyBuilderWork) == 764);
static_assert(offsetof(PropertyBuilderWork, factor) == 328 && offsetof(PropertyBuilderWork, table) == 576);
static_assert(std::is_trivially_copyable_v<PropertyBuilderWork>);

// The float the constructor stores; a constant of the game image whose
// address is not known, so the value is the port's.
inline constexpr f32 kPropertyBuilderWorkFactor = 1.0f;

// ---------------------------------------------------------------------------
// The text buffer that text widgets keep their owned text in.

struct TextBuffer {
  be<u32> table;     // +0
  be<u32> length;    // +4
  be<u32> capacity;  // +8
  be<u32> buffer;    // +12: capacity bytes from allocator A
};
static_assert(sizeof(TextBuffer) == 16);

// Makes `object` an empty text buffer with room for `capacity` bytes and
// answers it; its first operation writes its text into a buffer of a given
// size (it is the text widget's text source), its second (flags 1) destroys
// and frees it.
u32 AllocateAttachmentRecord(u32 object, u32 capacity);
u32 TextBufferClassTable();
