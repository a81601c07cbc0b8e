#include "port/game/script/natives/print_natives.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "port/game/core/classes/fatal_error.h"
#include "port/game/script/vm/script_abi.h"
#include "port/game/script/vm/script_log.h"

namespace {

// The run-time library's atoi: leading blanks, a sign, decimal digits;
// values past the range of int saturate.
s32 TextToInt(u32 text) {
  u32 p = text;
  for (u8 c = Load<u8>(p); c == ' ' || (c >= '\t' && c <= '\r'); c = Load<u8>(p)) {
    ++p;
  }
  bool negative = false;
  if (const u8 c = Load<u8>(p); c == '+' || c == '-') {
    negative = c == '-';
    ++p;
  }
  s64 value = 0;
  constexpr s64 kLimit = static_cast<s64>(std::numeric_limits<s32>::max()) + 1;
  for (u8 c = Load<u8>(p); c >= '0' && c <= '9'; c = Load<u8>(p)) {
    value = std::min<s64>(value * 10 + (c - '0'), kLimit);
    ++p;
  }
  if (negative) {
    return static_cast<s32>(-value);
  }
  return static_cast<s32>(std::min<s64>(value, std::numeric_limits<s32>::max()));
}

// The run-time library's atof, on the guest text (which ends at its zero).
f64 TextToDouble(u32 text) { return std::strtod(Translate<const char>(text), nullptr); }

// Only '%', flags, a width, a precision and one of the four letters reach the
// host's formatter: anything else ('*', length letters, positional
// arguments) would make it read arguments that were never passed.
bool IsPlainDirective(std::string_view directive) {
  size_t i = 1;
  while (i < directive.size() && std::string_view("-+ #0").find(directive[i]) != std::string_view::npos) {
    ++i;
  }
  while (i < directive.size() && directive[i] >= '0' && directive[i] <= '9') {
    ++i;
  }
  if (i < directive.size() && directive[i] == '.') {
    ++i;
    while (i < directive.size() && directive[i] >= '0' && directive[i] <= '9') {
      ++i;
    }
  }
  return i + 1 == directive.size();
}

// One conversion into `text` (kScriptTextCapacity bytes), empty when it
// formats nothing.
void FormatConversion(const char* directive, size_t length, u32 word, char* text) {
  text[0] = 0;
  const char letter = directive[length - 1];
  if ((letter != 's' && letter != 'd' && letter != 'x' && letter != 'f') ||
      !IsPlainDirective(std::string_view(directive, length))) {
    return;
  }
  // A word of 0 names no text: it reads as the empty one.
  static const char kEmpty[] = "";
  int written = 0;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  switch (letter) {
    case 's':
      written = std::snprintf(text, kScriptTextCapacity, directive, word != 0 ? Translate<const char>(word) : kEmpty);
      break;
    case 'd':
    case 'x':
      written = std::snprintf(text, kScriptTextCapacity, directive, word != 0 ? TextToInt(word) : 0);
      break;
    default:
      written = std::snprintf(text, kScriptTextCapacity, directive, word != 0 ? TextToDouble(word) : 0.0);
      break;
  }
#pragma GCC diagnostic pop
  if (written < 0) {
    text[0] = 0;  // a width past the host's range formats nothing
  }
}

}  // namespace

void FormatScriptTextWithin(u32 arguments, u32 word_count, u32 beyond_text, u32 output) {
  const u32 end = output + kScriptTextCapacity - 1;
  u32 out = output;
  u32 next = 1;
  auto word = [&](u32 index) { return index < word_count ? Load<u32>(arguments + 4 * index) : beyond_text; };
  const u32 format = word(0);
  u32 at = format;
  while (out != end && format != 0) {
    const u8 ch = Load<u8>(at);
    if (ch == 0) {
      break;
    }
    if (ch != '%') {
      Store<u8>(out++, ch);
      ++at;
      continue;
    }
    if (Load<u8>(at + 1) == '%') {
      Store<u8>(out++, '%');
      at += 2;
      continue;
    }
    // The directive runs to the first lower-case letter (bytes from 0x80
    // compare as negative and never end it), but never past the text's end.
    char directive[kScriptTextDirectiveCapacity];
    size_t length = 1;
    bool fits = true;
    char letter = 0;
    directive[0] = '%';
    for (++at;;) {
      const u8 b = Load<u8>(at);
      if (b == 0) {
        break;
      }
      ++at;
      if (length < kScriptTextDirectiveCapacity - 1) {
        directive[length++] = static_cast<char>(b);
      } else {
        fits = false;
      }
      if (b >= 'a' && b <= 'z') {
        letter = static_cast<char>(b);
        break;
      }
    }
    if (letter == 0) {
      break;  // unfinished at the end of the format
    }
    directive[length] = 0;
    const u32 value = word(next++);
    char text[kScriptTextCapacity];
    text[0] = 0;
    if (fits) {
      FormatConversion(directive, length, value, text);
    }
    for (const char* t = text; *t != 0 && out != end; ++t) {
      Store<u8>(out++, static_cast<u8>(*t));
    }
  }
  Store<u8>(out, 0);
}

// guest 0x824CCF58
void FormatScriptText(u32 arguments, u32 output) {
  FormatScriptTextWithin(arguments, std::numeric_limits<u32>::max(), 0, output);
}
GUEST_FUNCTION(0x824CCF58, FormatScriptText);

namespace {

bool ScriptDebugOn() {
  const spdlog::logger* logger = tol::GetLoggerRaw(GetScriptLogCategory());
  return logger != nullptr && logger->should_log(spdlog::level::debug);
}

// Formats from the argument `format_index` on and logs the text. The
// formatter is handed a copy of the payload words: a word that is not a text
// becomes the empty text, and so does every conversion past the arguments.
void PrintFrom(NativeCallRecord* record, u32 format_index) {
  if (ScriptDebugOn()) {
    const u32 count = record->argumentCount > format_index ? record->argumentCount - format_index : 0;
    GuestStackFrame frame(4 * (count + 1) + kScriptTextCapacity);
    const u32 empty_text = frame.address();
    const u32 words = empty_text + 4;
    const u32 output = words + 4 * count;
    Store<u32>(empty_text, 0);
    for (u32 i = 0; i < count; ++i) {
      const s32 type = record->ArgumentType(format_index + i);
      const bool text = type == ScriptType::String || type == ScriptType::StaticString;
      Store<u32>(words + 4 * i, text ? record->ArgumentPayload(format_index + i) : empty_text);
    }
    FormatScriptTextWithin(words, count, empty_text, output);
    SpillVarArgRegisters(output);
    TOL_LOG_DEBUG(GetScriptLogCategory(), "print: {}", Translate<const char>(output));
  }
  record->SetResultInt(0);
}

}  // namespace

// guest 0x824CD0D0
void PrintFormattedFrom3(ScriptVm*, NativeCallRecord* record) { PrintFrom(record, 3); }
GUEST_FUNCTION(0x824CD0D0, PrintFormattedFrom3);

// guest 0x824CD128
void PrintFormattedFrom2(ScriptVm*, NativeCallRecord* record) { PrintFrom(record, 2); }
GUEST_FUNCTION(0x824CD128, PrintFormattedFrom2);

// guest 0x824CD180
void PrintFormattedFrom2B(ScriptVm*, NativeCallRecord* record) { PrintFrom(record, 2); }
GUEST_FUNCTION(0x824CD180, PrintFormattedFrom2B);

// guest 0x824CD1D8
void PrintFormatted(ScriptVm*, NativeCallRecord* record) { PrintFrom(record, 0); }
GUEST_FUNCTION(0x824CD1D8, PrintFormatted);
