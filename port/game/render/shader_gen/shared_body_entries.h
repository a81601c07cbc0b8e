#pragma once

// Body entry 69 as the dual-mode and packed-constant pixel generators both
// write it: the same choices over the description's word at +64 and byte
// at +65, each generator with its own snippets and component texts.

#include <initializer_list>
#include <span>

#include "port/generated/default/orvendrake_pch.h"

struct BodyEntry69Formats {
  u32 componentTexts;  // T3
  // Bit 29 set: the short form.
  u32 shortRegister;
  u32 shortFloat;
  u32 shortByteRegister;
  u32 shortByteFloat;
  u32 shortEndBit30;
  u32 shortEnd;
  u32 shortClose;
  // The long form.
  u32 longOpen;
  u32 longRegister;
  u32 longFloats;
  u32 longByteRegister;
  u32 longByteFloat;
  u32 longEndBit30;
  u32 longEnd;
  u32 tailBit31Staged;
  u32 tailBit31;
  u32 tailStaged;
  u32 tail;
};

void EmitBodyEntry69(const BodyEntry69Formats& f, u32 description, u32 cursor);

// A list-6 entry whose snippets are fixed: no parameter words, no
// condition. Each generator has its table of them.
struct FixedBodyEntry {
  u32 id;
  std::initializer_list<u32> formats;
};
// The table's entry for `id`, or null.
const FixedBodyEntry* FindFixedBodyEntry(std::span<const FixedBodyEntry> table, u32 id);

// The parameter words of the list-6 ids every pixel generator steps over
// alike (37 to 45, 50, 65 to 67, 71, 72, 78, 103, 109); 0 for any other.
u32 SharedBodyWidth(u32 id);

// The list-6 entries the dual-mode and packed-constant generators write
// alike (their fixed entries, 37 to 50, 65 to 67, 69, 72, 77, 78, 93, 103
// and 109), each with its own snippets, and the generator's own entries.
struct SharedBodyFormats {
  std::span<const FixedBodyEntry> fixed;
  u32 (*fixedWidth)(u32 id);  // the parameter words of an entry the index steps over
  u32 entry37;
  u32 entry40;
  u32 entry40Set;    // its last argument when word 3 is set
  u32 entry40Clear;  // and when it is clear
  u32 entry40Tail;   // when word 4 is set
  u32 entry42;
  u32 entry43;
  u32 entry45;
  u32 valueSeparator;  // entry 46's value list
  u32 value;
  u32 entry46;
  u32 entry47;  // to block 4
  u32 entry50;
  u32 entry65;
  u32 entry65Tail;   // when word 3 is set
  u32 entry65Close;  // 0: none
  u32 entry66;
  u32 entry66Tail;
  u32 entry66Close;
  u32 entry67;
  u32 entry67Tail;
  u32 entry67Close;
  u32 entry72Set;
  u32 entry72Clear;
  u32 entry77Register;  // the block's word +60 of kind 0xB000: a register
  u32 entry77Float;
  u32 entry78;
  u32 entry93;
  u32 entry103;
  u32 entry109;
  u32 componentTexts;       // T3
  u32 stageWords;           // T4
  u32 (*setWord)(u32 set);  // entry 46's word of operation set `set`
  void (*operationList)(u32 description, u32 set, u32 block4_cursor);
  const BodyEntry69Formats* entry69;
  // Any other id: the generator's own entry at word `at` of list 6 (or
  // nothing for an id it ignores), to block 6's cursor.
  void (*own)(u32 id, u32 list6, u32 at, u32 block6_cursor);
};

// The list-6 entry at the index word as the dual-mode and packed-constant
// generators write it: nothing for an id outside 31 to 120; otherwise the
// entry, with the index left on its last word.
void EmitTwoKindBodyEntry(const SharedBodyFormats& f, u32 list6, u32 index, u32 description, u32 block4_cursor,
                          u32 block6_cursor);

// The words the list-6 entry at `index` takes after its id (entry 46 its
// set, its value count and the values; the others `fixed_width` of its id),
// or -1 when they pass `count`.
s64 BodyEntryWidthOf(u32 (*fixed_width)(u32 id), u32 list6, u32 index, u32 count);
