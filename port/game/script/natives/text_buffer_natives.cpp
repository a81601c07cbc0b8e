/*
 * Implements the script natives that make, fill and destroy guest text buffers: a plain copy, a
 * template with numbered places, an elapsed time, and a line of glyph and text pairs. A script
 * holds a buffer as a bare object address, so creation enters it in the live list, and the other
 * natives look it up there before they read it. A filling native leaves quietly when the lookup
 * gives no characters. What it writes is cut to the buffer's capacity, terminator included. The
 * format texts live at fixed guest addresses and are registered during static initialisation.
 */
#include "port/game/script/natives/text_buffer_natives.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "platform/crt/crt_string.h"
#include "port/game/core/classes/engine_class_ops.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/natives/live_objects.h"
#include "port/game/script/natives/native_values.h"
#include "port/game/script/vm/script_container.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/world/ui/ui_layout_registry.h"

namespace {

// --- the image data --------------------------------------------------------------

constexpr char kCopyFormat[] = "%s";
constexpr char kTimeFormat[] = "%02u:%02u:%02u.%03u";
// The two trailing spaces part the items of a glyph line; NativeBuildGlyphTextLine counts on
// exactly two when it moves its write position.
constexpr char kItemFormat[] = "%s  ";
constexpr char kItemDefaultText[] = "?";
constexpr char kLayoutName[] = "GlyphTextBank";
// The name is hashed by an explicit length without the terminator, so a changed name with an old
// length would give another identifier.
static_assert(sizeof(kLayoutName) == kGlyphTextLayoutNameLength + 1);

// The sizes come from sizeof and so include the terminators, which guest code reading these texts
// relies on.
struct TextBufferImage {
  TextBufferImage() {
    tol::memory::RegisterGlobalInitializer(kTextCopyFormat, kCopyFormat, sizeof(kCopyFormat));
    tol::memory::RegisterGlobalInitializer(kElapsedTimeFormat, kTimeFormat, sizeof(kTimeFormat));
    tol::memory::RegisterGlobalInitializer(kGlyphItemFormat, kItemFormat, sizeof(kItemFormat));
    tol::memory::RegisterGlobalInitializer(kGlyphItemDefaultText, kItemDefaultText, sizeof(kItemDefaultText));
    tol::memory::RegisterGlobalInitializer(kGlyphTextLayoutName, kLayoutName, sizeof(kLayoutName));
  }
};
const TextBufferImage kTextBufferImage;

// The UTF-8 bytes of the private-use characters, by glyph code.
constexpr std::array<std::array<u8, 3>, kGlyphCodeCount> kGlyphBytes = {{
    {0xEF, 0x80, 0x85},
    {0xEF, 0x80, 0x80},
    {0xEF, 0x80, 0x83},
    {0xEF, 0x80, 0x84},
    {0xEF, 0x80, 0x81},
    {0xEF, 0x80, 0x82},
    {0xEF, 0x80, 0x86},
}};

// Slot and flag of the virtual call that ends a buffer, both in the destroy native and when a new
// buffer finds no place in the live list.
constexpr u32 kDestroySlot = 4;
constexpr u32 kDeleteFlag = 1;
constexpr u32 kTicksPerFrameShift = 7;  // 128 ticks make a frame
constexpr u32 kMaxHours = 99;

// Copies the host text into the buffer, cut to leave room for the terminator.
void WriteBuffer(u32 characters, u32 capacity, std::string_view text) {
  // Needs a capacity of at least 1, or the subtraction would wrap; LiveTextBufferCharacters
  // refuses 0. With a capacity of 8, a text of 10 characters keeps 7 and the terminator.
  const u32 n = std::min<u32>(static_cast<u32>(text.size()), capacity - 1);
  for (u32 i = 0; i < n; ++i) {
    Store<u8>(characters + i, static_cast<u8>(text[i]));
  }
  Store<u8>(characters + n, 0);
}

// The run time's formatting of unsigned numbers: %u and %d with an optional
// zero flag and width, and %%; other characters as they stand.
std::string FormatNumbers(std::string_view format, const u32* values, u32 count) {
  // For example, "%02u" with 5 sets the zero flag and width 2 and gives "05". A number longer than
  // its width is kept whole.
  std::string out;
  u32 next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    size_t j = i + 1;
    if (format[j] == '%') {
      out += '%';
      i = j;
      continue;
    }
    const bool zero = format[j] == '0';
    if (zero) {
      ++j;
    }
    u32 width = 0;
    // Reading stops once the width reaches 64, which bounds the padding. In "%1234u" it stops at
    // 123, finds a 4 where the letter should be, and the text comes out as it stands.
    while (j < format.size() && format[j] >= '0' && format[j] <= '9' && width < 64) {
      width = width * 10 + static_cast<u32>(format[j] - '0');
      ++j;
    }
    // Copies the percent sign alone and uses up no value; the characters after it follow as plain
    // text on the next rounds.
    if (j >= format.size() || (format[j] != 'u' && format[j] != 'd')) {
      out += format[i];
      continue;
    }
    const u32 value = next < count ? values[next] : 0u;
    ++next;
    std::string digits = format[j] == 'd' ? std::to_string(static_cast<s32>(value)) : std::to_string(value);
    if (digits.size() < width) {
      digits.insert(0, width - digits.size(), zero ? '0' : ' ');
    }
    out += digits;
    i = j;
  }
  return out;
}

