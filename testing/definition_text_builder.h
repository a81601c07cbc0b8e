#pragma once

// Generated definition texts for the definition reader's tests and
// benchmark: a declaration, then one root element with nested elements,
// attributes in both kinds of quotes, text and comments. Every text is
// well formed for the reader and for common element-and-attribute tools
// alike: names of at most 28 characters, at most twelve levels, no element
// inside one of its own name, no markup characters in values or text.

#include <cstddef>
#include <random>
#include <string>

namespace orv::testing {

// The declaration line every generated text begins with.
std::string DefinitionDeclaration();

// The object reader's sample body (no declaration): every element kind
// and every attribute of the object framework's definitions, with the
// edge cases of their conversions.
std::string ObjectDefinitionSample();

// One document of random shape; at least `min_size` bytes (a small one
// when 0), with at most `max_depth` levels (1 to 12).
std::string GenerateDefinitionText(std::mt19937& rng, std::size_t min_size = 0, int max_depth = 12);

}  // namespace orv::testing
