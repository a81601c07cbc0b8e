/*
 * Turns the feature lists of a pixel shader into pieces of shader text, using format tables
 * supplied by each generator. GenerateTwoKind lays out the working words and six text blocks,
 * writes list 1, has RunListPasses write lists 3 to 6 and then lets the generator assemble the
 * blocks. The emitters share state only through guest words: a cursor that says where text goes
 * and counters that number the registers. The order matters, because the passes reuse these words
 * one after the other.
 */
#include "port/game/render/shader_gen/pixel_list_passes.h"

#include <algorithm>

#include "port/game/render/shader_gen/shader_text.h"

namespace PixelShaderGenerator {

// The generator's own id is tested first, so it can override a common one. In the group ranges the
// place in the range is multiplied by the registers per member: id 31 is third from 29 and takes 2
// * 3 = 6. Ids in the gaps, such as 28 or 37, give -1 unless they are the own id.
s32 TwoKindFeatureRegisterCount(u32 id, u32 own_id, s32 own_count) {
  if (id == own_id) return own_count;
  switch (id) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
      return 1;
    case 2:
    case 12:
    case 13:
      return 2;
    case 14:
      return 4;
    case 15:
      return 12;
    default:
      break;
  }
  if (id >= 20 && id <= 27) return 1;
  if (id >= 29 && id <= 36) return static_cast<s32>(2 * (id - 28));
  if (id >= 38 && id <= 45) return static_cast<s32>(3 * (id - 37));
  if (id >= 47 && id <= 54) return static_cast<s32>(4 * (id - 46));
  if (id >= 56 && id <= 63) return static_cast<s32>(3 * (id - 55));
  if (id >= 74 && id <= 81) return static_cast<s32>(3 * (id - 73));
  if (id >= 83 && id <= 102) return static_cast<s32>(id - 82);
  return -1;
}