// A tick rate of 0 must not divide: the elapsed time then comes out as 00:00:00.000.
u32 Divide(u32 a, u32 b) { return b == 0 ? 0u : a / b; }

s32 ArrayTypeCode() { return Translate<ScriptTypeDescriptor>(ScriptArray::Descriptor())->code; }

}  // namespace

// The address comes from a script, so it is looked up in the live list before it is read as an
// object. A result of 0 leaves the capacity untouched; otherwise the capacity is at least 1.
u32 LiveTextBufferCharacters(u32 object, u32* capacity) {
  if (!LiveTextBuffers().Contains(object)) {
    return 0;
  }
  const TextBuffer& buffer = *Translate<TextBuffer>(object);
  if (buffer.buffer == 0u || buffer.capacity == 0u) {
    return 0;
  }
  *capacity = buffer.capacity;
  return buffer.buffer;
}

// guest 0x8243EC98
void NativeCreateTextBuffer(ScriptVm*, NativeCallRecord* record) {
  const u32 capacity = record->ArgumentPayload(0);
  u32 object = AllocatorA().Allocate(sizeof(TextBuffer), 0);
  if (object != 0) {
    // The object is not in the live list yet, so a failure here has to release it at once. Without
    // characters the bare memory is freed; with them the object is ended through its virtual call.
    // In both cases the script gets 0.
    AllocateAttachmentRecord(object, capacity);
    // The game kept a buffer without characters and wrote through address 0.
    if (Translate<TextBuffer>(object)->buffer == 0u) {
      AllocatorA().Free(object);
      object = 0;
    } else if (!LiveTextBuffers().Add(object)) {
      TOL_LOG_ERROR(GetCoreLogCategory(), "Text buffer: {} buffers are live already; no new one is made",
                    LiveObjectList::kCapacity);
      GuestVirtualCall<void>(object, kDestroySlot, kDeleteFlag);
      object = 0;
    }
  }
  SetResultObjectAddress(record, object);
}
GUEST_FUNCTION(0x8243EC98, NativeCreateTextBuffer);

// guest 0x8243DBE0
void NativeDestroyTextBuffer(ScriptVm*, NativeCallRecord* record) {
  const u32 object = record->ArgumentPayload(0);
  // Removal succeeds for a listed address alone, so destroying the same buffer twice does nothing
  // the second time.
  if (LiveTextBuffers().Remove(object)) {
    GuestVirtualCall<void>(object, kDestroySlot, kDeleteFlag);
  }
}
GUEST_FUNCTION(0x8243DBE0, NativeDestroyTextBuffer);

