#pragma once

// The element, attribute and keyword texts of the object framework's
// definition documents (the game image's; these are the port's). One set:
// the object reader, the document readers built on it, the tests and the
// project's definition files all use these.

#include <array>
#include <string_view>

#include "port/generated/default/orvendrake_pch.h"

namespace object_definition {

// Elements, in the order the start-element handler compares them.
inline constexpr std::string_view kRootElement = "ObjectDefinitions";   // nothing made
inline constexpr std::string_view kLibraryElement = "Library";          // encloses voice pools and fade sets
inline constexpr std::string_view kCategoryElement = "Category";        // a level control, the second slot list
inline constexpr std::string_view kSubCategoryElement = "SubCategory";  // a level control, the second slot list
inline constexpr std::string_view kMixElement = "Mix";                  // a level control, the first slot list
inline constexpr std::string_view kBankElement = "Bank";                // a data reference, the bank list
inline constexpr std::string_view kBankRecordElement = "BankRecord";    // a sound-data record, the class-6 list
inline constexpr std::string_view kVoicePoolElement = "VoicePool";      // only directly inside a library
inline constexpr std::string_view kChainElement = "Chain";              // a fade set, the class-9 list
inline constexpr std::string_view kChainRecordElement = "ChainRecord";  // a fade set's entry

// The name attribute, which every document reader of the framework shares.
inline constexpr std::string_view kNameAttribute = "Name";

// Attributes.
inline constexpr std::string_view kParentAttribute = "Parent";        // a sub-category's link
inline constexpr std::string_view kLinkAttribute = "Link";            // a sub-category's or a mix's link
inline constexpr std::string_view kMixParentAttribute = "MixParent";  // a mix's link within the mixes
inline constexpr std::string_view kVoicesAttribute = "Voices";        // a voice pool's voice count
inline constexpr std::string_view kFileAttribute =
    "File";  // a bank's file; a sound-data record's file, or its offset in its bank
inline constexpr std::string_view kSizeAttribute = "Size";  // a bank's data size
inline constexpr std::string_view kModeAttribute =
    "Mode";  // a sound-data record's source: a file of its own, or a bank
inline constexpr std::string_view kFormatAttribute = "Format";    // a sound-data record's format code
inline constexpr std::string_view kCommentAttribute = "Comment";  // read and ignored
inline constexpr std::string_view kStartAttribute = "Start";      // a sound-data record's start position
inline constexpr std::string_view kStreamAttribute = "Stream";    // a sound-data record's streamed flag
inline constexpr std::string_view kEnabledAttribute = "Enabled";  // a fade set's applied flag
inline constexpr std::string_view kLimitAttribute = "Limit";      // a fade set's fade time, an entry's ramp durations
inline constexpr std::string_view kCountAttribute = "Count";      // an entry's end level
inline constexpr std::string_view kValueAttribute = "Value";      // an entry's end factor

// The mode keywords and the source kinds they give (a file of its own, a
// loaded bank); any other text gives 0.
inline constexpr std::string_view kStreamedMode = "Streamed";  // 3
inline constexpr std::string_view kResidentMode = "Resident";  // 4
inline constexpr u8 kStreamedModeCode = 3;
inline constexpr u8 kResidentModeCode = 4;

// The code keywords, compared in this order without regard to case; no
// match gives 0. Codes 2 and 3 have no keyword, code 11 has two.
struct Keyword {
  std::string_view text;
  u8 code;
};
inline constexpr std::array<Keyword, 14> kFormatKeywords = {{
    {"Pcm", 1},
    {"Xma", 7},
    {"Xma2", 8},
    {"Wma", 9},
    {"WmaPro", 10},
    {"Pcm8", 4},
    {"Adpcm", 6},
    {"Pcm24", 5},
    {"Float", 11},
    {"PcmFloat", 11},
    {"Mp3", 12},
    {"Vorbis", 13},
    {"Opus", 14},
    {"Silent", 15},
}};

}  // namespace object_definition
