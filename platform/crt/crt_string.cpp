#include "platform/crt/crt_string.h"

#include <cctype>
#include <string>
#include <string_view>

#include "kit/core/guest_memory.h"

namespace {

using tol::u32;
using tol::u8;
using tol::memory::Load;
using tol::memory::Store;

thread_local u32 t_strtok_next = 0;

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

// The host bytes of a range are contiguous unless it crosses into the
// shifted high range.
bool Contiguous(u32 address, u32 count) {
  return count == 0 || address >= tol::layout::kHighRangeStart ||
         tol::u64{address} + count <= tol::layout::kHighRangeStart;
}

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
  for (; i < count; ++i) {
    Store<u8>(dest + i, 0);
  }
  return dest;
}

tol::s32 strcmp(u32 a, u32 b) {
  for (u32 i = 0;; ++i) {
    u8 x = Load<u8>(a + i);
    u8 y = Load<u8>(b + i);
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
    int x = std::tolower(Load<u8>(a + i));
    int y = std::tolower(Load<u8>(b + i));
    if (x != y) {
      return x < y ? -1 : 1;
    }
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
  return FormatStringTexts(buffer, size, format, &text, 1);
}

tol::s32 FormatStringTexts(u32 buffer, u32 size, u32 format, const u32* texts, u32 count) {
  if (size == 0) {
    return -1;
  }
  u32 out = 0;
  u32 next_text = 0;
  bool fits = true;
  auto put = [&](u8 c) {
    if (out + 1 < size) {
      Store<u8>(buffer + out++, c);
    } else {
      fits = false;
    }
  };
  for (u32 f = format;; ++f) {
    u8 c = Load<u8>(f);
    if (c == 0) {
      break;
    }
    if (c == '%' && Load<u8>(f + 1) == 's') {
      u32 text = count == 0 ? 0 : texts[next_text < count ? next_text : count - 1];
      ++next_text;
      for (u32 t = text; t != 0 && Load<u8>(t) != 0; ++t) {
        put(Load<u8>(t));
      }
      ++f;
    } else if (c == '%' && Load<u8>(f + 1) == '%') {
      put('%');
      ++f;
    } else {
      put(c);
    }
  }
  Store<u8>(buffer + out, 0);
  return fits ? static_cast<tol::s32>(out) : -1;
}

namespace crt {

std::string FormatInteger(const IntegerConversion& spec, tol::s32 value) {
  const bool is_signed = spec.conversion == 'd' || spec.conversion == 'i';
  bool negative = false;
  u32 magnitude;
  if (is_signed) {
    const tol::s32 v = spec.length == 2   ? static_cast<tol::s8>(value)
                       : spec.length == 1 ? static_cast<tol::s16>(value)
                                          : value;
    negative = v < 0;
    magnitude = negative ? 0u - static_cast<u32>(v) : static_cast<u32>(v);
  } else {
    const u32 v = static_cast<u32>(value);
    magnitude = spec.length == 2 ? (v & 0xFF) : spec.length == 1 ? (v & 0xFFFF) : v;
  }
  const u32 base = spec.conversion == 'o' ? 8 : (spec.conversion == 'x' || spec.conversion == 'X') ? 16 : 10;
  const char* symbols = spec.conversion == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string digits;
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
  if (spec.left) {
    return std::string(prefix) + digits + std::string(fill, ' ');
  }
  if (spec.zero && !spec.precision) {
    return std::string(prefix) + std::string(fill, '0') + digits;
  }
  return std::string(fill, ' ').append(prefix) + digits;
}

tol::s32 sprintf(u32 buffer, u32 size, u32 format, const tol::s32* values, u32 count) {
  if (size == 0) {
    return -1;
  }
  u32 out = 0;
  u32 next_value = 0;
  bool fits = true;
  auto put = [&](u8 c) {
    if (out + 1 < size) {
      Store<u8>(buffer + out++, c);
    } else {
      fits = false;
    }
  };
  for (u32 f = format;; ++f) {
    const u8 c = Load<u8>(f);
    if (c == 0) {
      break;
    }
    if (c != '%') {
      put(c);
      continue;
    }
    // Flags and width; a width past what a buffer could hold is kept
    // from growing without end.
    u32 g = f + 1;
    bool left = false;
    bool zero = false;
    for (;; ++g) {
      const u8 flag = Load<u8>(g);
      if (flag == '-') {
        left = true;
      } else if (flag == '0') {
        zero = true;
      } else {
        break;
      }
    }
    u32 width = 0;
    for (u8 d = Load<u8>(g); d >= '0' && d <= '9'; d = Load<u8>(++g)) {
      width = width < 100000 ? width * 10 + (d - '0') : width;
    }
    const u8 conversion = Load<u8>(g);
    const tol::s32 value = next_value < count ? values[next_value] : 0;
    std::string text;
    switch (conversion) {
      case '%':
        put('%');
        f = g;
        continue;
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X': {
        IntegerConversion spec;
        spec.left = left;
        spec.zero = zero;
        spec.width = width;
        spec.conversion = static_cast<char>(conversion);
        text = FormatInteger(spec, value);
        break;
      }
      case 'c': {
        const std::size_t fill = width > 1 ? width - 1 : 0;
        const char pad = zero && !left ? '0' : ' ';
        text = left ? std::string(1, static_cast<char>(value)) + std::string(fill, ' ')
                    : std::string(fill, pad) + static_cast<char>(value);
        break;
      }
      default:
        // Not a conversion this formatter knows: the '%' stands as it is.
        put(c);
        continue;
    }
    ++next_value;
    for (const char ch : text) {
      put(static_cast<u8>(ch));
    }
    f = g;
  }
  Store<u8>(buffer + out, 0);
  return fits ? static_cast<tol::s32>(out) : -1;
}

}  // namespace crt
