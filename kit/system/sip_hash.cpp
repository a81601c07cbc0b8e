/*
 * Xors each 8-byte word of the message into a four-word state with two rounds apiece, then adds a
 * closing word and mixes four more rounds.
 */
#include "kit/system/sip_hash.h"

#include <bit>

namespace tol {

namespace {

// Shifts make the result independent of the host's byte order. n may be 0, which gives 0, and must
// not exceed 8.
u64 ReadLittle(const u8* p, u32 n) {
  u64 v = 0;
  for (u32 i = 0; i < n; ++i) v |= u64{p[i]} << (8 * i);
  return v;
}

struct State {
  u64 v0, v1, v2, v3;

  void Round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void Absorb(u64 m) {
    v3 ^= m;
    Round();
    Round();
    v0 ^= m;
  }
};

}  // namespace

u64 SipHash24(const std::array<u8, 16>& key, std::span<const u8> message) {
  const u64 k0 = ReadLittle(key.data(), 8);
  const u64 k1 = ReadLittle(key.data() + 8, 8);
  State s{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
          k1 ^ 0x7465646279746573ull};
  const size_t whole = message.size() / 8 * 8;
  for (size_t i = 0; i < whole; i += 8) s.Absorb(ReadLittle(message.data() + i, 8));
  // The 0 to 7 leftover bytes fill at most bits 0 to 55, leaving the top byte for the length
  // modulo 256.
  const u64 last = ReadLittle(message.data() + whole, static_cast<u32>(message.size() - whole)) |
                   (static_cast<u64>(message.size()) << 56);
  s.Absorb(last);
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.Round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace tol