// The first group containing the id wins, and false means that nothing was written. With first =
// 29, id 31 gives k = 3; two ranges then start at base + first_register and three registers
// further on. A group must have one to four ranges, as v holds four pairs.
bool EmitFeatureRangeGroup(std::span<const FeatureRangeGroup> groups, u32 id, u32 first_register, u32 cursor) {
  for (const FeatureRangeGroup& g : groups) {
    if (id < g.first || id > g.last) continue;
    const u32 k = id - g.first + 1;
    crt::FormatArg v[8];
    for (u32 j = 0; j < g.ranges; ++j) {
      v[2 * j] = k;
      v[2 * j + 1] = g.base + first_register + j * k;
    }
    switch (g.ranges) {
      case 1:
        ShaderTextAppend(cursor, g.format, {v[0], v[1]});
        break;
      case 2:
        ShaderTextAppend(cursor, g.format, {v[0], v[1], v[2], v[3]});
        break;
      case 3:
        ShaderTextAppend(cursor, g.format, {v[0], v[1], v[2], v[3], v[4], v[5]});
        break;
      default:
        ShaderTextAppend(cursor, g.format, {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
        break;
    }
    return true;
  }
  return false;
}

// Writes one declaration and moves the counter by the registers it took, so the next entry starts
// after them. Unknown ids return before the store and use up no number.
void EmitTwoKindList3(const TwoKindList3Formats& f, u32 id, s32 limit3, u32 counter, u32 cursor) {
  const u32 c = Load<u32>(counter);
  u32 taken = 1;
  switch (id) {
    case 0:
      ShaderTextAppend(cursor, f.entry0, {c});
      break;
    case 1:
      ShaderTextAppend(cursor, f.entry1, {c});
      break;
    case 2:
      if (f.entry2TakesPair) {
        ShaderTextAppend(cursor, f.entry2, {c, c + 1});
        taken = 2;
      } else {
        ShaderTextAppend(cursor, f.entry2, {c});
      }
      break;
    case 3:
    case 5:
    case 7:
    case 9:
    case 11:
      // With a limit of 3, id 3 gives 1 < 3 and so 4, while id 5 gives 3 and so 2. The comparison
      // is unsigned, so a negative limit counts as huge and selects 4.
      ShaderTextAppend(cursor, f.stage, {id - 2 < static_cast<u32>(limit3) ? 4u : 2u, c, c});
      break;
    case 14:
      ShaderTextAppend(cursor, f.entry14);
      taken = 0;
      break;
    case 15:
      // entry15Mode is the address of a mode word. A zero address means there is no such
      // condition, and the entry is always written.
      if (f.entry15Mode == 0 || Load<u32>(f.entry15Mode) >= 3) ShaderTextAppend(cursor, f.entry15);
      taken = 0;
      break;
    case 16:
      ShaderTextAppend(cursor, f.entry16, {c});
      break;
    case 17:
      ShaderTextAppend(cursor, f.entry17);
      taken = 0;
      break;
    case 18:
      ShaderTextAppend(cursor, f.entry18, {c, c + 1, c + 2});
      taken = 3;
      break;
    default:
      if (id < 19 || id > 28) return;
      ShaderTextAppend(cursor, f.sampler, {id - 19, c});
      break;
  }
  Store<u32>(counter, c + taken);
}

void EmitList4(const List4Formats& f, u32 id, u32 counter, u32 cursor) {
  constexpr u32 kFirst = 1000000;
  // The lower bound is tested first, since the subtraction would wrap for smaller ids. A zero
  // format marks an id this generator does not write.
  if (id < kFirst || id - kFirst >= std::size(f.formats) || f.formats[id - kFirst] == 0) return;
  const u32 format = f.formats[id - kFirst];
  const u32 c = Load<u32>(counter);
  switch (id - kFirst) {
    case 0:
    case 1:
      ShaderTextAppend(cursor, format, {c});
      Store<u32>(counter, c + 1);
      break;
    case 2:
      ShaderTextAppend(cursor, format);
      break;
    default:
      // Uses the current number without advancing, so the next entry gets the same one.
      ShaderTextAppend(cursor, format, {c});
      break;
  }
}

void EmitList5(const List5Formats& f, u32 id, u32 second_counter, u32 first_counter, u32 cursor) {
  const u32 c1 = Load<u32>(first_counter);
  if (id <= 9) {
    ShaderTextAppend(cursor, f.stage, {id, id});
    // The maximum keeps the counter past the highest stage whatever the order: ids 7 and then 2
    // leave it at 8.
    Store<u32>(first_counter, std::max(c1, id + 1));
  } else if (id >= 11 && id <= 20) {
    ShaderTextAppend(cursor, f.secondStage, {id - 11, id - 11});
    Store<u32>(first_counter, std::max(c1, id - 10));
  } else if (id >= 22 && id <= 31) {
    // Counted entries take the next free number instead of one fixed by their id. After stage 7
    // the first of them gets 8.
    ShaderTextAppend(cursor, f.counted, {id - 22, c1});
    Store<u32>(first_counter, c1 + 1);
    Store<u32>(second_counter, Load<u32>(second_counter) + 1);
  } else {
    // Reached by 10, 21 and ids from 32 up. An id that is not in the table writes nothing and is
    // reported if the generator has a report function.
    for (const List5Extra& e : f.extras) {
      if (e.id != id) continue;
      if (e.hasArgument) {
        ShaderTextAppend(cursor, e.format, {e.argument});
      } else {
        ShaderTextAppend(cursor, e.format);
      }
      return;
    }
    if (f.report != nullptr) (*f.report)();
  }
}

// One stack frame holds all six blocks, the large ones first and the small ones behind them. Block
// 5 is always small and block 3 only on request, which is why the frame is either four large and
// two small or five large and one small.
PixelBlocks::PixelBlocks(u32 large_size, u32 small_size, bool small_block3)
    : largeSize_(large_size),
      smallSize_(small_size),
      smallBlock3_(small_block3),
      frame_(small_block3 ? 4 * large_size + 2 * small_size : 5 * large_size + small_size) {
  u32 at = frame_.address();
  const auto place = [&](u32 n) {
    at_[n] = at;
    at += size(n);
  };
  for (u32 n : {1u, 2u, 3u, 4u, 6u}) {
    if (!Small(n)) place(n);
  }
  if (smallBlock3_) place(3);
  place(5);
  // Empty strings from the start, so a block whose pass is skipped still reads as empty text.
  for (u32 n = 1; n <= 6; ++n) Store<u8>(at_[n], 0);
}

// List 3 goes to block 3, list 4 to block 5, list 5 to block 2, and list 6 to blocks 4 and 6
// together. Each pass resets its counters itself, and the inner scopes end one block's use of the
// cursor before the next begins.
void RunListPasses(const ListPassWords& words, const PixelBlocks& blocks, const ListEmitters& emit,
                   const PixelLists& lists, u32 description) {
  {
    const PixelBlock area(words.cursor, blocks[3], blocks.size(3));
    Store<u32>(words.counter, 0);
    for (u32 n = 0; n < lists.count3; ++n) {
      emit.list3(Load<u32>(lists.list3 + 4 * n), lists.limit3, words.counter, words.cursor);
    }
  }
  {
    const PixelBlock area(words.cursor, blocks[5], blocks.size(5));
    // List 4 numbers from 1, unlike the other passes.
    Store<u32>(words.counter, 1);
    for (u32 n = 0; n < lists.count4; ++n) emit.list4(Load<u32>(lists.list4 + 4 * n), words.counter, words.cursor);
  }
  {
    const PixelBlock area(words.cursor, blocks[2], blocks.size(2));
    Store<u32>(words.counter, 0);
    Store<u32>(words.second, 0);
    for (u32 n = 0; n < lists.count5; ++n) {
      emit.list5(Load<u32>(lists.list5 + 4 * n), words.second, words.counter, words.cursor);
    }
  }
  if (lists.count6 == 0) return;
  const PixelBlock area4(words.cursor, blocks[4], blocks.size(4));
  const PixelBlock area6(words.bodyCursor, blocks[6], blocks.size(6));
  Store<u32>(words.bodyIndex, 0);
  while (Load<u32>(words.bodyIndex) < lists.count6) {
    // An entry with no valid width ends the pass, because without it the start of the next entry
    // is unknown. Text written so far stays.
    if (emit.bodyWidth(lists.list6, Load<u32>(words.bodyIndex), lists.count6) < 0) {
      if (emit.bodyReport != nullptr) (*emit.bodyReport)();
      break;
    }
    // The emitter gets the index by address so that it can step over the entry's arguments; the
    // line below then moves on to the next id.
    emit.body(lists.list6, words.bodyIndex, description, words.cursor, words.bodyCursor);
    Store<u32>(words.bodyIndex, Load<u32>(words.bodyIndex) + 1);
  }
}

s32 GenerateTwoKind(const TwoKindGenerator& g, u32 self, u32 count1, u32 list1, const PixelLists& lists,
                    u32 description, u32 text) {
  GuestStackFrame frame(16);
  const u32 counter = frame.address();
  // Four words in 16 bytes. The second counter and the body index share one word, which works
  // because the list-5 pass is over before list 6 sets the index to 0.
  const ListPassWords words{.counter = counter,
                            .second = counter + 4,
                            .cursor = counter + 8,
                            .bodyIndex = counter + 4,
                            .bodyCursor = counter + 12};
  const PixelBlocks blocks(g.blockSize, g.smallBlockSize, g.smallBlock3);
  if (g.opening != nullptr) g.opening(description, text);
  {
    const PixelBlock area(words.cursor, blocks[1], blocks.size(1));
    g.list1(self, count1, list1, words.cursor);
  }
  RunListPasses(words, blocks, g.emitters, lists, description);
  // The blocks lie in this function's stack frame, so their text has to be put together before
  // returning.
  return g.assemble(text, blocks);
}

}  // namespace PixelShaderGenerator
