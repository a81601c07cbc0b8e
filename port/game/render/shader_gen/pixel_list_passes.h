#pragma once

// What the three pixel generators (the pixel, dual-mode and packed-constant
// ones) share: their six blocks, the passes of lists 3 to 6 into them, in
// one order and with one use of the counters, and the list-4 and list-5
// entries, each generator with its own snippets and its own frame words;
// and what the dual-mode and packed-constant generators share besides:
// their list-1 register counts and groups, their list-3 entries and the
// whole of their Generate.

#include <array>
#include <span>

#include "port/game/render/shader_gen/pixel_shader_text.h"
#include "port/generated/default/orvendrake_pch.h"

namespace PixelShaderGenerator {

// The register count of a list-1 id as the dual-mode and packed-constant
// generators count it: one table but for one id of each generator's own
// (`own_id` takes `own_count`); -1 for an id that takes none.
s32 TwoKindFeatureRegisterCount(u32 id, u32 own_id, s32 own_count);

// A group of list-1 ids that the dual-mode and packed-constant generators
// write alike: one snippet with, for the id's place k in the group
// (from 1), the pairs (k, base + j·k) for j = 0 up to `ranges` - 1; ranges
// is 1 to 4.
struct FeatureRangeGroup {
  u32 first;
  u32 last;
  u32 format;
  u32 ranges;
  u32 base;
};
// The id's group written with its registers counted on from
// `first_register`; false when the id is in none of the groups.
bool EmitFeatureRangeGroup(std::span<const FeatureRangeGroup> groups, u32 id, u32 first_register, u32 cursor);

// The list-3 snippets of the dual-mode and packed-constant generators,
// which write the same ids alike: ids 0 to 2, 16 and 19 to 28 take a
// register, 18 three, 14, 15 and 17 none; ids 3, 5, 7, 9 and 11 name the
// counter's register twice after a width (4 for ids below limit3 + 2,
// else 2) and take one.
struct TwoKindList3Formats {
  u32 entry0;
  u32 entry1;
  u32 entry2;
  bool entry2TakesPair;  // entry 2 names two registers and takes both
  u32 stage;             // ids 3, 5, 7, 9 and 11
  u32 entry14;
  u32 entry15;
  u32 entry15Mode;  // a guest word: entry 15 writes only while it holds 3 or more; 0: always
  u32 entry16;
  u32 entry17;
  u32 entry18;
  u32 sampler;  // ids 19 to 28: (id - 19, the register)
};
void EmitTwoKindList3(const TwoKindList3Formats& f, u32 id, s32 limit3, u32 counter, u32 cursor);

// A generator's list-4 snippets for ids 1000000 to 1000004; 0: the id
// writes nothing. 1000000 and 1000001 take the counter's register (the
// counter moves on), 1000002 names none, 1000003 and 1000004 name the
// counter's register without taking it.
struct List4Formats {
  u32 formats[5];
};
void EmitList4(const List4Formats& f, u32 id, u32 counter, u32 cursor);

// A list-5 id of a generator's own: its snippet, with one argument or none.
struct List5Extra {
  u32 id;
  u32 format;
  bool hasArgument;
  u32 argument;
};

// A generator's list-5 snippets: the three counted ranges every generator
// writes alike, then its own ids.
struct List5Formats {
  u32 stage;        // ids 0-9: (id, id); the first counter at least id + 1
  u32 secondStage;  // ids 11-20: (id - 11, id - 11); the first counter at least id - 10
  u32 counted;      // ids 22-31: (id - 22, first counter); both counters move on
  std::span<const List5Extra> extras;
  const PixelReport* report;  // for any other id; null: it writes nothing
};
void EmitList5(const List5Formats& f, u32 id, u32 second_counter, u32 first_counter, u32 cursor);

// A generator's six text blocks, numbered 1 to 6, in a frame of their
// own: the large ones first, in the order 1, 2, 3, 4, 6, then the small
// ones, 3 before 5. Block 5 is always small, block 3 where the generator
// has it so. Every block starts empty.
class PixelBlocks {
 public:
  PixelBlocks(u32 large_size, u32 small_size, bool small_block3);
  u32 operator[](u32 n) const { return at_[n]; }
  u32 size(u32 n) const { return Small(n) ? smallSize_ : largeSize_; }

 private:
  bool Small(u32 n) const { return n == 5 || (n == 3 && smallBlock3_); }

  u32 largeSize_;
  u32 smallSize_;
  bool smallBlock3_;
  GuestStackFrame frame_;
  std::array<u32, 7> at_{};
};

// The words of a generator's frame that the passes count and write through.
struct ListPassWords {
  u32 counter;     // lists 3 and 4: the register counter; list 5: the first counter
  u32 second;      // list 5's second counter
  u32 cursor;      // the cursor of blocks 2 to 5
  u32 bodyIndex;   // the body pass's index word
  u32 bodyCursor;  // block 6's cursor
};

// A generator's emitters for the passes.
struct ListEmitters {
  void (*list3)(u32 id, s32 limit3, u32 counter, u32 cursor);
  void (*list4)(u32 id, u32 counter, u32 cursor);
  void (*list5)(u32 id, u32 second_counter, u32 first_counter, u32 cursor);
  s64 (*bodyWidth)(u32 list6, u32 index, u32 count);
  void (*body)(u32 list6, u32 index, u32 description, u32 block4_cursor, u32 block6_cursor);
  const PixelReport* bodyReport;  // when an entry's words pass the list's count; null: none
};

// Lists 3 to 6 as Generate hands them on.
struct PixelLists {
  u32 count3;
  u32 list3;
  s32 limit3;
  u32 count4;
  u32 list4;
  u32 count5;
  u32 list5;
  u32 count6;
  u32 list6;
};

// List 3 into block 3 (the counter from 0), list 4 into block 5 (from 1),
// list 5 into block 2 (both counters from 0) and, when list 6 has entries,
// list 6 into blocks 4 and 6. An entry whose words pass list 6's count
// ends it: they are not the list's.
void RunListPasses(const ListPassWords& words, const PixelBlocks& blocks, const ListEmitters& emit,
                   const PixelLists& lists, u32 description);

// Generate as the dual-mode and packed-constant generators have it: a
// frame of four words (the register counter, list 5's second counter,
// which the body pass takes as its index, the cursor of blocks 1 to 5 and
// block 6's cursor) and the six blocks; the generator's opening of the text
// (or none), list 1 into block 1, the passes of lists 3 to 6, then the
// generator's assembly of the blocks into the text, whose answer it gives.
struct TwoKindGenerator {
  u32 blockSize;
  u32 smallBlockSize;
  bool smallBlock3;
  ListEmitters emitters;
  void (*opening)(u32 description, u32 text);
  void (*list1)(u32 self, u32 count1, u32 list1, u32 cursor);
  s32 (*assemble)(u32 text, const PixelBlocks& blocks);
};
s32 GenerateTwoKind(const TwoKindGenerator& g, u32 self, u32 count1, u32 list1, const PixelLists& lists,
                    u32 description, u32 text);

}  // namespace PixelShaderGenerator
