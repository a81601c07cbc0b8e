/*
 * Checks the identifier globals against a local spelling of lookup2. One test runs all the static
 * initialisers over the image's own names and compares every row's global with the reference. The
 * other points the four pointer words at new texts and calls just their initialisers by guest
 * address, so the length has to come from the text itself.
 */
#include "port/game/core/names/name_hash_constants.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "port/game/core/statics/static_initialisers.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

// Bob Jenkins' lookup2, written out here so the constants are checked
// against a second spelling of the hash.
u32 ReferenceLookup2(const std::string& key, u32 initial) {
  // The sums wrap modulo 2^32, and each step uses the results of those before it, so the order is
  // part of the hash.
  auto mix = [](u32& a, u32& b, u32& c) {
    a -= b;
    a -= c;
    a ^= c >> 13;
    b -= c;
    b -= a;
    b ^= a << 8;
    c -= a;
    c -= b;
    c ^= b >> 13;
    a -= b;
    a -= c;
    a ^= c >> 12;
    b -= c;
    b -= a;
    b ^= a << 16;
    c -= a;
    c -= b;
    c ^= b >> 5;
    a -= b;
    a -= c;
    a ^= c >> 3;
    b -= c;
    b -= a;
    b ^= a << 10;
    c -= a;
    c -= b;
    c ^= b >> 15;
  };
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  u32 len = static_cast<u32>(key.size());
  u32 a = 0x9E3779B9, b = 0x9E3779B9, c = initial;
  // Whole blocks of 12 bytes are taken as three little-endian words. A name of 18 bytes goes round
  // once and leaves 6 for the tail.
  while (len >= 12) {
    a += k[0] + (u32{k[1]} << 8) + (u32{k[2]} << 16) + (u32{k[3]} << 24);
    b += k[4] + (u32{k[5]} << 8) + (u32{k[6]} << 16) + (u32{k[7]} << 24);
    c += k[8] + (u32{k[9]} << 8) + (u32{k[10]} << 16) + (u32{k[11]} << 24);
    mix(a, b, c);
    k += 12;
    len -= 12;
  }
  // The length of the whole key is added, not that of the tail. It takes the low byte of c, which
  // is why the tail bytes 8 to 10 start at bit 8 below.
  c += static_cast<u32>(key.size());
  // Bytes the key lacks count as zero, so a tail of 0 to 11 bytes fits the same three sums.
  u32 tail[12] = {};
  for (u32 i = 0; i < len; ++i) tail[i] = k[i];
  a += tail[0] + (tail[1] << 8) + (tail[2] << 16) + (tail[3] << 24);
  b += tail[4] + (tail[5] << 8) + (tail[6] << 16) + (tail[7] << 24);
  c += (tail[8] << 8) + (tail[9] << 16) + (tail[10] << 24);
  mix(a, b, c);
  return c;
}

constexpr u32 kSeed = 0x04C11DB7;

std::string TextAt(u32 address) { return std::string(Translate<const char>(address)); }

// The name a constant hashes, as the image holds it.
std::string NameOf(const NameHashConstant& c) {
  return c.length == kCountedName ? TextAt(Load<u32>(c.name)) : TextAt(c.name);
}

using NameHashConstantsTest = orv::testing::GuestTest;

TEST_F(NameHashConstantsTest, EveryConstantIsTheIdentifierOfItsNameAndEqualNamesGiveEqualConstants) {
  // The image's names: texts of the listed lengths, each ending in its zero.
  for (const NameHashConstant& c : kNameHashConstants) {
    if (c.length != kCountedName) {
      EXPECT_EQ(TextAt(c.name).size(), c.length) << std::hex << c.initialiser;
    } else {
      EXPECT_FALSE(NameOf(c).empty()) << std::hex << c.initialiser;
    }
    EXPECT_EQ(Load<u32>(c.global), 0u) << "nothing before the initialisers run";
  }
  RunStaticInitialisers();
  std::map<std::string, u32> by_name;
  for (const NameHashConstant& c : kNameHashConstants) {
    const std::string name = NameOf(c);
    const u32 value = Load<u32>(c.global);
    EXPECT_EQ(value, ReferenceLookup2(name, kSeed)) << std::hex << c.initialiser << " " << name;
    // A repeated name leaves the first stored value in place, so later rows of that name are
    // compared with the first one.
    auto [it, first] = by_name.emplace(name, value);
    EXPECT_EQ(it->second, value) << "globals of one name: " << name;
  }
  // Of the 55 rows, six hash the name at 0x820E46A0; without the five repeats 50 different names
  // remain.
  EXPECT_EQ(by_name.size(), 50u) << "one name behind six globals";
  EXPECT_EQ(Load<u32>(0x8315D8D0), Load<u32>(0x8315D8D4));
  EXPECT_NE(Load<u32>(kSingleObjectTypeId), Load<u32>(kObjectGroupTypeId));
}

TEST_F(NameHashConstantsTest, APointedNameIsCountedUpToItsZeroAndAnEmptyOneHashesNoBytes) {
  orv::testing::ImageBuilder image;
  struct Row {
    const char* text;
    u32 initialiser;
    u32 global;
  };
  // The lengths 0, 1, 12 and 22 give no bytes, a tail alone, one full block, and a block with a
  // tail of ten. The rows stand in the order of the pointer words, since the loop below fills one
  // word per row.
  const Row rows[] = {
      {"", 0x824E1550, 0x8315DB58},
      {"x", 0x824E15A8, 0x8315DB54},
      {"twelve bytes", 0x824E1608, 0x8315DB4C},
      {"a name past the twelve", 0x824E1668, 0x8315DB50},
  };
  u32 word = kNamePointerTable;
  for (const Row& row : rows) {
    image.WordAt(word, image.Text(row.text));
    word += 4;
  }
  for (const Row& row : rows) {
    GuestCall(row.initialiser);
    EXPECT_EQ(Load<u32>(row.global), ReferenceLookup2(row.text, kSeed)) << row.text;
  }
  EXPECT_NE(Load<u32>(0x8315DB58), 0u) << "zero bytes still mix the seed";
}

}  // namespace
