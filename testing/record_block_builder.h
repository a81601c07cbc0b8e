#pragma once

// Blocks of stored framework records, as a definition file's data holds
// them: banks, linked records, attenuated objects and object groups one
// after another, each at a multiple of 4, their texts and group chains as
// offsets from the block's start (what the link methods relocate). The
// type-name identifiers are fixture values; a fixture installs them in the
// type words of the four kinds.

#include <string>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

inline constexpr tol::u32 kFixtureBankId = 0xB0000001;
inline constexpr tol::u32 kFixtureLinkedId = 0xB0000002;
inline constexpr tol::u32 kFixtureAttenuatedId = 0xB0000003;
inline constexpr tol::u32 kFixtureGroupId = 0xB0000004;

class RecordBlockBuilder {
 public:
  // Each answers the record's offset in the block.
  tol::u32 Bank(tol::u32 identifier, const std::string& text = {});
  tol::u32 Linked(tol::u32 identifier, const std::string& text = {});
  tol::u32 Attenuated(tol::u32 identifier);
  // A group with `members` chain nodes after it.
  tol::u32 Group(tol::u32 identifier, tol::u32 members);
  // A record of no known kind, which ends a walk.
  tol::u32 Unknown();

  const std::vector<tol::u8>& bytes() const { return bytes_; }
  // The block with every word in the other byte order.
  std::vector<tol::u8> Swapped() const;

 private:
  tol::u32 Begin(tol::u32 type, tol::u32 identifier, tol::u32 size);
  void Word(tol::u32 offset, tol::u32 value);
  tol::u32 AppendText(const std::string& text);
  std::vector<tol::u8> bytes_;
};

}  // namespace orv::testing
