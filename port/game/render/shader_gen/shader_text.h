#pragma once

// The text of one shader build: the builder's text buffer record, the
// areas the appends keep to, the failure mark of the build, and the one
// append every snippet goes through.

#include <initializer_list>
#include <span>
#include <string_view>

#include "platform/crt/crt_format.h"
#include "port/generated/default/orvendrake_pch.h"

// The builder's record on its stack, handed to the generation path; its
// first word is the cursor word of the builder's area.
struct ShaderTextBuffer {
  be<u32> cursor;        // +0: the next free character; the text so far ends at it with a zero
  be<u32> bindingCount;  // +4: the id count: words of the kept feature list
  be<u32> bindingSlot;   // +8: the result slot: the entry's word the kept list goes in, or 0
};
static_assert(sizeof(ShaderTextBuffer) == 12);
static_assert(offsetof(ShaderTextBuffer, bindingCount) == 4 && offsetof(ShaderTextBuffer, bindingSlot) == 8);

inline constexpr u32 kShaderSourceBufferSize = 16384;

// The owner of a text area (the builder for its 16 KB, Generate for its
// blocks, GenerateIndexedSource for its parts) registers the area's end
// under the area's cursor word for as long as it fills it. An append
// through a cursor word without one is not limited, as the game's are not.
class ShaderTextArea {
 public:
  ShaderTextArea(u32 cursor_word, u32 end);
  ~ShaderTextArea();
  ShaderTextArea(const ShaderTextArea&) = delete;
  ShaderTextArea& operator=(const ShaderTextArea&) = delete;

 private:
  u32 cursor_word_;
  u32 end_;
};

// One build on this thread: its failure mark starts clear, and the mark
// of an enclosing build comes back at its end. A failed build compiles
// nothing.
class ShaderBuildScope {
 public:
  ShaderBuildScope();
  ~ShaderBuildScope();
  ShaderBuildScope(const ShaderBuildScope&) = delete;
  ShaderBuildScope& operator=(const ShaderBuildScope&) = delete;
  bool failed() const;

 private:
  bool previous_failed_;
};

// Marks the build on this thread failed: a text past its area, a list
// past its capacity, a format the formatter refused. Once marked, the
// build's appends write nothing more.
void MarkShaderBuildFailed();

// Appending one snippet: formats at the cursor the cursor word holds, with
// the run time's sprintf rules, and adds the count to the cursor word.
// Answers the count, or -1 when the text does not fit its area or the
// format is refused: nothing is written past the area, the text still ends
// with a zero at the cursor, and the build is marked failed.
s32 ShaderTextAppend(u32 cursor_word, u32 format, std::initializer_list<crt::FormatArg> values = {});
// Benches and tools: sees each snippet append on this thread (its
// format's address and values) before it is formatted; null for none.
using ShaderAppendObserver = void (*)(u32 format, std::span<const crt::FormatArg> values);
void SetShaderAppendObserver(ShaderAppendObserver observer);
// The same for a text of the port's own (no conversions).
bool ShaderSourceAppend(u32 cursor_word, std::string_view text);
