#pragma once

// Effect data the particle routines read in place, as stored bytes
// (big-endian): lifetime tables and rings of 80-byte particle records.

#include <array>
#include <span>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

// A lifetime table: the header word (its low six bits the shift) and the
// entries, colours or float bits.
std::vector<tol::u8> LifetimeTableBytes(tol::u32 header, std::span<const tol::u32> entries);

// The fields of one particle record that the tables and modifiers use.
struct ParticleFields {
  std::array<float, 4> position{};
  std::array<float, 4> velocity{};
  float firstSize = 0.0f;
  float secondSize = 0.0f;
  float sizeFactor = 1.0f;
  float colourFactor = 1.0f;
  tol::u32 colour = 0;
  tol::s16 age = 0;
};

// Records of 80 bytes, one per entry, the other bytes zero.
std::vector<tol::u8> ParticleRingBytes(std::span<const ParticleFields> particles);
// The fields read back from stored records.
std::vector<ParticleFields> ReadParticleRing(std::span<const tol::u8> bytes);

}  // namespace orv::testing
