/*
 * Lays sound definition records end to end in one growing byte vector and refers to them by
 * offset, so links survive a reallocation. Records start through one routine that aligns,
 * zero-fills and writes the header words; each kind then fills in its own words and appends its
 * text or chain nodes behind. A whole image is built from a description with the high byte first,
 * then damaged, and swapped last.
 */
#include "tools/definition_image/definition_image_builder.h"

#include <utility>

namespace orv::tools {

using tol::u32;

namespace {
constexpr u32 kStoredTypeCode = 7;
constexpr u32 kBankSize = 24;
constexpr u32 kLinkedSize = 60;
constexpr u32 kAttenuatedSize = 216;
constexpr u32 kGroupSize = 204;
constexpr u32 kChainWord = 192;
constexpr u32 kNodeSize = 8;

// Stores the high byte first, so 7 becomes 00 00 00 07. It overwrites and never grows the vector,
// which must already reach offset + 4.
void PutWord(std::vector<tol::u8>& bytes, u32 offset, u32 value) {
  for (u32 i = 0; i < 4; ++i) bytes[offset + i] = static_cast<tol::u8>(value >> (24 - 8 * i));
}
}  // namespace

void DefinitionImageBuilder::Word(u32 offset, u32 value) { PutWord(bytes_, offset, value); }

u32 DefinitionImageBuilder::Begin(u32 type, u32 identifier, u32 size) {
  // A text can end anywhere, so the end is rounded up first, for example from 129 to 132.
  bytes_.resize((bytes_.size() + 3) & ~size_t{3}, 0);
  const u32 at = static_cast<u32>(bytes_.size());
  bytes_.resize(at + size, 0);
  Word(at, kStoredTypeCode);
  Word(at + 4, type);
  Word(at + 8, identifier);
  return at;
}

u32 DefinitionImageBuilder::AppendText(const std::string& text) {
  const u32 at = static_cast<u32>(bytes_.size());
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
  bytes_.push_back(0);
  return at;
}

u32 DefinitionImageBuilder::Bank(u32 identifier, const std::string& text, u32 size) {
  const u32 at = Begin(kinds_.bank, identifier, kBankSize);
  Word(at + 16, size);
  // Without a text the offset word keeps the zero that Begin filled in.
  if (!text.empty()) Word(at + 12, AppendText(text));
  return at;
}

u32 DefinitionImageBuilder::Linked(u32 identifier, const std::string& text) {
  const u32 at = Begin(kinds_.linked, identifier, kLinkedSize);
  if (!text.empty()) Word(at + 40, AppendText(text));
  return at;
}

u32 DefinitionImageBuilder::Attenuated(u32 identifier) { return Begin(kinds_.attenuated, identifier, kAttenuatedSize); }

u32 DefinitionImageBuilder::Group(u32 identifier, u32 members) {
  const u32 at = Begin(kinds_.group, identifier, kGroupSize);
  // The place that receives the next node's offset: first the group's chain word, then the second
  // word of the newest node. The last one stays zero. A group at 0 with two members stores 204 at
  // 192 and 212 at 208.
  u32 link = at + kChainWord;
  for (u32 i = 0; i < members; ++i) {
    const u32 node = static_cast<u32>(bytes_.size());
    bytes_.resize(node + kNodeSize, 0);
    Word(link, node);
    link = node + 4;
  }
  return at;
}

u32 DefinitionImageBuilder::Unknown() { return Begin(0x12345678, 0, 8); }

std::vector<tol::u8> DefinitionImageBuilder::Swapped() const {
  std::vector<tol::u8> out = bytes_;
  out.resize((out.size() + 3) & ~size_t{3}, 0);
  // Texts are reversed along with the numbers: "bank" becomes "knab".
  for (size_t i = 0; i + 4 <= out.size(); i += 4) {
    std::swap(out[i], out[i + 3]);
    std::swap(out[i + 1], out[i + 2]);
  }
  return out;
}

std::vector<tol::u8> BuildDefinitionImage(const DefinitionImage& image) {
  DefinitionImageBuilder b(image.kinds);
  u32 last_text = 0;
  for (const ImageBank& bank : image.banks) b.Bank(bank.identifier, bank.file, bank.size);
  for (const ImageData& data : image.data) b.Linked(data.identifier, data.name);
  for (u32 sound : image.sounds) b.Attenuated(sound);
  u32 last_group = 0;
  u32 last_members = 0;
  for (const ImageGroup& group : image.groups) {
    last_group = b.Group(group.identifier, group.members);
    last_members = group.members;
  }
  if (image.damage == ImageDamage::kUnterminatedText) {
    // A last record whose text is the image's last bytes, its terminator
    // cut off.
    const u32 at = b.Linked(0x7E7E7E7E, "open");
    last_text = at + kLinkedSize;
  }
  std::vector<tol::u8> bytes = b.bytes();
  switch (image.damage) {
    case ImageDamage::kNone:
      break;
    case ImageDamage::kCutRecord:
      if (bytes.size() > 4) bytes.resize(bytes.size() - 4);
      break;
    case ImageDamage::kUnterminatedText:
      // Keeps the four letters and drops both zeros. The length stays a multiple of 4, so the
      // padding before a swap adds no new terminator.
      bytes.resize(last_text + 4);
      break;
    case ImageDamage::kChainTurningBack:
      if (last_members >= 2) {
        // Nodes follow their group 8 bytes apart; with three members the last link lies at first +
        // 20.
        const u32 first = last_group + kGroupSize;
        PutWord(bytes, first + (last_members - 1) * kNodeSize + 4, first);
      }
      break;
  }
  // Comes after the damage because PutWord writes high byte first only.
  if (image.otherByteOrder) {
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      std::swap(bytes[i], bytes[i + 3]);
      std::swap(bytes[i + 1], bytes[i + 2]);
    }
  }
  return bytes;
}

DefinitionImage SampleDefinitionImage() {
  DefinitionImage image;
  image.banks = {{0xA1, "bank_a.bin", 16}, {0xA2, "", 0}};
  image.data = {{0xC1, "voice_a"}, {0xC2, ""}};
  image.sounds = {0x50, 0x51};
  image.groups = {{0x40, 2}, {0x41, 0}};
  return image;
}

}  // namespace orv::tools
