/*
 * Stores tagged printf-style formats in the image and builds the text they give once filled in, so
 * a test can compare generated shader text with a row of tags. Format and Tag must keep the same
 * frame, address digits and commas, or the two texts no longer match.
 */
#include "testing/shader_snippet_image.h"

#include <stdexcept>

#include <fmt/format.h>

#include "kit/core/guest_memory.h"

namespace orv::testing {

namespace {
constexpr std::string_view kOpen = "\u00AB";
constexpr std::string_view kClose = "\u00BB";
}  // namespace

// For address 0x820B3008 and the kinds d and s the image gets «820B3008:%d,%s». An unknown kind
// throws before anything is stored.
void ShaderSnippetImage::Format(tol::u32 address, std::string_view values) {
  std::string format = fmt::format("{}{:08X}:", kOpen, address);
  for (size_t i = 0; i < values.size(); ++i) {
    if (i != 0) format += ',';
    switch (values[i]) {
      case 'd':
        format += "%d";
        break;
      case 'x':
        format += "%X";
        break;
      case 's':
        format += "%s";
        break;
      case 'g':
        format += "%g";
        break;
      default:
        throw std::invalid_argument("snippet value kinds are d, x, s and g");
    }
  }
  format += kClose;
  image_.TextAt(address, format);
}

void ShaderSnippetImage::Formats(std::initializer_list<std::pair<tol::u32, std::string_view>> formats) {
  for (const auto& [address, values] : formats) Format(address, values);
}

void ShaderSnippetImage::Assembly(tol::u32 address, tol::u32 blocks) {
  std::string format = fmt::format("{}{:08X}:", kOpen, address);
  for (tol::u32 i = 0; i < blocks; ++i) format += "[%s]";
  format += kClose;
  image_.TextAt(address, format);
}

void ShaderSnippetImage::Raw(tol::u32 address, std::string_view format) { image_.TextAt(address, format); }

// The loop runs one step past the last character to store the closing zero, so the text takes 2 *
// (size + 1) bytes.
void ShaderSnippetImage::Wide(tol::u32 address, std::u16string_view text) {
  for (size_t i = 0; i <= text.size(); ++i) {
    tol::memory::Store<tol::u16>(address + 2 * static_cast<tol::u32>(i), i < text.size() ? text[i] : 0);
  }
}

std::string ShaderSnippetImage::Tag(tol::u32 address, std::initializer_list<std::string_view> values) {
  std::string tag = fmt::format("{}{:08X}:", kOpen, address);
  bool first = true;
  for (std::string_view value : values) {
    if (!first) tag += ',';
    tag += value;
    first = false;
  }
  tag += kClose;
  return tag;
}

}  // namespace orv::testing
