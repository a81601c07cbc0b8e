/*
 * Checks the port's lookup2 in three ways: against a plain reference spelling over many lengths,
 * against fixed results, and on the mixing step alone. The same hash is reached through host
 * bytes, through guest memory and through a call by guest address, and these must agree. The
 * remaining tests show that letter case and the counted length change the result, and that the
 * key's place in guest memory does not.
 */
#include "port/game/core/names/name_hash.h"

#include <gtest/gtest.h>

#include "testing/guest_test.h"

namespace {

// The published lookup2, written out plainly from its definition, as the
// reference the port's identifiers must equal.
u32 Reference(const std::string& text, u32 initial) {
  // Only c takes the initial value; a and b start from the same constant for every key.
  u32 a = 0x9E3779B9, b = 0x9E3779B9, c = initial;
  const unsigned char* k = reinterpret_cast<const unsigned char*>(text.data());
  size_t len = text.size();
  // Captures the three words by reference, so each call changes the running state in place.
  auto mix = [&] {
    a -= b;
    a -= c;
    a ^= (c >> 13);
    b -= c;
    b -= a;
    b ^= (a << 8);
    c -= a;
    c -= b;
    c ^= (b >> 13);
    a -= b;
    a -= c;
    a ^= (c >> 12);
    b -= c;
    b -= a;
    b ^= (a << 16);
    c -= a;
    c -= b;
    c ^= (b >> 5);
    a -= b;
    a -= c;
    a ^= (c >> 3);
    b -= c;
    b -= a;
    b ^= (a << 10);
    c -= a;
    c -= b;
    c ^= (b >> 15);
  };
  size_t n = len;
  while (n >= 12) {
    a += k[0] + (u32{k[1]} << 8) + (u32{k[2]} << 16) + (u32{k[3]} << 24);
    b += k[4] + (u32{k[5]} << 8) + (u32{k[6]} << 16) + (u32{k[7]} << 24);
    c += k[8] + (u32{k[9]} << 8) + (u32{k[10]} << 16) + (u32{k[11]} << 24);
    mix();
    k += 12;
    n -= 12;
  }
  // Adds the length of the whole key, where n holds only what the blocks left over.
  c += static_cast<u32>(len);
  // Counts down with the test before the decrement, so the unsigned index does not wrap at 0.
  // Bytes 0 to 3 go to a, 4 to 7 to b, and 8 to 10 to c from bit 8 upwards, as the low byte of c
  // belongs to the length. Byte 9 is shifted by 8 * (9 - 7) = 16.
  for (size_t i = n; i-- > 0;) {
    u32 v = k[i];
    if (i >= 8)
      c += v << (8 * (i - 7));
    else if (i >= 4)
      b += v << (8 * (i - 4));
    else
      a += v << (8 * i);
  }
  mix();
  return c;
}

class NameHashTest : public orv::testing::GuestTest {};

TEST_F(NameHashTest, MatchesLookup2ForEveryRemainderAndBlockCount) {
  const std::string alphabet = "The quick brown fox jumps over the lazy dog 0123456789";
  // Lengths 0 to 40 cover none to three whole blocks and every remainder from 0 to 11. The source
  // text has 54 characters, so substr can deliver each length in full.
  for (size_t len = 0; len <= 40; ++len) {
    std::string text = alphabet.substr(0, len);
    for (u32 initial : {kNameSeed, 0u, 0xFFFFFFFFu}) {
      EXPECT_EQ(NameId(text), Reference(text, kNameSeed)) << "length " << len;
      EXPECT_EQ(HashNameLookup2Bytes(reinterpret_cast<const u8*>(text.data()), static_cast<u32>(len), initial),
                Reference(text, initial))
          << "length " << len << " initial " << initial;
    }
  }
}

// Values of the published lookup2 computed apart from this code (a separate
// script following the 1996 definition), so a shared mistake cannot hide.
TEST_F(NameHashTest, MatchesIndependentlyComputedValues) {
  struct Row {
    const char* what;
    std::string text;
    u32 initial;
    u32 expected;
  };
  const Row rows[] = {
      {"empty key, initial value 0", "", 0, 0xBD49D10D},
      {"empty name", "", kNameSeed, 0x10601BEC},
      {"one letter", "a", kNameSeed, 0x7ECE1102},
      {"one capital letter", "A", kNameSeed, 0xD095B62A},
      {"exactly one block", "Scene_Object", kNameSeed, 0xC4F08F1E},
      {"one block, initial value 0", "abcdefghijkl", 0, 0x0B1B3EA5},
      {"exactly two blocks", "abcdefghijklmnopqrstuvwx", kNameSeed, 0x08EE9135},
      {"two blocks and six bytes", "Four score and seven years ago", 0, 0x50F2424B},
      {"the same with initial value 1", "Four score and seven years ago", 1, 0x89DEAE7E},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    u32 key = 0x40000100;
    // The key is placed in guest memory because HashNameLookup2 takes a guest address; the tests
    // above use the host byte form.
    tol::memory::Write(key, row.text.data(), static_cast<u32>(row.text.size()));
    EXPECT_EQ(HashNameLookup2(key, static_cast<u32>(row.text.size()), row.initial), row.expected);
  }
}

TEST_F(NameHashTest, EmptyKeysAreOneMixOfTheStartWords) {
  // lookup2's mix of its start words (golden ratio, golden ratio, initial
  // value), worked out apart from this code: an empty key's hash is the
  // third word after one mix.
  struct Row {
    u32 initial;
    u32 a, b, c;
  };
  const Row rows[] = {
      {0, 0x9B2EC03D, 0xDB2B69AE, 0xBD49D10D},
      {kNameSeed, 0x6F0DCD36, 0x564DA363, 0x10601BEC},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.initial);
    u32 a = 0x9E3779B9, b = 0x9E3779B9, c = row.initial;
    HashLookup2Mix(a, b, c);
    EXPECT_EQ(a, row.a);
    EXPECT_EQ(b, row.b);
    EXPECT_EQ(c, row.c);
    // Without bytes the tail sums and the length add nothing, so the hash is the third word of a
    // single mix. The null pointer is allowed because a length of 0 leaves no byte to read.
    EXPECT_EQ(HashNameLookup2Bytes(nullptr, 0, row.initial), row.c);
  }
  EXPECT_EQ(NameId(""), 0x10601BECu);
}

