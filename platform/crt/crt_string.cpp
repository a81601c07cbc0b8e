/*
 * Implements string and memory routines directly on guest addresses, loading and storing through
 * the guest memory layer. The bulk routines first refuse ranges that wrap, then use one host
 * operation if the range is a single host run and go byte by byte otherwise. The tokenizer carries
 * its position from call to call in a thread-local. The formatting entry points wrap their values
 * in an argument source and hand it to the shared formatter, while FormatInteger lays out a single
 * integer on its own.
 */
#include "platform/crt/crt_string.h"

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "kit/core/function_table.h"
#include "kit/core/guest_abi.h"
#include "kit/core/guest_memory.h"
#include "platform/crt/crt_format.h"

namespace {

using tol::u32;
using tol::u8;
using tol::memory::Load;
using tol::memory::Store;

// Where the next call with text 0 goes on; 0 until this thread has passed a text.
thread_local u32 t_strtok_next = 0;

// The end of the set is tested before the match, so a zero byte is never a delimiter.
bool IsDelimiter(u8 c, u32 delimiters) {
  for (u32 d = delimiters;; ++d) {
    u8 x = Load<u8>(d);
    if (x == 0) {
      return false;
    }
    if (x == c) {
      return true;
    }
  }
}

// Inside the address space: no wrap past 2^32.
bool InSpace(u32 address, u32 count) { return tol::u64{address} + count <= tol::u64{1} << 32; }

// Decides between one bulk host operation and the byte loops, which look up each address by
// itself.
bool Contiguous(u32 address, u32 count) { return tol::memory::InOneHostRun(address, count); }

}  // namespace

namespace crt {

u32 memset(u32 dest, u32 value, u32 count) {
  if (!InSpace(dest, count)) {
    return dest;
  }
  if (Contiguous(dest, count)) {
    tol::memory::Fill(dest, static_cast<u8>(value), count);
  } else {
    for (u32 i = 0; i < count; ++i) {
      Store<u8>(dest + i, static_cast<u8>(value));
    }
  }
  return dest;
}

u32 memchr(u32 pointer, u32 value, u32 count) {
  if (!InSpace(pointer, count)) {
    return 0;
  }
  const u8 wanted = static_cast<u8>(value);
  for (u32 i = 0; i < count; ++i) {
    if (Load<u8>(pointer + i) == wanted) {
      return pointer + i;
    }
  }
  return 0;
}

u32 memmove(u32 dest, u32 source, u32 count) {
  if (!InSpace(dest, count) || !InSpace(source, count)) {
    return dest;
  }
  if (Contiguous(dest, count) && Contiguous(source, count)) {
    // The byte loops below pick their direction by overlap. Moving 3 bytes from 0x100 to 0x101 has
    // to start at the top: going upwards, the first store would overwrite the byte at 0x101 before
    // it is read.
    tol::memory::Copy(dest, source, count);
  } else if (dest < source) {
    for (u32 i = 0; i < count; ++i) {
      Store<u8>(dest + i, Load<u8>(source + i));
    }
  } else {
    for (u32 i = count; i > 0; --i) {
      Store<u8>(dest + i - 1, Load<u8>(source + i - 1));
    }
  }
  return dest;
}

u32 memcpy(u32 dest, u32 source, u32 count) { return memmove(dest, source, count); }
// guest 0x82352290
const tol::runtime::GuestFunctionRegistrar kMemcpy(0x82352290, tol::abi::GuestEntry<&memcpy>, "memcpy");

// With "," as the set, ",a,b" first skips the leading comma, answers "a" and overwrites the second
// comma with 0. The next call with text 0 answers "b", and the one after that answers 0.
u32 strtok(u32 text, u32 delimiters) {
  u32 p = text != 0 ? text : t_strtok_next;
  if (p == 0) {
    return 0;
  }
  while (Load<u8>(p) != 0 && IsDelimiter(Load<u8>(p), delimiters)) {
    ++p;
  }
  if (Load<u8>(p) == 0) {
    t_strtok_next = p;
    return 0;
  }
  u32 token = p;
  while (Load<u8>(p) != 0 && !IsDelimiter(Load<u8>(p), delimiters)) {
    ++p;
  }
  // Only a delimiter is stepped over. At the text's own end the position stays on the terminator,
  // so later calls find it and answer 0 instead of reading on behind the text.
  if (Load<u8>(p) != 0) {
    Store<u8>(p, 0);
    ++p;
  }
  t_strtok_next = p;
  return token;
}

u32 strlen(u32 text) {
  u32 n = 0;
  while (Load<u8>(text + n) != 0) {
    ++n;
  }
  return n;
}

u32 strncpy(u32 dest, u32 source, u32 count) {
  u32 i = 0;
  for (; i < count; ++i) {
    u8 c = Load<u8>(source + i);
    Store<u8>(dest + i, c);
    if (c == 0) {
      break;
    }
  }
  // Starts again at the terminator just copied and zeroes the rest. If no terminator turned up
  // within count bytes, nothing is left to fill and dest ends up without one.
  for (; i < count; ++i) {
    Store<u8>(dest + i, 0);
  }
  return dest;
}

tol::s32 strcmp(u32 a, u32 b) {
  for (u32 i = 0;; ++i) {
    u8 x = Load<u8>(a + i);
    u8 y = Load<u8>(b + i);
    // The bytes are compared unsigned, so 0x80 sorts after 0x7F.
    if (x != y) {
      return x < y ? -1 : 1;
    }
    if (x == 0) {
      return 0;
    }
  }
}

}  // namespace crt

