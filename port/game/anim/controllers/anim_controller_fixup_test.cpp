// The load step of the controllers: the one table of type codes, the
// resource fix-up's controller loop, and what a malformed controller gets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "port/game/anim/controllers/controller_extents.h"
#include "port/game/anim/controllers/inert_controller.h"
#include "port/game/anim/controllers/keyframe_test_support.h"
#include "port/game/anim/controllers/sampled_frame_controller.h"
#include "port/game/core/memory/loaded_block.h"
#include "testing/guest_guards.h"

namespace {

using namespace keyframe_test;
using orv::testing::GuardedInput;
using orv::testing::SampledFrames;

// A small controller of every class, each with a translation and a float
// channel where the class has them.
ControllerSpec SpecOfCode(u32 code) {
  ControllerSpec spec;
  if (code == 0) {
    // Nibble 1 asks for a translation only, so each of the two frames holds three floats.
    spec.sampled = SampledFrames{{1}, {}, {{1, 2, 3}, {3, 4, 5}}, {}};
    return spec;
  }
  if (code <= 4) {
    // Codes 1 to 4 become enum values 0 to 3, and below, codes 6 to 10 become 0 to 4. Code 5 fits
    // neither range, so callers put another code in its place.
    spec.keyframe = static_cast<KeyframeClass>(code - 1);
  } else {
    spec.encoding = static_cast<CurveEncoding>(code - 6);
  }
  spec.channels.resize(1);
  spec.channels[0].firstVector = SmoothTrack(3, {10, 20}, 0, code);
  spec.scalars.resize(1);
  spec.scalars[0] = SmoothTrack(1, {20}, 0, code + 1);
  return spec;
}

class FixupTest : public KeyframeFixture {};

TEST_F(FixupTest, OneTableSelectsTheClassOfEveryCode) {
  // Indexed by type code; the zeros at 5, 11 and 12 stand for codes that select no class.
  const u32 expected[] = {SampledFrameClassTable(),
                          KeyframeClassTable(KeyframeClass::kSequentialCubic),
                          KeyframeClassTable(KeyframeClass::kIndexedCubic),
                          KeyframeClassTable(KeyframeClass::kCompactPoly),
                          KeyframeClassTable(KeyframeClass::kIndexedPoly),
                          0,
                          CurveControllerClassTable(CurveEncoding::k16x16),
                          CurveControllerClassTable(CurveEncoding::k8x16),
                          CurveControllerClassTable(CurveEncoding::k16xFloat),
                          CurveControllerClassTable(CurveEncoding::k16x8),
                          CurveControllerClassTable(CurveEncoding::k8x8),
                          0,
                          0};
  for (u32 code = 0; code <= 12; ++code) {
    EXPECT_EQ(AnimControllerClassTable(code), expected[code]) << "code " << code;
  }
  EXPECT_EQ(AnimControllerClassTable(0xFFFFFFFFu), 0u);
  std::vector<u32> tables(std::begin(expected), std::end(expected));
  std::sort(tables.begin(), tables.end());
  // Thirteen entries hold three equal zeros, so ten distinct tables and one zero leave 11 values.
  // Two codes sharing a table would lower the count. The sort is needed because unique only drops
  // neighbouring duplicates.
  EXPECT_EQ(std::unique(tables.begin(), tables.end()) - tables.begin(), 11) << "ten classes and no class";
  for (u32 code = 0; code <= 10; ++code) {
    if (code != 5) {
      // The classes share one deleting destructor, so the same function address must stand in this
      // slot of each table.
      EXPECT_EQ(Load<u32>(expected[code] + anim_slot::kDestruct), orv::addr::kAnimControllerDestruct) << code;
    }
  }
}

// Every code through the loop over a resource's controller table: the
// entries' two offsets made addresses, the class of each code, the value
// block relocated once for the relocating codes only.
TEST_F(FixupTest, ControllerLoopGivesEveryCodeItsClassAndRelocatesOnce) {
  std::vector<ControllerSpec> specs;
  for (u32 code = 0; code <= 12; ++code) {
    // Codes without a class cannot be encoded, so they borrow the layout of code 1 and have their
    // type word overwritten below.
    specs.push_back(SpecOfCode(code == 5 || code > 10 ? 1 : code));
  }
  EncodedResource encoded = orv::testing::EncodeResource(specs);
  for (u32 code : {5u, 11u, 12u}) {
    const u32 at = encoded.controllers[code].address;
    for (u32 i = 0; i < 4; ++i) {
      // Writes the code as a big-endian word over word 0: code 12 becomes the bytes 0, 0, 0, 12.
      encoded.bytes[at + i] = static_cast<u8>(code >> (24 - 8 * i));
    }
  }
  const u32 block = AllocateMemory(static_cast<u32>(encoded.bytes.size()));
  ASSERT_NE(block, 0u);
  tol::memory::Write(block, encoded.bytes.data(), static_cast<u32>(encoded.bytes.size()));
  // Taken before the fix-up runs; the expected values below are worked out from this copy.
  const std::vector<u8> before = Bytes(block, static_cast<u32>(encoded.bytes.size()));
  auto stored = [&](u32 offset) { return ReadBe32(before.data() + offset); };

  orv::testing::ScopedLogCapture log;
  // The block is its own load base, so each relocated word must grow by exactly the block's
  // address.
  orv::testing::RunControllerFixups(block, block);
  EXPECT_TRUE(log.Messages().empty()) << log.Messages().front();

  const u32 table = Load<u32>(block + orv::testing::kResourceControllerTable);
  EXPECT_EQ(table, block + orv::testing::kResourceHeaderBytes);
  for (u32 code = 0; code <= 12; ++code) {
    SCOPED_TRACE(::testing::Message() << "code " << code);
    // An entry is 12 bytes: two offsets to relocate and an identifier. Code 3 has its entry at
    // table + 36.
    const u32 entry = table + 12 * code;
    const u32 at = encoded.controllers[code].address;
    EXPECT_EQ(Load<u32>(entry), block + at);
    EXPECT_EQ(Load<u32>(entry + 4), block + stored(entry - block + 4));
    EXPECT_EQ(Load<u32>(entry + 8), 0x1D000000u + code) << "the identifier is not touched";
    const u32 controller = block + at;
    // Code 0 is neither relocating nor classless: it gets a class table, but its word at +20 is a
    // frame size and must not move.
    const bool relocating = code >= 1 && code <= 10 && code != 5;
    const bool classless = code == 5 || code > 10;
    EXPECT_EQ(Load<u32>(controller), classless ? code : AnimControllerClassTable(code));
    EXPECT_EQ(Load<u32>(controller + 20), stored(at + 20) + (relocating ? block : 0));
    // The words from +4 to +16, the reserved one and the three counts, must come through
    // untouched.
    for (u32 word = 4; word < 20; word += 4) {
      EXPECT_EQ(Load<u32>(controller + word), stored(at + word)) << "word at +" << word;
    }
  }
}

TEST_F(FixupTest, DestructorBodyRestoresTheBaseTableAndFreesNothing) {
  u32 resource = 0;
  BuiltController built = LoadAll({SpecOfCode(2)}, &resource)[0];
  Translate<AnimController>(built.address)->DestructBody();
  EXPECT_EQ(Load<u32>(built.address), AnimControllerBaseTable());
  u32 size = 0;
  // The size lookup still succeeds for the resource, which shows that the destructor body did not
  // give the block back.
  EXPECT_TRUE(LoadedBlockSize(resource, &size)) << "the resource's block is still in use";
  // The relocation step is tried alone here, on a reserved word that belongs to no controller.
  const u32 word = image_.Reserve(4, 4);
  Store<u32>(word, 0x100);
  RelocateOffsetWord(word, 0x82000000u);
  EXPECT_EQ(Load<u32>(word), 0x82000100u);
}

// A controller loaded from a block with no-access pages after it, so that
// a read past the block faults.
struct GuardedController {
  // Owns the memory that address and end refer to, so both are usable only while this is alive.
  std::unique_ptr<GuardedInput> input;
  u32 address = 0;
  u32 end = 0;
};

// One way to spoil a controller. The spec is encoded at offset 0, so the positions in
// BuiltController index the byte vector directly when apply changes it.
struct Damage {
  const char* name;
  u32 code;
  const char* reason;  // part of the log line
  std::function<void(std::vector<u8>&, const BuiltController&)> apply;
  // The test calls this without looking, and an empty function would throw, so each row has to
  // supply one.
  std::function<ControllerSpec()> spec = {};
};

// Big-endian, as the loaded data is. The vector must already hold the four bytes from at.
void PutBe32(std::vector<u8>& bytes, u32 at, u32 v) {
  for (u32 i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<u8>(v >> (24 - 8 * i));
  }
}

class MalformedTest : public KeyframeFixture {
 protected:
  GuardedController Place(const std::vector<u8>& bytes, u32 lead = 0) {
    GuardedController g;
    // The lead zeros push the controller off the start of the block; a lead of 2 takes it off its
    // 4-byte boundary.
    std::vector<u8> padded(lead, 0);
    padded.insert(padded.end(), bytes.begin(), bytes.end());
    g.input = std::make_unique<GuardedInput>(padded, 4);
    g.address = g.input->address() + lead;
    // The end comes from the guarded input itself, so a read at or beyond it faults instead of
    // returning stray bytes.
    g.end = g.input->address() + g.input->size();
    return g;
  }
  // Every slot of the controller, a few times, with outputs for two
  // channels; nothing may fault.
  void CallEverySlot(u32 controller, u32 defaults) {
    // Room for two of everything: 96 is two poses of 48 bytes, 40 two auxiliary values of 20, 8
    // two floats, and the states take one byte per channel.
    u32 poses = Output(96);
    u32 planar = Output(40);
    u32 floats = Output(8);
    u32 states = Output(2);
    u32 out = Output(48);
    u32 cursors = image_.Reserve(8, 4);
    // The times cover the start, a point inside a segment, one shortly before the last end time of
    // 20, and one far past every key.
    for (f32 time : {0.0f, 5.5f, 19.0f, 1.0e6f}) {
      EvaluateAll(controller, poses, planar, floats, states, defaults, time, SkipMask({0}), 0);
      for (u32 c = 0; c < 2; ++c) {
        GetChannelTranslation(controller, out, defaults, c, time);
        GetChannelRotation(controller, out, defaults, c, time);
        GetChannelTransform(controller, out, defaults, c, time);
      }
    }
    // Called only when the table holds the inert class's own function, which must answer 0.
    if (Load<u32>(Load<u32>(controller) + anim_slot::kSkipChannels) == orv::addr::kInertControllerSkipChannels) {
      EXPECT_EQ(GuestVirtualCall<s32>(controller, anim_slot::kSkipChannels, controller + 24, cursors, cursors + 4, 0u),
                0);
    }
  }
};

TEST_F(MalformedTest, EachMalformedControllerGetsTheInertClassWithOneLogLine) {
  auto keyframe = [](KeyframeClass k) {
    // The inner lambda captures k by value because it is kept in a row and runs after the outer
    // call has returned.
    return [k] {
      ControllerSpec spec = KeyframeSpec(k, 2, 1, 1);
      // Channel 0 has only a translation and channel 1 a rotation and a switch list, so the rows
      // can damage vector, quaternion and key-only tracks by channel and bit.
      spec.channels[0].firstVector = SmoothTrack(3, {10, 20}, 0, 1);
      spec.channels[1].rotation = SmoothTrack(4, {20}, 0, 2);
      spec.channels[1].switchTrack = SwitchTrack{0, {5, 15}};
      spec.aux[0].middleValue = SmoothTrack(1, {8, 20}, 0, 3);
      return spec;
    };
  };
  const KeyframeClass seq = KeyframeClass::kSequentialCubic;
  const KeyframeClass cubic = KeyframeClass::kIndexedCubic;
  const KeyframeClass compact = KeyframeClass::kCompactPoly;
  const KeyframeClass poly = KeyframeClass::kIndexedPoly;
  auto keyList = [](const BuiltController& b, u32 c, u32 bit) { return b.Channel(c, bit)->keyList; };
  // In these edits offset 8 is the channel count and 20 the value word. A count of 0x40000000 at
  // four bits per channel makes 2^32 bits, which is 0 in 32-bit arithmetic, so a size check that
  // wrapped would let it pass.
  const Damage rows[] = {
      {"a key count reaching past the block", 1, "crosses the block end",
       [&](std::vector<u8>& d, const BuiltController& b) {
         // The 16-bit key count at +2 becomes 0x7FFF, which asks for 4 + 2 * 32767 = 65538 bytes
         // of key list.
         d[keyList(b, 1, 3) + 2] = 0x7F;
         d[keyList(b, 1, 3) + 3] = 0xFF;
       },
       keyframe(seq)},
      {"a value block cut short", 4, "value record at",
       [](std::vector<u8>& d, const BuiltController&) { d.erase(d.end() - 8, d.end()); }, keyframe(poly)},
      {"a key stream cut short", 1, "crosses the block end",
       [&](std::vector<u8>& d, const BuiltController& b) {
         PutBe32(d, 20, 0);  // switches only: no values to place
         // Channel 1's list needs 4 + 2 * 4 = 12 bytes. Six remain: the period, the count and the
         // first end time.
         d.resize(keyList(b, 1, 3) + 6);
       },
       [] {
         ControllerSpec spec = KeyframeSpec(KeyframeClass::kSequentialCubic, 2);
         spec.channels[0].switchTrack = SwitchTrack{0, {4, 8}};
         spec.channels[1].switchTrack = SwitchTrack{0, {1, 2, 3, 9}};
         return spec;
       }},
      {"a huge channel count", 2, "channel table and presence flags",
       [](std::vector<u8>& d, const BuiltController&) { PutBe32(d, 8, 0x10000000); }, keyframe(cubic)},
      {"a channel count wrapping the presence size", 1, "channel table and presence flags",
       [](std::vector<u8>& d, const BuiltController&) { PutBe32(d, 8, 0x40000000); }, keyframe(seq)},
      {"a value block past the block", 2, "lies outside the block",
       [](std::vector<u8>& d, const BuiltController&) { PutBe32(d, 20, 0x7FFFFFF0); }, keyframe(cubic)},
      {"a value block off a word boundary", 4, "not 4-byte aligned",
       [](std::vector<u8>& d, const BuiltController& b) { PutBe32(d, 20, b.valueData + 2); }, keyframe(poly)},
      {"a channel's key offset out of range", 2, "key offset",
       [](std::vector<u8>& d, const BuiltController&) { PutBe32(d, 24 + 8, 0xFFFFFF00); }, keyframe(cubic)},
      {"a channel's key offset off a 16-bit boundary", 4, "off a 16-bit boundary",
       [](std::vector<u8>& d, const BuiltController&) { PutBe32(d, 24 + 8, 3); }, keyframe(poly)},
      {"a channel's value offset out of range", 3, "value offset",
       [](std::vector<u8>& d, const BuiltController&) {
         // Sets the low half of the word at +28, so the 16-bit value offset there reads 0xFFFF.
         d[24 + 4 + 2] = 0xFF;
         d[24 + 4 + 3] = 0xFF;
       },
       keyframe(compact)},
      {"a sub-track with no keys", 1, "has no keys",
       [&](std::vector<u8>& d, const BuiltController& b) { d[keyList(b, 1, 1) + 3] = 0; }, keyframe(seq)},
      {"decreasing end times", 3, "is below the",
       [&](std::vector<u8>& d, const BuiltController& b) { d[keyList(b, 0, 0) + 3] = 5; }, keyframe(compact)},
      {"a frame size not matching the presence bits", 0, "does not match",
       [](std::vector<u8>& d, const BuiltController&) { PutBe32(d, 20, 16); },
       [] {
         ControllerSpec spec;
         // Nibble 3 is 3 + 4 floats and auxiliary nibble 5 is two pairs, so a frame has 11 floats
         // or 44 bytes, against the 16 stored by the damage.
         spec.sampled = SampledFrames{{3, 0}, {5}, {std::vector<f32>(11, 1.0f), std::vector<f32>(11, 2.0f)}, {}};
         return spec;
       }},
      {"a frame size off a word boundary", 0, "does not match",
       [](std::vector<u8>& d, const BuiltController&) { PutBe32(d, 20, 14); },
       [] {
         ControllerSpec spec;
         // One translation makes a 12-byte frame; the damage stores 14.
         spec.sampled = SampledFrames{{1}, {}, {std::vector<f32>(3, 1.0f)}, {}};
         return spec;
       }},
      {"frames cut short of one whole frame", 0, "crosses the block end",
       [](std::vector<u8>& d, const BuiltController&) { d.erase(d.end() - 4, d.end()); },
       [] {
         ControllerSpec spec;
         // Nibble 7 takes 3 + 4 + 3 = 10 floats. Without the last four bytes only 36 of the single
         // frame's 40 are left.
         spec.sampled = SampledFrames{{7}, {}, {std::vector<f32>(10, 1.0f)}, {}};
         return spec;
       }},
      {"a curve controller the curve check refuses", 10, "has no keys",
       [&](std::vector<u8>& d, const BuiltController& b) { d[keyList(b, 0, 0) + 1] = 0; },
       [] { return SpecOfCode(10); }},
  };
  for (const Damage& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<u8> bytes;
    ControllerSpec spec = row.spec();
    BuiltController built = orv::testing::EncodeController(spec, bytes, 0);
    ASSERT_EQ(built.typeCode, row.code);
    // The damage is done before placing, so a shortened vector also moves the guarded end.
    row.apply(bytes, built);
    GuardedController g = Place(bytes);
    orv::testing::ScopedLogCapture log;
    // The controller is also the load base and the block start, which is why the log line must
    // name offset 0x0.
    AnimController::FixupInBlock(g.address, g.address, g.address, g.end);
    EXPECT_EQ(Load<u32>(g.address), InertControllerClassTable());
    std::vector<std::string> messages = log.Messages();
    // Asserted rather than expected, because messages[0] is read next.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("offset 0x0 of block"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find(row.reason), std::string::npos) << messages[0];
    u32 defaults = Defaults(2, 1, 1);
    CallEverySlot(g.address, defaults);
    // Counted again after the slots have run: the one line from loading must still be the only
    // one.
    EXPECT_TRUE(log.Messages().size() == 1u) << "evaluation logs nothing";
  }
}

// The inert class animates nothing: the defaults of the counts that fit.
TEST_F(MalformedTest, InertClassWritesTheDefaultsOfTheCountsThatFit) {
  ControllerSpec spec = KeyframeSpec(KeyframeClass::kIndexedCubic, 2, 1, 2);
  spec.channels[0].firstVector = SmoothTrack(3, {10}, 0, 1);
  std::vector<u8> bytes;
  BuiltController built = orv::testing::EncodeController(spec, bytes, 0);
  // One byte past an aligned address fails the alignment check, while the channel counts still fit
  // and are recorded.
  PutBe32(bytes, 20, built.valueData + 1);  // refused, counts kept
  GuardedController g = Place(bytes);
  AnimController::FixupInBlock(g.address, g.address, g.address, g.end);
  ASSERT_EQ(Load<u32>(g.address), InertControllerClassTable());
  u32 defaults = Defaults(2, 1, 2);
  u32 poses = Output(96);
  u32 planar = Output(20);
  u32 floats = Output(8);
  // Filled with 0x40 so that the 0x41 expected below shows bit 0 being set and the other bits
  // kept.
  u32 states = Output(2, 0x40);
  // Word value 2 has bit 1 set, which locks scalar track 1 and leaves track 0 to be written.
  EvaluateAll(g.address, poses, planar, floats, states, defaults, 3.0f, SkipMask({2}), 0);
  for (u32 c = 0; c < 2; ++c) {
    for (u32 k = 0; k < 3; ++k) {
      // Reads component 1 of each 16-byte part: channel 1, part 2 is at 48 + 32 + 4 = 84.
      EXPECT_EQ(FloatAt(poses + 48 * c + 16 * k + 4), DefaultValue(c, k, 1)) << "channel " << c << " part " << k;
    }
    EXPECT_EQ(Load<u8>(states + c), 0x41);
  }
  // Offset 8 is the middle value, the third float of the record, hence index 2.
  EXPECT_EQ(FloatAt(planar + 8), AuxDefaultValue(0, 2));
  EXPECT_EQ(FloatAt(floats), ScalarDefaultValue(0));
  // Outputs start out filled with 0xCD, so an unwritten float still shows that pattern.
  EXPECT_EQ(Load<u32>(floats + 4), 0xCDCDCDCDu) << "locked float";
  u32 out = Output(16);
  GetChannelRotation(g.address, out, defaults, 1, 3.0f);
  EXPECT_EQ(FloatAt(out), DefaultValue(1, 1, 0));

  // Bit 0 of flags keeps everything.
  u32 kept = Output(96);
  EvaluateAll(g.address, kept, 0, 0, 0, defaults, 3.0f, 0, 1);
  EXPECT_EQ(Bytes(kept, 96), std::vector<u8>(96, 0xCD));

  // A count that does not fit leaves nothing to write.
  std::vector<u8> huge = bytes;
  // 0x01000000 channels need 2^26 presence bits, or 8 MiB. That cannot fit in this block, so the
  // recorded counts fall back to zero.
  PutBe32(huge, 8, 0x01000000);
  GuardedController h = Place(huge);
  AnimController::FixupInBlock(h.address, h.address, h.address, h.end);
  u32 untouched = Output(96);
  EvaluateAll(h.address, untouched, 0, 0, 0, defaults, 3.0f, 0, 0);
  EXPECT_EQ(Bytes(untouched, 96), std::vector<u8>(96, 0xCD));
}

TEST_F(MalformedTest, HeaderOutsideTheBlockOrOffAWordIsNotRead) {
  ControllerSpec spec = SpecOfCode(1);
  std::vector<u8> bytes;
  orv::testing::EncodeController(spec, bytes, 0);
  GuardedController g = Place(bytes);
  {
    orv::testing::ScopedLogCapture log;
    // With 16 bytes left, the 24-byte header would run 8 bytes past the end.
    AnimController::FixupInBlock(g.end - 16, 0, g.address, g.end);
    EXPECT_TRUE(log.Contains("its header does not lie inside the block"));
    EXPECT_EQ(ReadBe32(bytes.data() + bytes.size() - 16), Load<u32>(g.end - 16)) << "left as stored";
  }
  GuardedController off = Place(bytes, 2);
  orv::testing::ScopedLogCapture log;
  // The block starts two bytes before the controller, so the header test passes and only the
  // alignment test can refuse it.
  AnimController::FixupInBlock(off.address, off.address, off.address - 2, off.end);
  EXPECT_TRUE(log.Contains("not 4-byte aligned"));
  EXPECT_EQ(Load<u32>(off.address), InertControllerClassTable());
  // The inert class must cope with the misaligned address in all its slots too.
  CallEverySlot(off.address, Defaults(2, 1, 1));
}

// The float channels are counted by the caller: their sub-tracks are read
// only as far as the block goes.
TEST_F(MalformedTest, FloatChannelsPastTheBlockReadAsAbsent) {
  for (KeyframeClass k : kKeyframeClasses) {
    SCOPED_TRACE(KeyframeClassName(k));
    ControllerSpec spec = KeyframeSpec(k, 1, 0, 2);
    spec.channels[0].firstVector = SmoothTrack(3, {10}, 0, 1);
    spec.scalars[0] = SmoothTrack(1, {10}, 0, 2);
    spec.scalars[1] = SmoothTrack(1, {10}, 0, 3);
    std::vector<u8> bytes;
    BuiltController built = orv::testing::EncodeController(spec, bytes, 0);
    // Only scalar 1 is damaged; scalar 0's record lies before the cut and must still be sampled
    // properly.
    bytes.resize(built.Scalar(1)->valueRecord + 4);  // float 1's record cut short
    GuardedController g = Place(bytes);
    orv::testing::ScopedLogCapture log;
    AnimController::FixupInBlock(g.address, g.address, g.address, g.end);
    EXPECT_EQ(Load<u32>(g.address), KeyframeClassTable(k)) << "the floats are not the load's to check";
    // The encoder worked from base 0, so the description is moved to the placed address before the
    // reference samples from it.
    built.Rebase(g.address);
    u32 defaults = Defaults(1, 0, 2);
    u32 poses = Output(48);
    u32 floats = Output(8);
    EvaluateAll(g.address, poses, 0, floats, 0, defaults, 4.0f, SkipMask({0}), 0);
    const bool fromZero = k == KeyframeClass::kSequentialCubic;  // its unlooped floats read from time 0
    // The reference computes the expected value independently of the class under test; the
    // tolerance allows for rounding.
    EXPECT_NEAR(FloatAt(floats), Reference::Sample(*built.Scalar(0), 4.0f, fromZero)[0], 1e-5f);
    EXPECT_EQ(FloatAt(floats + 4), ScalarDefaultValue(1));
    // A caller that counts more floats than the data has: more presence
    // words, a key stream read from elsewhere, every read checked.
    u32 manyDefaults = Defaults(1, 0, 2000);
    u32 many = Output(4 * 2000);
    // 2000 scalar tracks at 32 per word need 63 mask words, all zero here so that no track is
    // locked.
    EvaluateAll(g.address, poses, 0, many, 0, manyDefaults, 4.0f, SkipMask(std::vector<u32>(63, 0)), 0);
    GetChannelTransform(g.address, poses, manyDefaults, 0, 4.0f);
    EXPECT_TRUE(log.Messages().empty());
  }
}

TEST_F(FixupTest, NoAllocationHoldingTheLoadBaseLeavesTheControllerAsStored) {
  ControllerSpec spec = SpecOfCode(3);
  std::vector<u8> bytes;
  orv::testing::EncodeController(spec, bytes, 0);
  // Reserved from the test image and not allocated, so the lookup by load base finds no block.
  const u32 at = image_.Reserve(static_cast<u32>(bytes.size()), 16);
  tol::memory::Write(at, bytes.data(), static_cast<u32>(bytes.size()));
  orv::testing::ScopedLogCapture log;
  AnimController::FixupVtableByType(at, at);
  // Word 0 still holds type code 3: without bounds to check against, no class is given.
  EXPECT_EQ(Load<u32>(at), 3u);
  EXPECT_EQ(log.Messages().size(), 1u);
  EXPECT_TRUE(log.Contains("no allocation holds its load base"));
}

// Without a fix-up a keyframe class reads as nothing animated.
TEST_F(FixupTest, ControllerNoFixupHasSeenAnimatesNothing) {
  ControllerSpec spec = SpecOfCode(4);
  std::vector<u8> bytes;
  orv::testing::EncodeController(spec, bytes, 0);
  const u32 at = image_.Reserve(static_cast<u32>(bytes.size()), 16);
  tol::memory::Write(at, bytes.data(), static_cast<u32>(bytes.size()));
  // Writes the class table directly and skips FixupInBlock, so no extent is recorded for this
  // address.
  IndexedPolyController::ConstructLoaded(at, at);
  u32 defaults = Defaults(1, 0, 1);
  u32 poses = Output(48);
  EvaluateAll(at, poses, 0, 0, 0, defaults, 5.0f, 0, 0);
  // The translation is the default although the spec has a track for it, because without a
  // recorded extent the tracks are not read.
  EXPECT_EQ(FloatAt(poses), DefaultValue(0, 0, 0));
}

TEST_F(FixupTest, RecordsOfABlockGivenBackGoWithTheBlockThatReplacesIt) {
  // These addresses serve only as keys and bounds and are not dereferenced. Two controllers share
  // the first block and the third lies in a separate one.
  RecordControllerExtent(0x40001000, {0x40000000, 0x40002000, 1, 0});
  RecordControllerExtent(0x40001800, {0x40000000, 0x40002000, 1, 0});
  RecordControllerExtent(0x40005000, {0x40004000, 0x40006000, 1, 0});
  // An exact count, so the registry has to be empty when the test begins.
  EXPECT_EQ(RecordedControllerCount(), 3u);
  // A new block over the end of the first one.
  RecordControllerExtent(0x40001F00, {0x40001C00, 0x40003000, 2, 0});
  ControllerExtent e;
  EXPECT_FALSE(FindControllerExtent(0x40001000, &e));
  EXPECT_FALSE(FindControllerExtent(0x40001800, &e));
  ASSERT_TRUE(FindControllerExtent(0x40001F00, &e));
  EXPECT_EQ(e.channels, 2u);
  EXPECT_TRUE(FindControllerExtent(0x40005000, &e)) << "a block it does not overlap stays";
  // Three records, less the two of the replaced block, plus the new one.
  EXPECT_EQ(RecordedControllerCount(), 2u);
}

}  // namespace
