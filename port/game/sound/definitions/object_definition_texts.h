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
inline constexpr std::string_view kRootElement = "ObjectDefinitions";  // nothing made
inline constexpr std::string_view kLibraryElement = "Library";  // encloses voice pools and chains
inline constexpr std::string_view kCategoryElement = "Category";  // first A slot, first collection
inline constexpr std::string_view kSubCategoryElement = "SubCategory";  // second A slot, first collection
inline constexpr std::string_view kMixElement = "Mix";  // third A slot, second collection
inline constexpr std::string_view kBankElement = "Bank";  // B slot, the bank table
inline constexpr std::string_view kBankRecordElement = "BankRecord";  // C slot, the linked records
inline constexpr std::string_view kVoicePoolElement = "VoicePool";  // D slot, only directly inside a library
inline constexpr std::string_view kChainElement = "Chain";  // chain slot
inline constexpr std::string_view kChainRecordElement = "ChainRecord";  // record slot

// The name attribute, which every document reader of the framework shares.
inline constexpr std::string_view kNameAttribute = "Name";

// Attributes.
inline constexpr std::string_view kParentAttribute = "Parent";  // a sub-category's link
inline constexpr std::string_view kLinkAttribute = "Link";  // a sub-category's or a mix's link
inline constexpr std::string_view kMixParentAttribute = "MixParent";  // a mix's link within the mixes
inline constexpr std::string_view kVoicesAttribute = "Voices";  // a voice pool's entry count
inline constexpr std::string_view kFileAttribute = "File";  // a bank's or a bank record's text
inline constexpr std::string_view kSizeAttribute = "Size";  // a bank's integer
inline constexpr std::string_view kModeAttribute = "Mode";  // a bank record's mode keyword
inline constexpr std::string_view kFormatAttribute = "Format";  // a bank record's code keyword
inline constexpr std::string_view kCommentAttribute = "Comment";  // read and ignored
inline constexpr std::string_view kRateAttribute = "Rate";  // a bank record's integer
inline constexpr std::string_view kLoopAttribute = "Loop";  // a bank record's flag
inline constexpr std::string_view kEnabledAttribute = "Enabled";  // a chain's flag
inline constexpr std::string_view kLimitAttribute = "Limit";  // a chain's and a chain record's limit
inline constexpr std::string_view kCountAttribute = "Count";  // a chain record's count
inline constexpr std::string_view kValueAttribute = "Value";  // a chain record's number

// The mode keywords and the codes they give; any other text gives 0.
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
