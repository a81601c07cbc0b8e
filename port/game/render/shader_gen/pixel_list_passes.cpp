#include "port/game/render/shader_gen/pixel_list_passes.h"

#include <algorithm>

#include "port/game/render/shader_gen/shader_text.h"

namespace PixelShaderGenerator {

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
      ShaderTextAppend(cursor, f.stage, {id - 2 < static_cast<u32>(limit3) ? 4u : 2u, c, c});
      break;
    case 14:
      ShaderTextAppend(cursor, f.entry14);
      taken = 0;
      break;
    case 15:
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
      ShaderTextAppend(cursor, format, {c});
      break;
  }
}

void EmitList5(const List5Formats& f, u32 id, u32 second_counter, u32 first_counter, u32 cursor) {
  const u32 c1 = Load<u32>(first_counter);
  if (id <= 9) {
    ShaderTextAppend(cursor, f.stage, {id, id});
    Store<u32>(first_counter, std::max(c1, id + 1));
  } else if (id >= 11 && id <= 20) {
    ShaderTextAppend(cursor, f.secondStage, {id - 11, id - 11});
    Store<u32>(first_counter, std::max(c1, id - 10));
  } else if (id >= 22 && id <= 31) {
    ShaderTextAppend(cursor, f.counted, {id - 22, c1});
    Store<u32>(first_counter, c1 + 1);
    Store<u32>(second_counter, Load<u32>(second_counter) + 1);
  } else {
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

void RunListPasses(const ListPassFrame& frame, const ListEmitters& emit, const PixelLists& lists, u32 description) {
  {
    const PixelBlock area(frame.cursor, frame.block3, frame.block3Size);
    Store<u32>(frame.counter, 0);
    for (u32 n = 0; n < lists.count3; ++n) {
      emit.list3(Load<u32>(lists.list3 + 4 * n), lists.limit3, frame.counter, frame.cursor);
    }
  }
  {
    const PixelBlock area(frame.cursor, frame.block5, frame.block5Size);
    Store<u32>(frame.counter, 1);
    for (u32 n = 0; n < lists.count4; ++n) emit.list4(Load<u32>(lists.list4 + 4 * n), frame.counter, frame.cursor);
  }
  {
    const PixelBlock area(frame.cursor, frame.block2, frame.blockSize);
    Store<u32>(frame.counter, 0);
    Store<u32>(frame.second, 0);
    for (u32 n = 0; n < lists.count5; ++n) {
      emit.list5(Load<u32>(lists.list5 + 4 * n), frame.second, frame.counter, frame.cursor);
    }
  }
  if (lists.count6 == 0) return;
  const PixelBlock area4(frame.cursor, frame.block4, frame.blockSize);
  const PixelBlock area6(frame.bodyCursor, frame.block6, frame.blockSize);
  Store<u32>(frame.bodyIndex, 0);
  while (Load<u32>(frame.bodyIndex) < lists.count6) {
    if (emit.bodyWidth(lists.list6, Load<u32>(frame.bodyIndex), lists.count6) < 0) {
      if (emit.bodyReport != nullptr) (*emit.bodyReport)();
      break;
    }
    emit.body(lists.list6, frame.bodyIndex, description, frame.cursor, frame.bodyCursor);
    Store<u32>(frame.bodyIndex, Load<u32>(frame.bodyIndex) + 1);
  }
}

}  // namespace PixelShaderGenerator
