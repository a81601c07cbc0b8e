/*
 * Turns lifetime tables and particle records into big-endian bytes, and reads particle records
 * back from them. Both directions go through word helpers that move a float by its bit pattern, so
 * a ring that is written and read back gives the same bits. Writer and reader each spell out the
 * field offsets, which must change together.
 */
#include "testing/particle_data_builder.h"

#include <bit>

namespace orv::testing {
namespace {

// Does not grow `out`; callers size it first. 0x12345678 is stored as 12 34 56 78.
void Put32(std::vector<tol::u8>& out, size_t at, tol::u32 v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<tol::u8>(v >> (24 - 8 * i));
}
void PutF(std::vector<tol::u8>& out, size_t at, float v) { Put32(out, at, std::bit_cast<tol::u32>(v)); }
tol::u32 Get32(std::span<const tol::u8> in, size_t at) {
  return tol::u32{in[at]} << 24 | tol::u32{in[at + 1]} << 16 | tol::u32{in[at + 2]} << 8 | in[at + 3];
}
float GetF(std::span<const tol::u8> in, size_t at) { return std::bit_cast<float>(Get32(in, at)); }

}  // namespace

std::vector<tol::u8> LifetimeTableBytes(tol::u32 header, std::span<const tol::u32> entries) {
  // Entry k lies at 4 + 4k: two entries make 12 bytes, none leaves the header alone.
  std::vector<tol::u8> out(4 + 4 * entries.size());
  Put32(out, 0, header);
  for (size_t k = 0; k < entries.size(); ++k) Put32(out, 4 + 4 * k, entries[k]);
  return out;
}

std::vector<tol::u8> ParticleRingBytes(std::span<const ParticleFields> particles) {
  std::vector<tol::u8> out(80 * particles.size());
  for (size_t i = 0; i < particles.size(); ++i) {
    const ParticleFields& p = particles[i];
    const size_t r = 80 * i;
    for (size_t k = 0; k < 4; ++k) {
      PutF(out, r + 4 * k, p.position[k]);
      PutF(out, r + 16 + 4 * k, p.velocity[k]);
    }
    PutF(out, r + 40, p.firstSize);
    PutF(out, r + 44, p.secondSize);
    PutF(out, r + 52, p.sizeFactor);
    PutF(out, r + 56, p.colourFactor);
    Put32(out, r + 64, p.colour);
    // Taken as unsigned so that the shift works on the bit pattern: -2 is stored as FF FE.
    const auto age = static_cast<tol::u16>(p.age);
    out[r + 72] = static_cast<tol::u8>(age >> 8);
    out[r + 73] = static_cast<tol::u8>(age);
  }
  return out;
}

std::vector<ParticleFields> ReadParticleRing(std::span<const tol::u8> bytes) {
  // Trailing bytes short of a whole record are ignored: 170 bytes give two records.
  std::vector<ParticleFields> out(bytes.size() / 80);
  for (size_t i = 0; i < out.size(); ++i) {
    ParticleFields& p = out[i];
    const size_t r = 80 * i;
    for (size_t k = 0; k < 4; ++k) {
      p.position[k] = GetF(bytes, r + 4 * k);
      p.velocity[k] = GetF(bytes, r + 16 + 4 * k);
    }
    p.firstSize = GetF(bytes, r + 40);
    p.secondSize = GetF(bytes, r + 44);
    p.sizeFactor = GetF(bytes, r + 52);
    p.colourFactor = GetF(bytes, r + 56);
    p.colour = Get32(bytes, r + 64);
    p.age = static_cast<tol::s16>(static_cast<tol::u16>(bytes[r + 72] << 8 | bytes[r + 73]));
  }
  return out;
}

}  // namespace orv::testing
