/*
 * Formats printf-style text from guest memory into a guest buffer, taking values one slot at a
 * time from a FormatArgs. Format walks the format text, gathers each conversion into a Spec,
 * fetches its value and passes the result to a Writer, which cuts at the limit and remembers that
 * it did. Plain integers go through std::to_chars, the other numbers through the host's snprintf.
 * Slots must be taken in format order: a * width, then a * precision, then the value.
 */
#include "platform/crt/crt_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_memory.h"

namespace {

using tol::s32;
using tol::s64;
using tol::u32;
using tol::u64;
using tol::u8;
using tol::memory::Load;
using tol::memory::Store;

// A width or precision past this is held here: no text the game formats
// comes near it, and a wild one must not make the host build a huge text.
constexpr u32 kMaxField = 1u << 16;

// Keeps out <= limit, so limit - out never wraps and buffer + out is always a place for the
// terminating zero. Once fits is false it stays false.
struct Writer {
  u32 buffer;
  u32 limit;  // characters that fit before the terminating zero
  u32 out = 0;
  bool fits = true;

  void Put(char c) {
    if (out < limit) {
      Store<u8>(buffer + out++, static_cast<u8>(c));
    } else {
      fits = false;
    }
  }
  // Copies what fits and drops the rest: with limit 7 and out 1, a text of 7 characters stores 6
  // and clears fits.
  void Put(std::string_view text) {
    const u32 n = static_cast<u32>(std::min<size_t>(text.size(), limit - out));
    std::memcpy(tol::memory::Translate<char>(buffer + out), text.data(), n);
    out += n;
    if (n < text.size()) fits = false;
  }
  u32 Room() const { return limit - out; }
};

struct Spec {
  bool left = false, plus = false, space = false, alternate = false, zero = false;
  u32 width = 0;
  bool hasPrecision = false;
  u32 precision = 0;
  enum Length { kNone, kChar, kShort, kLong, kLongLong } length = kNone;
};

// The host's own formatter for one number, with the flags, width and
// precision rebuilt.
template <typename T>
std::string FormatNumber(const Spec& spec, const char* conversion, T value) {
  std::string format = "%";
  if (spec.left) format += '-';
  if (spec.plus) format += '+';
  if (spec.space) format += ' ';
  if (spec.alternate) format += '#';
  if (spec.zero) format += '0';
  if (spec.width != 0) format += std::to_string(spec.width);
  if (spec.hasPrecision) format += '.' + std::to_string(spec.precision);
  format += conversion;
  // This call only measures. A length of 0 can be a real result, as for %.0d of 0, and gives an
  // empty text.
  const int length = std::snprintf(nullptr, 0, format.c_str(), value);
  if (length <= 0) {
    return {};
  }
  // One byte more for the zero snprintf writes; the resize takes it off again.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format.c_str(), value);
  text.resize(static_cast<size_t>(length));
  return text;
}

// Narrows the slot to the size its length names, then prints it as a 64-bit host number. %hhd of
// 300 keeps the low byte 0x2C and gives 44.
std::string FormatInteger(const Spec& spec, char conversion, u64 bits) {
  const bool is_signed = conversion == 'd' || conversion == 'i';
  const char* host = nullptr;
  switch (conversion) {
    case 'd':
    case 'i':
      host = "lld";
      break;
    case 'u':
      host = "llu";
      break;
    case 'o':
      host = "llo";
      break;
    case 'x':
      host = "llx";
      break;
    default:
      host = "llX";
      break;
  }
  if (is_signed) {
    s64 v = 0;
    switch (spec.length) {
      case Spec::kChar:
        v = static_cast<tol::s8>(bits);
        break;
      case Spec::kShort:
        v = static_cast<tol::s16>(bits);
        break;
      case Spec::kLongLong:
        v = static_cast<s64>(bits);
        break;
      default:
        // No length and l both mean 32 bits here, so the slot's upper half is dropped before the
        // sign is read.
        v = static_cast<s32>(static_cast<u32>(bits));
        break;
    }
    return FormatNumber(spec, host, static_cast<long long>(v));
  }
  u64 v = 0;
  switch (spec.length) {
    case Spec::kChar:
      v = static_cast<u8>(bits);
      break;
    case Spec::kShort:
      v = static_cast<tol::u16>(bits);
      break;
    case Spec::kLongLong:
      v = bits;
      break;
    default:
      // A slot holding -1 has all 64 bits set; %x must give ffffffff, not sixteen digits.
      v = static_cast<u32>(bits);
      break;
  }
  return FormatNumber(spec, host, static_cast<unsigned long long>(v));
}

// The common case without flags, width or precision, written straight
// from the digits; false for any other.
bool PutPlainInteger(Writer& w, const Spec& spec, char conversion, u64 bits) {
  // kLong may pass, being 32 bits like no length. The text must equal what FormatInteger gives for
  // the same slot.
  if (spec.left || spec.plus || spec.space || spec.alternate || spec.zero || spec.width != 0 || spec.hasPrecision ||
      spec.length == Spec::kChar || spec.length == Spec::kShort) {
    return false;
  }
  // The longest case is a 64-bit value in octal, 22 digits.
  char digits[24];
  std::to_chars_result r{};
  const bool wide = spec.length == Spec::kLongLong;
  if (conversion == 'd' || conversion == 'i') {
    const s64 v = wide ? static_cast<s64>(bits) : s64{static_cast<s32>(static_cast<u32>(bits))};
    r = std::to_chars(digits, digits + sizeof(digits), v);
  } else {
    const u64 v = wide ? bits : u64{static_cast<u32>(bits)};
    const int base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
    r = std::to_chars(digits, digits + sizeof(digits), v, base);
    if (conversion == 'X') {
      for (char* c = digits; c != r.ptr; ++c) {
        if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
      }
    }
  }
  w.Put(std::string_view(digits, static_cast<size_t>(r.ptr - digits)));
  return true;
}

// Writes nothing when the text already fills the width: width 12 and length 10 give 2 fills, width
// 5 gives none.
void Pad(Writer& w, const Spec& spec, u32 length, char fill) {
  for (u32 i = length; i < spec.width; ++i) w.Put(fill);
}

// A guest text, read no further than the precision and the room left.
void PutText(Writer& w, const Spec& spec, u32 address, bool null_empty) {
  std::string text;
  if (address == 0) {
    text = null_empty ? "" : "(null)";
    if (spec.hasPrecision && text.size() > spec.precision) text.resize(spec.precision);
  } else {
    // One character more than fits is read on purpose: Put then sees a text longer than its room
    // and clears fits, without the whole text being scanned.
    u32 most = std::min<u32>(w.Room() == ~0u ? ~0u : w.Room() + 1, spec.hasPrecision ? spec.precision : ~0u);
    // Read no further than the address space.
    most = static_cast<u32>(std::min<u64>(most, (u64{1} << 32) - address));
    const char* p = tol::memory::Translate<const char>(address);
    // No zero within the bound is normal, as a precision may end the text earlier; the length is
    // then the bound itself.
    const void* end = std::memchr(p, 0, most);
    const u32 length = end != nullptr ? static_cast<u32>(static_cast<const char*>(end) - p) : most;
    if (!spec.left && spec.width == 0) {
      // No padding: straight from guest memory.
      w.Put(std::string_view(p, length));
      return;
    }
    text.assign(p, length);
  }
  const u32 length = static_cast<u32>(text.size());
  if (!spec.left) Pad(w, spec, length, spec.zero ? '0' : ' ');
  w.Put(text);
  if (spec.left) Pad(w, spec, length, ' ');
}

// Leaves g on the first character that is not a digit. No digits give 0, so "%.d" means precision
// 0.
u32 ReadField(u32& g) {
  u32 value = 0;
  for (u8 d = Load<u8>(g); d >= '0' && d <= '9'; d = Load<u8>(++g)) {
    // Clamping after every digit keeps the product far below the u32 range, however many digits
    // follow.
    value = std::min(value * 10 + (d - '0'), kMaxField);
  }
  return value;
}

// Bytes from buffer to the end of the address space: 0xFFFFFF00 gives 256. Buffer 0 would give
// 2^32, which a u32 cannot hold, hence the cap.
u32 UnboundedSize(u32 buffer) { return static_cast<u32>(std::min<u64>((u64{1} << 32) - buffer, 0xFFFFFFFFu)); }

// guest 0x82118738
void GuestSprintf(tol::PPCContext& context, u8*) {
  // Slots 0 and 1 are the buffer and the format, so the values start at slot 2.
  crt::GuestVarArgs args(context, 2);
  const u32 buffer = context.r[3].u32;
  const crt::FormatRules rules{UnboundedSize(buffer)};
  // Written as s64 so that -1 fills the whole register.
  context.r[3].s64 = crt::Format(buffer, rules, context.r[4].u32, args);
}
const tol::runtime::GuestFunctionRegistrar kSprintf(0x82118738, &GuestSprintf, "sprintf");

}  // namespace

