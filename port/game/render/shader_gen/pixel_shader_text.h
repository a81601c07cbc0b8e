#pragma once

// What the pixel generator's emitters and the pixel feature selection
// share: the assertion reports, the text areas of the generator's frames,
// the bounded names of the name table, and the parameter arrays of a
// description read within the block that holds them.

#include "port/game/render/shader_gen/shader_text.h"
#include "port/generated/default/guest_assert.h"
#include "port/generated/default/orvendrake_pch.h"

namespace PixelShaderGenerator {

// An assertion report of the image: expression, file, line.
struct PixelReport {
  u32 expression;
  u32 file;
  u32 line;
  void operator()() const { _wassert(expression, file, line); }
};
inline constexpr PixelReport kBodyReport{0x820B2698, 0x820B2474, 2460};
inline constexpr PixelReport kBody89Report{0x820B0C64, 0x820B09E4, 2211};

// A text area of a frame and the cursor word that fills it, for as long
// as it lives.
class PixelBlock {
 public:
  PixelBlock(u32 cursor_word, u32 start, u32 size) : area_(cursor_word, start + size) {
    Store<u32>(cursor_word, start);
  }

 private:
  ShaderTextArea area_;
};

// Entry `index` of the name table as a text of at most 32 characters
// with its zero, in a frame of its own: a name that fills its entry does
// not run on into the next.
class PixelName {
 public:
  explicit PixelName(u32 index);
  u32 address() const { return frame_.address(); }

 private:
  GuestStackFrame frame_;
};

// Parameter array (operation set) n of a description: its words as far
// as the allocation that holds them goes. An array outside any
// allocation, or a set number past the six, has no words; both are
// logged once.
struct ParameterArray {
  u32 address = 0;
  u32 count = 0;
};
ParameterArray ReadParameterArray(u32 description, u32 n);

// Float x of the parameter block's float table (the address at its word
// +8), within the allocation that holds the table; 0 outside it or
// without a block, logged once.
double ParameterFloat(u32 description, u32 x);

// Word `offset` of the description's parameter block, 0 without one.
u32 ParameterBlockWord(u32 description, u32 offset);
u8 ParameterBlockByte(u32 description, u32 offset);

}  // namespace PixelShaderGenerator