tol::s32 CompareStringNoCaseN(u32 a, u32 b, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    // Loading as u8 keeps the argument in 0 to 255, as tolower requires; a negative char would be
    // undefined.
    int x = std::tolower(Load<u8>(a + i));
    int y = std::tolower(Load<u8>(b + i));
    if (x != y) {
      return x < y ? -1 : 1;
    }
    // Both bytes are equal here, so one zero means that both texts ended.
    if (x == 0) {
      return 0;
    }
  }
  return 0;
}

tol::s32 CompareStringNoCase(u32 a, u32 b) {
  for (u32 i = 0;; ++i) {
    const int x = std::tolower(Load<u8>(a + i));
    const int y = std::tolower(Load<u8>(b + i));
    if (x != y) {
      return x < y ? -1 : 1;
    }
    if (x == 0) {
      return 0;
    }
  }
}

u32 StringToUpperInPlace(u32 text) {
  // The test for 0 makes a null text a no-op.
  for (u32 p = text; p != 0; ++p) {
    const u8 c = Load<u8>(p);
    if (c == 0) {
      break;
    }
    if (c >= 'a' && c <= 'z') {
      Store<u8>(p, static_cast<u8>(c - 'a' + 'A'));
    }
  }
  return text;
}

tol::s32 FormatStringV(u32 buffer, u32 size, u32 format, u32 text) {
  // The address of the parameter holds for the length of the call, which makes it a list of one
  // text.
  return FormatStringTexts(buffer, size, format, &text, 1);
}

namespace {

// The texts in order, the last one again past the end.
class RepeatLastText final : public crt::FormatArgs {
 public:
  RepeatLastText(const u32* texts, u32 count) : texts_(texts), count_(count) {}
  tol::u64 Next() override {
    if (count_ == 0) {
      return 0;
    }
    // Two texts under three conversions give the first, the second and the second again. next_
    // stops at count_, and the early return keeps count_ - 1 from wrapping for an empty list.
    return texts_[next_ < count_ ? next_++ : count_ - 1];
  }

 private:
  const u32* texts_;
  u32 count_;
  u32 next_ = 0;
};

}  // namespace

tol::s32 FormatStringTexts(u32 buffer, u32 size, u32 format, const u32* texts, u32 count) {
  RepeatLastText args(texts, count);
  const crt::FormatRules rules{size, "s", true};
  return crt::Format(buffer, rules, format, args);
}

namespace crt {

std::string FormatInteger(const IntegerConversion& spec, tol::s32 value) {
  const bool is_signed = spec.conversion == 'd' || spec.conversion == 'i';
  bool negative = false;
  u32 magnitude;
  if (is_signed) {
    // Narrowing comes before the sign test: 0x1FF with hh is -1 when signed, and 255 in the
    // unsigned branch.
    const tol::s32 v = spec.length == 2   ? static_cast<tol::s8>(value)
                       : spec.length == 1 ? static_cast<tol::s16>(value)
                                          : value;
    negative = v < 0;
    // Negated as unsigned, because the smallest s32 has no positive counterpart: -2147483648 gives
    // the magnitude 0x80000000.
    magnitude = negative ? 0u - static_cast<u32>(v) : static_cast<u32>(v);
  } else {
    const u32 v = static_cast<u32>(value);
    magnitude = spec.length == 2 ? (v & 0xFF) : spec.length == 1 ? (v & 0xFFFF) : v;
  }
  const u32 base = spec.conversion == 'o' ? 8 : (spec.conversion == 'x' || spec.conversion == 'X') ? 16 : 10;
  const char* symbols = spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string digits;
  // Tests for 0 after the first digit, so the value 0 still yields "0".
  for (u32 m = magnitude;;) {
    digits.insert(digits.begin(), symbols[m % base]);
    m /= base;
    if (m == 0) {
      break;
    }
  }
  if (spec.precision) {
    if (*spec.precision == 0 && magnitude == 0) {
      digits.clear();
    }
    if (digits.size() < *spec.precision) {
      digits.insert(0, *spec.precision - digits.size(), '0');
    }
  }
  // A literal, not a string: GCC 12 flags a short string built from one as
  // maybe-uninitialised in optimised builds.
  std::string_view prefix;
  if (is_signed) {
    prefix = negative ? "-" : spec.plus ? "+" : spec.space ? " " : "";
  } else if (spec.alternate) {
    // Runs after the precision, so a zero that the padding already put in front is not doubled,
    // and the value 0 with precision 0 still prints "0".
    if (spec.conversion == 'o' && (digits.empty() || digits[0] != '0')) {
      digits.insert(0, 1, '0');
    } else if ((spec.conversion == 'x' || spec.conversion == 'X') && magnitude != 0) {
      prefix = spec.conversion == 'x' ? "0x" : "0X";
    }
  }
  const std::size_t length = prefix.size() + digits.size();
  if (length >= spec.width) {
    return std::string(prefix) + digits;
  }
  const std::size_t fill = spec.width - length;
  // Left alignment wins over zero fill, and a precision turns zero fill off. For -42 in width 6,
  // zero fill goes behind the sign and gives "-00042"; a precision of 3 gives "  -042".
  if (spec.left) {
    return std::string(prefix) + digits + std::string(fill, ' ');
  }
  if (spec.zero && !spec.precision) {
    return std::string(prefix) + std::string(fill, '0') + digits;
  }
  return std::string(fill, ' ').append(prefix) + digits;
}

tol::s32 sprintf(u32 buffer, u32 size, u32 format, const tol::s32* values, u32 count) {
  // Turns each s32 into a FormatArg; the list is built on this vector, which lives until the
  // formatter returns.
  std::vector<FormatArg> args(values, values + count);
  const FormatRules rules{size, "diuxXc"};
  FormatArgList list(args);
  return Format(buffer, rules, format, list);
}

}  // namespace crt
