#pragma once

// What the sound definition reader's handlers share: the reader's view,
// the value conversions of definition texts and the element tests.

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/sound/definitions/sound_definition_reader.h"
#include "port/generated/default/orvendrake_pch.h"

namespace sound_definition {

inline SoundDefinitionReader& Reader(u32 reader) { return *Translate<SoundDefinitionReader>(reader); }

// Values and names come through the parser's 128-byte buffer.
inline std::string_view Text(u32 address) {
  const char* text = Translate<char>(address);
  return {text, strnlen(text, DefinitionReader::kNameSize)};
}

// The run time's atoi: leading white space, a sign, digits; 0 for no
// number. Values past 32 bits keep their low bits.
inline s32 Integer(u32 value) {
  return static_cast<s32>(static_cast<u32>(std::strtoll(std::string(Text(value)).c_str(), nullptr, 10)));
}
// atof rounded to single precision; a value past the float range becomes
// an infinity of its sign rather than an undefined conversion.
inline f32 Float(u32 value) {
  const double d = std::strtod(std::string(Text(value)).c_str(), nullptr);
  if (std::isnan(d)) return static_cast<f32>(d);
  if (d > FLT_MAX) return INFINITY;
  if (d < -FLT_MAX) return -INFINITY;
  return static_cast<f32>(d);
}
inline u32 Identifier(u32 value) { return NameId(Text(value)); }
// 1 unless the text begins with the digit zero (an empty text gives 1).
inline u8 Switch(u32 value) { return Text(value).starts_with('0') ? 0 : 1; }

inline bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The element tests on the reader's stack.
struct Elements {
  const ObjectDefinitionReader& r;
  std::string_view child;
  // The innermost open element, read once: no handler opens or closes one.
  std::string_view element;

  explicit Elements(const SoundDefinitionReader& reader)
      : r(reader.base),
        child(reader.base.base.currentChild, strnlen(reader.base.base.currentChild, DefinitionReader::kNameSize)),
        element(reader.base.CurrentElement()) {}
  bool In(std::string_view e) const { return !e.empty() && element == e; }
  bool Is(std::string_view element, std::string_view attribute) const { return In(element) && child == attribute; }
  // False with fewer than two open elements: there is no parent.
  bool Parent(std::string_view element) const { return r.InsideElement(element); }
  bool HasParent() const { return r.base.depth >= 2; }
};

}  // namespace sound_definition
