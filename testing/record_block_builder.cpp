/*
 * Appends big-endian records to one growing byte vector and links them by offsets from its start.
 * Begin opens a record, and its text or chain nodes are appended behind it. Offsets stay right
 * when the vector moves its storage, which pointers would not.
 */
#include "testing/record_block_builder.h"

namespace orv::testing {

using tol::u32;

namespace {
constexpr u32 kStoredTypeCode = 7;
}

void RecordBlockBuilder::Word(u32 offset, u32 value) {
  for (u32 i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<tol::u8>(value >> (24 - 8 * i));
}

u32 RecordBlockBuilder::Begin(u32 type, u32 identifier, u32 size) {
  // A text can end at any byte, so the block is padded first: 61 bytes become 64.
  bytes_.resize((bytes_.size() + 3) & ~size_t{3}, 0);
  const u32 at = static_cast<u32>(bytes_.size());
  bytes_.resize(at + size, 0);
  Word(at, kStoredTypeCode);
  Word(at + 4, type);
  Word(at + 8, identifier);
  return at;
}

u32 RecordBlockBuilder::AppendText(const std::string& text) {
  const u32 at = static_cast<u32>(bytes_.size());
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
  bytes_.push_back(0);
  return at;
}

u32 RecordBlockBuilder::Bank(u32 identifier, const std::string& text) {
  const u32 at = Begin(kFixtureBankId, identifier, 24);
  // Without a text the word keeps the 0 that Begin filled in.
  if (!text.empty()) Word(at + 12, AppendText(text));
  return at;
}

u32 RecordBlockBuilder::Linked(u32 identifier, const std::string& text) {
  const u32 at = Begin(kFixtureLinkedId, identifier, 60);
  if (!text.empty()) Word(at + 40, AppendText(text));
  return at;
}

u32 RecordBlockBuilder::Attenuated(u32 identifier) { return Begin(kFixtureAttenuatedId, identifier, 216); }

u32 RecordBlockBuilder::Group(u32 identifier, u32 members) {
  const u32 at = Begin(kFixtureGroupId, identifier, 204);
  // `link` is the place of the word that takes the next node's offset: first the group's own, then
  // each node's second word. For a group at 0 with two members, word 192 holds 204, word 208 holds
  // 212, and word 216 stays 0 and ends the chain.
  u32 link = at + 192;
  for (u32 i = 0; i < members; ++i) {
    const u32 node = static_cast<u32>(bytes_.size());
    bytes_.resize(node + 8, 0);
    Word(link, node);
    link = node + 4;
  }
  return at;
}

u32 RecordBlockBuilder::Unknown() { return Begin(0x12345678, 0, 8); }

std::vector<tol::u8> RecordBlockBuilder::Swapped() const {
  // Works on a copy padded to whole words; text bytes are reversed along with the rest.
  std::vector<tol::u8> out = bytes_;
  out.resize((out.size() + 3) & ~size_t{3}, 0);
  for (size_t i = 0; i + 4 <= out.size(); i += 4) {
    std::swap(out[i], out[i + 3]);
    std::swap(out[i + 1], out[i + 2]);
  }
  return out;
}

}  // namespace orv::testing
