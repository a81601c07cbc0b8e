#include "platform/crt/crt_string.h"

#include <cctype>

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

}  // namespace

namespace crt {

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
    char digits[16];
    u32 length = 0;
    bool negative = false;
    const auto value = [&]() { return next_value < count ? values[next_value] : 0; };
    switch (conversion) {
      case '%':
        put('%');
        f = g;
        continue;
      case 'd':
      case 'i': {
        const tol::s32 v = value();
        negative = v < 0;
        u32 magnitude = negative ? 0u - static_cast<u32>(v) : static_cast<u32>(v);
        do {
          digits[length++] = static_cast<char>('0' + magnitude % 10);
          magnitude /= 10;
        } while (magnitude != 0);
        break;
      }
      case 'u': {
        u32 v = static_cast<u32>(value());
        do {
          digits[length++] = static_cast<char>('0' + v % 10);
          v /= 10;
        } while (v != 0);
        break;
      }
      case 'x':
      case 'X': {
        const char* hex = conversion == 'x' ? "0123456789abcdef" : "0123456789ABCDEF";
        u32 v = static_cast<u32>(value());
        do {
          digits[length++] = hex[v & 15];
          v >>= 4;
        } while (v != 0);
        break;
      }
      case 'c':
        digits[length++] = static_cast<char>(value());
        break;
      default:
        // Not a conversion this formatter knows: the '%' stands as it is.
        put(c);
        continue;
    }
    ++next_value;
    const u32 body = length + (negative ? 1 : 0);
    const u32 pad = width > body ? width - body : 0;
    if (!left && !zero) {
      for (u32 i = 0; i < pad; ++i) {
        put(' ');
      }
    }
    if (negative) {
      put('-');
    }
    if (!left && zero) {
      for (u32 i = 0; i < pad; ++i) {
        put('0');
      }
    }
    while (length != 0) {
      put(static_cast<u8>(digits[--length]));
    }
    if (left) {
      for (u32 i = 0; i < pad; ++i) {
        put(' ');
      }
    }
    f = g;
  }
  Store<u8>(buffer + out, 0);
  return fits ? static_cast<tol::s32>(out) : -1;
}

}  // namespace crt
