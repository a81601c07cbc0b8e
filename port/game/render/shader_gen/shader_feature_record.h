#pragma once

// The feature records a shader build fills before its text is written:
// lists of 32-bit words (a count word, then a fixed array), four on the
// vertex side and six on the pixel side, the stage-kind test the pixel
// side shares, and the copy of the kept lists that stays with the built
// shader.

#include <type_traits>

#include "port/generated/default/orvendrake_pch.h"

inline constexpr u32 kVertexFeatureListCapacity = 512;
inline constexpr u32 kPixelFeatureListCapacity = 500;

// One list of a record: the addresses of its count word and of its array,
// and the array's capacity in words.
struct IdListView {
  u32 count;
  u32 array;
  u32 capacity;
};

namespace IdSet {
// Appends `id` unless the list holds it already (the list is a set, in
// the order of first insertion). A list that is full takes nothing and
// the build is marked failed; false then.
bool InsertIfAbsent(const IdListView& list, u32 id);
// Appends `word` as it comes (the list is a sequence); full as above.
bool Append(const IdListView& list, u32 word);
}  // namespace IdSet

// The vertex side: four lists of 512 words.
struct ShaderFeatureRecord {
  be<u32> count1;                             // +0
  be<u32> list1[kVertexFeatureListCapacity];  // +4: feature ids; kept with the shader
  be<u32> count2;                             // +2052
  be<u32> list2[kVertexFeatureListCapacity];  // +2056
  be<u32> count3;                             // +4104
  be<u32> list3[kVertexFeatureListCapacity];  // +4108
  be<u32> count4;                             // +6156
  be<u32> list4[kVertexFeatureListCapacity];  // +6160: the body program, appended

  static IdListView List(u32 record, u32 n);  // n = 1..4

  // guest 0x82149278, 0x821492C8, 0x82149318
  static void InsertList1(u32 record, u32 id);
  static void InsertList2(u32 record, u32 id);
  static void InsertList3(u32 record, u32 id);
  // guest 0x823C4CB0: the four counts to 0; the arrays stay.
  static void Clear(u32 record);
};
static_assert(sizeof(ShaderFeatureRecord) == 8208);
static_assert(offsetof(ShaderFeatureRecord, list1) == 4 && offsetof(ShaderFeatureRecord, count2) == 2052);
static_assert(offsetof(ShaderFeatureRecord, list2) == 2056 && offsetof(ShaderFeatureRecord, count3) == 4104);
static_assert(offsetof(ShaderFeatureRecord, list3) == 4108 && offsetof(ShaderFeatureRecord, count4) == 6156);
static_assert(offsetof(ShaderFeatureRecord, list4) == 6160);
static_assert(std::is_trivially_copyable_v<ShaderFeatureRecord>);

// The pixel side: a small header and six lists of 500 words, numbered in
// the order the pixel generator takes them (list 5's count lies apart
// from its array).
struct PixelFeatureRecord {
  be<u32> wordA;                             // +0: samplers with a kind, path B
  be<u32> wordB;                             // +4
  u8 samplerKinds[8];                        // +8: 0xFF none
  u8 stageFlags[8];                          // +16: non-zero: feature 20 + stage
  be<u32> textureCoordinateCount;            // +24
  be<u32> kind4StageCount;                   // +28
  be<u32> count3;                            // +32
  be<u32> list3[kPixelFeatureListCapacity];  // +36
  be<u32> count5;                            // +2036
  be<u32> count4;                            // +2040
  be<u32> list4[kPixelFeatureListCapacity];  // +2044
  be<u32> list5[kPixelFeatureListCapacity];  // +4044
  be<u32> count6;                            // +6044
  be<u32> list6[kPixelFeatureListCapacity];  // +6048: the body list, appended
  be<u32> count1;                            // +8048
  be<u32> list1[kPixelFeatureListCapacity];  // +8052: feature ids; kept
  be<u32> count2;                            // +10052
  be<u32> list2[kPixelFeatureListCapacity];  // +10056: binding triples, appended; kept

  static IdListView List(u32 record, u32 n);  // n = 1..6

  // guest 0x821491D8, 0x82149228
  static void InsertList1(u32 record, u32 id);
  static void InsertList3(u32 record, u32 id);
  // guest 0x823C6820: the header's reset values and the six counts to 0;
  // the arrays stay.
  static void Reset(u32 record);
  // guest 0x823C6868: the texture-coordinate count from the description's
  // vertex format (highest usage index + 1, 0 without one) and list-3 ids
  // 3 .. count + 2.
  static void SetUpTextureCoordinates(u32 record, u32 description);
};
static_assert(sizeof(PixelFeatureRecord) == 12056);
static_assert(offsetof(PixelFeatureRecord, samplerKinds) == 8 && offsetof(PixelFeatureRecord, stageFlags) == 16);
static_assert(offsetof(PixelFeatureRecord, textureCoordinateCount) == 24);
static_assert(offsetof(PixelFeatureRecord, kind4StageCount) == 28 && offsetof(PixelFeatureRecord, count3) == 32);
static_assert(offsetof(PixelFeatureRecord, list3) == 36 && offsetof(PixelFeatureRecord, count5) == 2036);
static_assert(offsetof(PixelFeatureRecord, count4) == 2040 && offsetof(PixelFeatureRecord, list4) == 2044);
static_assert(offsetof(PixelFeatureRecord, list5) == 4044 && offsetof(PixelFeatureRecord, count6) == 6044);
static_assert(offsetof(PixelFeatureRecord, list6) == 6048 && offsetof(PixelFeatureRecord, count1) == 8048);
static_assert(offsetof(PixelFeatureRecord, list1) == 8052 && offsetof(PixelFeatureRecord, count2) == 10052);
static_assert(offsetof(PixelFeatureRecord, list2) == 10056);
static_assert(std::is_trivially_copyable_v<PixelFeatureRecord>);

// The copy of the kept lists a build leaves in its shader-cache entry:
// big-endian words from allocator A, 16-byte aligned, ending with the
// side's terminator. Its word count goes to the text buffer's id count and
// its address into the word the buffer's result slot names.
namespace PersistedFeatureList {
inline constexpr u32 kVertexTerminator = 74;
inline constexpr u32 kPixelTerminator = 106;
// List 1 of a vertex record. Vertex path A keeps nothing when list 1 is
// empty (the result word gets 0).
void KeepVertex(u32 record, u32 text_buffer, bool path_a);
// Lists 1 and 2 of a pixel record; nothing at all when both are empty.
void KeepPixel(u32 record, u32 text_buffer);
}  // namespace PersistedFeatureList
