#pragma once

// The syntax texts of definition documents (the game image's; these are
// the port's, chosen so that a well-formed definition is also a well-formed
// document for common element-and-attribute tools).

#include <array>
#include <string_view>

namespace definition_syntax {

// The declaration: its opener at the text's first byte, its closer, and the
// two keys read inside it.
inline constexpr std::string_view kDeclarationOpener = "<?xml";  // 5 characters
inline constexpr std::string_view kDeclarationCloser = "?>";     // 2
inline constexpr std::string_view kVersionKey = "version";       // 7: its quoted value is a number
inline constexpr std::string_view kEncodingKey = "encoding";     // 8: its quoted value is a name
// The encoding names: a text whose encoding is entry 0 (or a beginning of
// it, the empty name too) is refused; entry 1 or any other name is read.
inline constexpr std::array<std::string_view, 2> kEncodingNames = {"UTF-16", "UTF-8"};
inline constexpr unsigned kAcceptedEncoding = 1;
// Tags that begin with it are skipped up to their first '>'.
inline constexpr std::string_view kCommentOpener = "<!--";  // 4

static_assert(kDeclarationOpener.size() == 5 && kDeclarationCloser.size() == 2);
static_assert(kVersionKey.size() == 7 && kEncodingKey.size() == 8 && kCommentOpener.size() == 4);

}  // namespace definition_syntax
