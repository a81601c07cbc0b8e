#include "port/game/script/natives/text_line_natives.h"

#include <string_view>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/text/text_layout.h"
#include "port/game/core/text/ui_text.h"
#include "port/game/script/natives/native_values.h"

namespace {

constexpr u32 kResourceRecordOffset = 260;
constexpr u16 kStandInGlyph = 0xFFFF;
constexpr u16 kQuestionMark = 0x003F;
// A 16-bit unit takes at most three bytes of UTF-8.
constexpr u32 kMaxBytesPerUnit = 3;

std::string_view TextOf(const NativeCallRecord* record, u32 index) {
  const u32 text = TextArgument(record, index);
  return text != 0 ? GuestTextAt(text) : std::string_view{};
}

u32 WidgetFont(u32 key) {
  const u32 widget = KeyedRegistry::Find(key);
  if (widget == 0) {
    return 0;
  }
  const u32 resource = Load<u32>(widget + kResourceRecordOffset);
  return resource != 0 ? KeyedRegistry::FindResource(Load<u32>(resource)) : 0u;
}

// A block of allocator A freed when the scope ends.
class ScratchBlock {
 public:
  explicit ScratchBlock(u32 size) : address_(AllocateMemory(size)) {}
  ~ScratchBlock() {
    if (address_ != 0) {
      FreeMemory(address_);
    }
  }
  ScratchBlock(const ScratchBlock&) = delete;
  ScratchBlock& operator=(const ScratchBlock&) = delete;
  u32 address() const { return address_; }

 private:
  u32 address_;
};

}  // namespace

// guest 0x82441020
void NativeGetTextLine(ScriptVm*, NativeCallRecord* record) {
  const std::string_view text = TextOf(record, 0);
  const s32 wanted = static_cast<s32>(record->ArgumentPayload(1));
  if (wanted < 0) {
    s32 count = text.empty() ? 0 : 1;
    for (const char c : text) {
      count += c == '\n' ? 1 : 0;
    }
    record->SetResultInt(count);
    return;
  }
  size_t start = 0;
  for (s32 passed = 0; passed < wanted && start < text.size(); ++start) {
    passed += text[start] == '\n' ? 1 : 0;
  }
  // Past the last line the scan stops at the terminator: an empty line.
  size_t stop = start;
  if (start < text.size()) {
    const size_t newline = text.find('\n', start);
    stop = newline == std::string_view::npos ? text.size() : newline;
  }
  record->result.SetStringBlock(ScriptString::CreateFromHostText(text.substr(start, stop - start)));
}
GUEST_FUNCTION(0x82441020, NativeGetTextLine);

// guest 0x824417B0
void NativeFilterTextForFont(ScriptVm*, NativeCallRecord* record) {
  const u32 text = TextArgument(record, 1);
  const std::string_view bytes = text != 0 ? GuestTextAt(text) : std::string_view{};
  const u32 font = WidgetFont(record->ArgumentPayload(0));
  if (font == 0 || bytes.empty()) {
    record->result.SetStringBlock(ScriptString::CreateFromHostText(bytes));
    return;
  }
  // Blocks sized to this text: any length is taken, and every byte gives
  // at most one unit.
  const u32 length = static_cast<u32>(bytes.size());
  const ScratchBlock units((length + 1) * 2);
  const ScratchBlock encoded(length * kMaxBytesPerUnit + 1);
  if (units.address() == 0 || encoded.address() == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Font filter: no memory for a {}-byte text; it is answered unchanged", length);
    record->result.SetStringBlock(ScriptString::CreateFromHostText(bytes));
    return;
  }
  // Copied first, so that the decoder reads exactly these bytes and their
  // terminator; it stops at a sequence the terminator cuts short.
  const ScratchBlock source(length + 1);
  if (source.address() == 0) {
    record->result.SetStringBlock(ScriptString::CreateFromHostText(bytes));
    return;
  }
  tol::memory::Copy(source.address(), text, length);
  Store<u8>(source.address() + length, 0);
  Utf8ToUtf16(units.address(), source.address());
  for (u32 unit = units.address(); Load<u16>(unit) != 0; unit += 2) {
    const u32 glyph = Font::FindGlyph(font, Load<u16>(unit));
    if (glyph != 0 && Font::GlyphCharacter(glyph) == kStandInGlyph) {
      Store<u16>(unit, kQuestionMark);
    }
  }
  ConvertUtf16ToUtf8(encoded.address(), units.address());
  record->result.SetStringBlock(ScriptString::CreateFromText(encoded.address()));
}
GUEST_FUNCTION(0x824417B0, NativeFilterTextForFont);