namespace crt {

tol::u64 GuestVarArgs::Next() { return tol::abi::detail::ReadIntegerSlot(context_, next_++); }

s32 Format(u32 buffer, const FormatRules& rules, u32 format, FormatArgs& args) {
  // Without this, size - 1 would wrap to a huge limit, and there is no byte for the zero either.
  if (rules.size == 0) {
    return -1;
  }
  Writer w{buffer, rules.size - 1};
  bool refused = false;
  for (u32 f = format;; ++f) {
    const u8 c = Load<u8>(f);
    if (c == 0) {
      break;
    }
    if (c != '%') {
      // The run of plain characters up to the next conversion or the end.
      const char* p = tol::memory::Translate<const char>(f);
      const u64 most = (u64{1} << 32) - f;
      // Starts at 1 because c is already known to be plain.
      u64 n = 1;
      while (n < most && p[n] != 0 && p[n] != '%') ++n;
      w.Put(std::string_view(p, static_cast<size_t>(n)));
      // One short of the run, as the loop's ++f adds the last step.
      f += static_cast<u32>(n - 1);
      continue;
    }
    // g reads ahead while f stays on the '%', so a conversion that is turned down can resume right
    // after it: "%5q" comes out as "%5q".
    u32 g = f + 1;
    if (Load<u8>(g) == '%') {
      w.Put('%');
      f = g;
      continue;
    }
    Spec spec;
    for (;; ++g) {
      const u8 flag = Load<u8>(g);
      if (flag == '-')
        spec.left = true;
      else if (flag == '+')
        spec.plus = true;
      else if (flag == ' ')
        spec.space = true;
      else if (flag == '#')
        spec.alternate = true;
      else if (flag == '0')
        spec.zero = true;
      else
        break;
    }
    if (Load<u8>(g) == '*') {
      const s32 width = static_cast<s32>(static_cast<u32>(args.Next()));
      if (width < 0) spec.left = true;
      // Negating as u32 is defined even for the lowest s32, which becomes 2^31 and is then held to
      // kMaxField. A width of -4 means left-aligned in 4.
      spec.width = std::min(width < 0 ? 0u - static_cast<u32>(width) : static_cast<u32>(width), kMaxField);
      ++g;
    } else {
      spec.width = ReadField(g);
    }
    if (Load<u8>(g) == '.') {
      ++g;
      spec.hasPrecision = true;
      if (Load<u8>(g) == '*') {
        const s32 precision = static_cast<s32>(static_cast<u32>(args.Next()));
        // A negative precision counts as none given.
        spec.hasPrecision = precision >= 0;
        spec.precision = std::min(static_cast<u32>(std::max(precision, 0)), kMaxField);
        ++g;
      } else {
        spec.precision = ReadField(g);
      }
    }
    switch (Load<u8>(g)) {
      case 'h':
        ++g;
        spec.length = Spec::kShort;
        if (Load<u8>(g) == 'h') {
          ++g;
          spec.length = Spec::kChar;
        }
        break;
      case 'l':
        ++g;
        spec.length = Spec::kLong;
        if (Load<u8>(g) == 'l') {
          ++g;
          spec.length = Spec::kLongLong;
        }
        break;
      case 'L':
        // Nothing to record: floating-point slots are read as double whatever the length.
        ++g;
        break;
      case 'I':
        if (Load<u8>(g + 1) == '6' && Load<u8>(g + 2) == '4') {
          g += 3;
          spec.length = Spec::kLongLong;
        } else if (Load<u8>(g + 1) == '3' && Load<u8>(g + 2) == '2') {
          g += 3;
        }
        break;
      default:
        break;
    }
    const u8 conversion = Load<u8>(g);
    // Tested before rules.conversions, so no rule set can turn it on.
    if (conversion == 'n') {
      // Writing a count through a value would let a text's format store
      // anywhere in guest memory.
      refused = true;
      break;
    }
    if (conversion == 0 || rules.conversions.find(static_cast<char>(conversion)) == std::string_view::npos) {
      // Not converted here: the '%' stands as it is and the rest follows.
      w.Put('%');
      continue;
    }
    switch (conversion) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        const u64 bits = args.Next();
        if (!PutPlainInteger(w, spec, static_cast<char>(conversion), bits)) {
          w.Put(FormatInteger(spec, static_cast<char>(conversion), bits));
        }
      } break;
      case 'c': {
        // A value of 0 is stored and counted like any other, though a reader of the buffer will
        // see the text end there.
        const char ch = static_cast<char>(args.Next());
        if (!spec.left) Pad(w, spec, 1, spec.zero ? '0' : ' ');
        w.Put(ch);
        if (spec.left) Pad(w, spec, 1, ' ');
        break;
      }
      case 's':
        PutText(w, spec, static_cast<u32>(args.Next()), rules.nullTextEmpty);
        break;
      default: {
        // Reached by e, E, f, F, g and G. A letter added to rules.conversions needs its own case
        // above, or its slot is read as a double.
        const char host[2] = {static_cast<char>(conversion), 0};
        w.Put(FormatNumber(spec, host, std::bit_cast<double>(args.Next())));
        break;
      }
    }
    // Stops on the conversion letter; the loop's ++f passes it.
    f = g;
  }
  // Runs however the loop ended. out is at most size - 1, so the zero lies inside the area.
  Store<u8>(buffer + w.out, 0);
  return refused || !w.fits ? -1 : static_cast<s32>(w.out);
}

s32 sprintf(u32 buffer, u32 format, std::span<const FormatArg> values) {
  FormatArgList args(values);
  return Format(buffer, FormatRules{UnboundedSize(buffer)}, format, args);
}

s32 snprintf(u32 buffer, u32 size, u32 format, std::span<const FormatArg> values) {
  FormatArgList args(values);
  return Format(buffer, FormatRules{size}, format, args);
}

}  // namespace crt
