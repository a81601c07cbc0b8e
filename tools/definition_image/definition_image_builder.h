#pragma once

// Binary sound definition images for tests and fuzz seeds: stored framework
// records one after another, as the binary definition loader reads them
// whole from a file and uses them in place. Banks, sound-data records,
// attenuated objects and object groups, each at a multiple of 4, their
// texts and group chains as offsets from the image's start (what the link
// methods relocate). The type-name identifiers of the four kinds are the
// builder's to choose (fixture values by default); a reader installs the
// same ones in its type words. One damage switch makes a malformed image
// of that kind.

#include <string>
#include <vector>

#include "kit/core/types.h"

namespace orv::tools {

inline constexpr tol::u32 kFixtureBankId = 0xB0000001;
inline constexpr tol::u32 kFixtureLinkedId = 0xB0000002;
inline constexpr tol::u32 kFixtureAttenuatedId = 0xB0000003;
inline constexpr tol::u32 kFixtureGroupId = 0xB0000004;

// The type-name identifiers written at +4 of each kind.
struct RecordKinds {
  tol::u32 bank = kFixtureBankId;
  tol::u32 linked = kFixtureLinkedId;
  tol::u32 attenuated = kFixtureAttenuatedId;
  tol::u32 group = kFixtureGroupId;
};

class DefinitionImageBuilder {
 public:
  DefinitionImageBuilder() = default;
  explicit DefinitionImageBuilder(const RecordKinds& kinds) : kinds_(kinds) {}

  // Each answers the record's offset in the image. A bank names its data
  // file and its size; a sound-data record its name.
  tol::u32 Bank(tol::u32 identifier, const std::string& text = {}, tol::u32 size = 0);
  tol::u32 Linked(tol::u32 identifier, const std::string& text = {});
  tol::u32 Attenuated(tol::u32 identifier);
  // A group with `members` chain nodes after it.
  tol::u32 Group(tol::u32 identifier, tol::u32 members);
  // A record of no known kind, which ends a walk.
  tol::u32 Unknown();

  const std::vector<tol::u8>& bytes() const { return bytes_; }
  // The image with every word in the other byte order.
  std::vector<tol::u8> Swapped() const;

 private:
  tol::u32 Begin(tol::u32 type, tol::u32 identifier, tol::u32 size);
  void Word(tol::u32 offset, tol::u32 value);
  tol::u32 AppendText(const std::string& text);
  RecordKinds kinds_;
  std::vector<tol::u8> bytes_;
};

// A whole image from a description: the banks first (the bank pass ends at
// the first record of another kind), then the sound-data records, the
// attenuated objects and the groups.
struct ImageBank {
  tol::u32 identifier;
  std::string file;  // its data file, empty for none
  tol::u32 size = 0;
};
struct ImageData {
  tol::u32 identifier;
  std::string name;
};
struct ImageGroup {
  tol::u32 identifier;
  tol::u32 members = 0;
};

enum class ImageDamage {
  kNone,
  kCutRecord,         // the last record ends past the image
  kUnterminatedText,  // the last text runs into the image's end
  kChainTurningBack,  // the last group's chain points back at its first node
};

struct DefinitionImage {
  RecordKinds kinds;
  std::vector<ImageBank> banks;
  std::vector<ImageData> data;
  std::vector<tol::u32> sounds;  // attenuated objects by identifier
  std::vector<ImageGroup> groups;
  bool otherByteOrder = false;
  ImageDamage damage = ImageDamage::kNone;
};

std::vector<tol::u8> BuildDefinitionImage(const DefinitionImage& image);

// An image with every kind, two banks with data files among them.
DefinitionImage SampleDefinitionImage();

}  // namespace orv::tools