TEST_F(NameHashTest, CaseAndTerminatorMatter) {
  EXPECT_NE(NameId("Camera"), NameId("CAMERA"));
  // A length of 4 takes in the literal's zero. That byte adds nothing to the sums, so the two
  // hashes differ only through the length added to c.
  EXPECT_NE(HashNameLookup2Bytes(reinterpret_cast<const u8*>("abc"), 3, kNameSeed),
            HashNameLookup2Bytes(reinterpret_cast<const u8*>("abc"), 4, kNameSeed));
}

TEST_F(NameHashTest, GuestKeysHashTheSameAsHostBytesWhereverTheyLie) {
  const std::string text = "SceneObjectName";
  // An aligned address, an odd one, one whose key crosses 0xE0000000, and one above it. The 15
  // bytes are written in two parts split after 8, so that from 0xDFFFFFF8 the first part ends at
  // 0xDFFFFFFF and neither write crosses the boundary.
  for (u32 address : {0x40000000u, 0x40000003u, 0xDFFFFFF8u, 0xE0000010u}) {
    tol::memory::Write(address, text.data(), 8);
    // The bytes after 0xDFFFFFFF continue at 0xE0000000 in the guest's view.
    u32 rest = address + 8;
    tol::memory::Write(rest, text.data() + 8, static_cast<u32>(text.size() - 8));
    EXPECT_EQ(GuestCall<u32>(0x82422F68, address, static_cast<u32>(text.size()), kNameSeed), NameId(text))
        << std::hex << address;
  }
}

}  // namespace