namespace {

// Shared by both set-text natives. The text goes in as an argument of "%s", so percent signs in it
// are not taken as conversions. Without a text the buffer keeps its old contents.
void SetBufferText(const NativeCallRecord* record) {
  u32 capacity = 0;
  const u32 characters = LiveTextBufferCharacters(record->ArgumentPayload(0), &capacity);
  const u32 text = TextArgument(record, 1);
  if (characters == 0 || text == 0) {
    return;
  }
  FormatStringV(characters, capacity, kTextCopyFormat, text);
}

}  // namespace

// guest 0x8243DB80
void NativeSetBufferTextA(ScriptVm*, NativeCallRecord* record) { SetBufferText(record); }
GUEST_FUNCTION(0x8243DB80, NativeSetBufferTextA);

// guest 0x8243DBB0
void NativeSetBufferTextB(ScriptVm*, NativeCallRecord* record) { SetBufferText(record); }
GUEST_FUNCTION(0x8243DBB0, NativeSetBufferTextB);

// guest 0x8243DA58
void NativeFormatBufferText(ScriptVm*, NativeCallRecord* record) {
  u32 capacity = 0;
  const u32 characters = LiveTextBufferCharacters(record->ArgumentPayload(0), &capacity);
  if (characters == 0) {
    return;
  }
  // Composed apart from the buffer: the template or a text may be the
  // buffer's own characters.
  const u32 template_text = TextArgument(record, 1);
  // A missing template counts as an empty one, so the buffer is emptied and not left as it was.
  const std::string pattern(template_text != 0 ? GuestTextAt(template_text) : std::string_view{});
  std::string out;
  const size_t len = pattern.size();
  // Stops once the buffer's capacity is reached. Each insertion is cut to the capacity too, so the
  // composed text stays under twice that size before WriteBuffer cuts it.
  for (size_t i = 0; i < len && out.size() < capacity; ++i) {
    const char c = pattern[i];
    // Just one digit between braces counts: "{12}" is copied as it stands. Place {0} takes
    // argument 2, after the buffer and the template, so "{0}-{1}" with "a" and "b" gives "a-b".
    const bool placeholder =
        c == '{' && i + 2 < len && pattern[i + 1] >= '0' && pattern[i + 1] <= '9' && pattern[i + 2] == '}';
    if (placeholder) {
      // A missing argument or a non-text inserts nothing.
      const u32 text = TextArgument(record, static_cast<u32>(pattern[i + 1] - '0') + 2);
      if (text != 0) {
        const std::string_view insert = GuestTextAt(text);
        out.append(insert.substr(0, std::min<size_t>(insert.size(), capacity)));
      }
      // With the loop's own step this passes the three characters of the place. Inserted text is
      // not searched for further places.
      i += 2;
    } else {
      out += c;
    }
  }
  WriteBuffer(characters, capacity, out);
}
GUEST_FUNCTION(0x8243DA58, NativeFormatBufferText);

