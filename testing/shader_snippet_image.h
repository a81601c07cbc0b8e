#pragma once

// The shader generators' image data for tests: at each snippet format's
// address a tagged format built from the values the generator passes
// («820B3008:%d,%s» for an integer and a text), assembly formats with one
// %s per section block, and the wide assertion texts. Generated text then
// reads as a trace of which snippets were appended with which values.

#include <initializer_list>
#include <string>
#include <string_view>

#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

class ShaderSnippetImage {
 public:
  explicit ShaderSnippetImage(ImageBuilder& image) : image_(image) {}

  // `values` names each placeholder in order: 'd' an integer word (%d),
  // 'x' one in hexadecimal (%X), 's' a guest text (%s), 'g' a double (%g).
  void Format(tol::u32 address, std::string_view values = "");
  void Formats(std::initializer_list<std::pair<tol::u32, std::string_view>> formats);
  // An assembly format: «A:[%s][%s]…» with one %s per block.
  void Assembly(tol::u32 address, tol::u32 blocks);
  // A format of the port's own text, for formats a test shapes itself.
  void Raw(tol::u32 address, std::string_view format);
  // A wide text (big-endian UTF-16 with its zero), as the assertion texts are.
  void Wide(tol::u32 address, std::u16string_view text);

  // The text the format at `address` gives for these values, already
  // converted: Tag(0x820B3008, {"5", "abc"}) is «820B3008:5,abc».
  static std::string Tag(tol::u32 address, std::initializer_list<std::string_view> values = {});

 private:
  ImageBuilder& image_;
};

}  // namespace orv::testing