// guest 0x8243DC10
void NativeFormatElapsedTime(ScriptVm*, NativeCallRecord* record) {
  u32 capacity = 0;
  const u32 characters = LiveTextBufferCharacters(record->ArgumentPayload(0), &capacity);
  if (characters == 0) {
    return;
  }
  const u32 ticks = record->ArgumentPayload(1);
  const u32 rate = Load<u32>(kTickRateAddress);
  // With a rate of 100 a second is 12800 ticks. 787200 ticks give 7872 >> 7 = 61 seconds and a
  // remainder of 6400, which is 64000 >> 7 = 500 milliseconds: 00:01:01.500.
  const u32 per_second = rate << kTicksPerFrameShift;
  u32 seconds = Divide(ticks, rate) >> kTicksPerFrameShift;
  const u32 remainder = ticks - Divide(ticks, per_second) * per_second;
  u32 minutes = seconds / 60;
  u32 hours = minutes / 60;
  u32 milliseconds = Divide(remainder * 1000, rate) >> kTicksPerFrameShift;
  // The hours field has two digits, so a longer time is shown as 99:59:59.999.
  if (hours > kMaxHours) {
    hours = kMaxHours;
    minutes = 59;
    seconds = 59;
    milliseconds = 999;
  }
  const u32 values[] = {hours, minutes % 60, seconds % 60, milliseconds};
  WriteBuffer(characters, capacity, FormatNumbers(GuestTextAt(kElapsedTimeFormat), values, 4));
}
GUEST_FUNCTION(0x8243DC10, NativeFormatElapsedTime);

// guest 0x8243DEB8
void NativeBuildGlyphTextLine(ScriptVm*, NativeCallRecord* record) {
  u32 capacity = 0;
  const u32 characters = LiveTextBufferCharacters(record->ArgumentPayload(0), &capacity);
  if (characters == 0) {
    return;
  }
  const NativeArgumentCopy array(record, 1);
  const ScriptValue* value = array.value();
  const s32 array_code = ArrayTypeCode();
  const u32 layout = HashNameLookup2(kGlyphTextLayoutName, kGlyphTextLayoutNameLength, kNameSeed);

  // The line is put together in guest memory because the formatting calls write to guest
  // addresses. It lasts as long as this frame, so the copy into the buffer must come before the
  // return.
  GuestStackFrame frame(kGlyphLineSize);
  const u32 line = frame.address();
  constexpr u32 kLast = kGlyphLineSize - 1;
  // pos is where the next item starts, end the place just after the last whole text. With a glyph
  // and "Jump", pos goes to 3, end to 7 and pos to 9.
  u32 pos = 0;
  u32 end = 0;
  Store<u8>(line, 0);
  // Element 0 holds the count of a split text and is not read.
  for (s32 k = 1;; k += 2) {
    // A value that is not an array: the trap, and no element is read.
    if (!GuestCheck(value->type == array_code) || k >= ScriptArray::Length(value)) {
      break;
    }
    const u32 glyph = Translate<ScriptValue>(ScriptArray::ElementAddress(value, k))->payload;
    if (!GuestCheck(value->type == array_code)) {
      break;
    }
    const u32 id = Translate<ScriptValue>(ScriptArray::ElementAddress(value, k + 1))->payload;
    // A code past the table adds no glyph, but its text still follows.
    if (glyph < kGlyphCodeCount) {
      // A glyph goes in with its three bytes or not at all, so a full line cannot end in half a
      // character.
      if (pos + 3 > kLast) {
        break;
      }
      for (u32 b = 0; b < 3; ++b) {
        Store<u8>(line + pos + b, kGlyphBytes[glyph][b]);
      }
      pos += 3;
    }
    u32 text = FindUiLayoutText(layout, id);
    if (text == 0) {
      text = kGlyphItemDefaultText;
    }
    // A glyph without room for its text is dropped, since end still marks the text before it.
    if (pos >= kLast) {
      break;
    }
    FormatStringTexts(line + pos, kGlyphLineSize - pos, kGlyphItemFormat, &text, 1);
    // The formatted text may have been cut at the line's end, so its full length is limited to the
    // last byte, which is kept for the terminator.
    end = std::min<u32>(pos + static_cast<u32>(GuestTextAt(text).size()), kLast);
    pos = std::min<u32>(end + 2, kLast);
  }
  // The line ends after the last text, without the item's two characters.
  Store<u8>(line + end, 0);
  FormatStringV(characters, capacity, kTextCopyFormat, line);
}
GUEST_FUNCTION(0x8243DEB8, NativeBuildGlyphTextLine);
