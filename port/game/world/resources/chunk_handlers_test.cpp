/*
 * Checks chunk handler registration and both chunk walks by recording the calls that handlers
 * receive. The fixture builds a class table whose operations append to a shared list, and claims
 * all ten codes with it before anything is registered, because a handler takes its class at
 * registration. Tests then build chunk files, place them in guest memory, walk them and compare
 * the recorded addresses and parameters with offsets worked out by hand. Malformed files are made
 * by overwriting single header bytes or words, or by cutting a file short.
 */
#include "port/game/world/resources/chunk_handlers.h"

#include "port/game/core/memory/global_allocator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/world/resources/relocation_types.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"
#include "tools/chunkfile/chunk_file_builder.h"

namespace {

using orv::testing::ImageBuilder;
using orv::tools::Bytes;
using orv::tools::FourCc;

// One recorded operation. Load and release have one argument fewer than finish, so they leave the
// last field 0.
struct Call {
  std::string op;
  u32 handler;
  u32 a;
  u32 b;
  u32 c;
  bool operator==(const Call&) const = default;
};

// GoogleTest finds this by name and uses it to show calls in hex when a comparison fails.
void PrintTo(const Call& c, std::ostream* os) {
  *os << c.op << "(" << std::hex << c.handler << ": " << c.a << ", " << c.b << ", " << c.c << ")";
}

// The recording functions are plain functions reached through a class table and have no access to
// the fixture, so the list they share has to be static. SetUp empties it for each test.
std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}

void Unused(u32) {}
void OnLoad(u32 handler, u32 payload, u32 companion) { Calls().push_back({"load", handler, payload, companion, 0}); }
void OnFinish(u32 handler, u32 payload, u32 parameter, u32 base) {
  Calls().push_back({"finish", handler, payload, parameter, base});
}
void OnRelease(u32 handler, u32 payload, u32 parameter) {
  Calls().push_back({"release", handler, payload, parameter, 0});
}

class ChunkHandlersTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    Calls().clear();
    AssetChunkRegistry::Construct();
    SceneDataChunkRegistry::Construct();
    // The order must match the handler slots at byte offsets 0, 4, 8 and 12; swapping two entries
    // would record operations under the wrong name.
    recording_class_ =
        image_.DispatchTable({ImageBuilder::Bind(GuestEntry<&Unused>), ImageBuilder::Bind(GuestEntry<&OnLoad>),
                              ImageBuilder::Bind(GuestEntry<&OnFinish>), ImageBuilder::Bind(GuestEntry<&OnRelease>)});
    for (u32 code : {kChunkKfrm, kChunkScne, kChunkObjs, kChunkFont, kChunkText, kChunkPtex, kChunkFore, kChunkColi,
                     kChunkBdat, kChunkLogc}) {
      SetChunkHandlerClass(code, recording_class_);
    }
  }

  ChunkSpan Place(const Bytes& bytes) {
    return {image_.Bytes(bytes.data(), static_cast<u32>(bytes.size())), static_cast<u32>(bytes.size())};
  }

  ImageBuilder image_;
  u32 recording_class_ = 0;
};

// The five standard asset codes and PTEX, which has to be registered by itself, make six entries.
// Registering again must leave both the count and the handler addresses unchanged.
TEST_F(ChunkHandlersTest, RegistrationKeepsTheFirstHandlerOfACode) {
  RegisterAssetChunkHandlers();
  RegisterAssetChunkHandler(kChunkPtex);
  EXPECT_EQ(AssetChunkRegistry::Map().Count(), 6u);
  u32 first = FindAssetChunkHandler(kChunkScne);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(Load<u32>(first), recording_class_);
  RegisterAssetChunkHandlers();
  EXPECT_EQ(FindAssetChunkHandler(kChunkScne), first);
  EXPECT_EQ(AssetChunkRegistry::Map().Count(), 6u);
  EXPECT_EQ(FindAssetChunkHandler(kChunkFore), 0u) << "scene-data codes live in the other registry";

  RegisterSceneChunkHandlers();
  u32 coli = FindSceneDataChunkHandler(kChunkColi);
  RegisterSceneChunkHandlers();
  EXPECT_EQ(FindSceneDataChunkHandler(kChunkColi), coli);
  EXPECT_EQ(SceneDataChunkRegistry::Map().Count(), 4u);
}

// Comparing the heap figures catches a handler that is allocated and then dropped, which the
// registry count alone would not show.
TEST_F(ChunkHandlersTest, RegisteringTheSceneCodesAgainAllocatesNothing) {
  RegisterSceneChunkHandlers();
  HeapStatistics before{};
  AllocatorA().GetStatistics(&before);
  RegisterSceneChunkHandlers();
  HeapStatistics after{};
  AllocatorA().GetStatistics(&after);
  EXPECT_EQ(after.usedBlocks, before.usedBlocks) << "no handler is made for a code that has one";
  EXPECT_EQ(after.usedBytes, before.usedBytes);
}

TEST_F(ChunkHandlersTest, SceneRegistrationReservesTheRelocationTypesOnce) {
  // Registered ahead of the scene codes, this type must keep its routine and its place as the
  // first record; the remaining three follow in their listed order with routine 0.
  RelocationTypes::Register(0x7796EBEA, 0x82001234);
  RegisterSceneChunkHandlers();
  RegisterSceneChunkHandlers();
  const auto& table = *Translate<RelocationTypeTable>(RelocationTypes::TableAddress());
  ASSERT_EQ(table.count, 4u);
  std::vector<std::pair<u32, u32>> records;
  for (u32 i = 0; i < 4; ++i) {
    records.emplace_back(table.records[i].type, table.records[i].routine);
  }
  EXPECT_EQ(records, (std::vector<std::pair<u32, u32>>{
                         {0x7796EBEA, 0x82001234}, {0xD9A5B2BB, 0}, {0x11111111, 0}, {0x907E8832, 0}}));
}

// The primary chunks take 24 and 20 bytes, so KFRM starts at 44 and its payload at 60. The
// companions take 24 and 60, so KFRM's starts at 84 and its data at 104. KFRM is given parameter
// 10 with a 12-byte payload, which shows that finish receives the stored word and not a length
// worked out from the size.
TEST_F(ChunkHandlersTest, AssetWalkPairsEachChunkWithItsCompanion) {
  RegisterAssetChunkHandlers();
  orv::tools::AssetChunkFileBuilder file;
  file.Add(kChunkScne, Bytes(8, 1), Bytes(4, 2))
      .Add(FourCc("XXXX"), Bytes(4, 3), Bytes(40, 4))  // skipped, but its companion is stepped over by its own size
      .Add(kChunkKfrm, 10, Bytes(12, 5), Bytes{});
  ChunkSpan a = Place(file.primary());
  ChunkSpan b = Place(file.companion());
  AssetChunks::DispatchAll(a, b);
  u32 scne = FindAssetChunkHandler(kChunkScne);
  u32 kfrm = FindAssetChunkHandler(kChunkKfrm);
  EXPECT_EQ(Calls(), (std::vector<Call>{{"load", scne, a.address + 16, b.address + 20, 0},
                                        {"finish", scne, a.address + 16, 8, 0},
                                        {"load", kfrm, a.address + 24 + 20 + 16, b.address + 24 + 60 + 20, 0},
                                        {"finish", kfrm, a.address + 24 + 20 + 16, 10, 0}}));
  Calls().clear();
  AssetChunks::ReleaseAll(a);
  EXPECT_EQ(Calls(),
            (std::vector<Call>{{"release", scne, a.address + 16, 8, 0}, {"release", kfrm, a.address + 60, 10, 0}}));
}

TEST_F(ChunkHandlersTest, AssetWalkStopsAtAChunkWithoutTheMagic) {
  RegisterAssetChunkHandlers();
  orv::tools::AssetChunkFileBuilder file;
  file.Add(kChunkScne, Bytes(4, 1), {}).Add(kChunkKfrm, Bytes(4, 1), {});
  Bytes a = file.primary();
  // The first chunk is 16 + 4 bytes, so the second starts at 20 and its magic word lies 12 bytes
  // further on. Clearing one byte of it is enough for a mismatch.
  a[20 + 12] = 0;  // second chunk's magic
  AssetChunks::DispatchAll(Place(a), Place(file.companion()));
  // The two calls are the load and finish of the first chunk, which was handled before the walk
  // met the bad one.
  ASSERT_EQ(Calls().size(), 2u);
  EXPECT_EQ(Calls()[0].handler, FindAssetChunkHandler(kChunkScne));

  Calls().clear();
  a[12] = 0;  // first chunk's magic
  AssetChunks::DispatchAll(Place(a), Place(file.companion()));
  AssetChunks::DispatchAll({0, 0}, {0, 0});
  EXPECT_TRUE(Calls().empty());
}

struct BadAssetFile {
  const char* label;
  size_t offset;  // of the word to overwrite in the second chunk
  u32 value;
  bool companion;
};

// Each case damages the middle one of three chunks. The third is intact, so exactly two calls
// prove that the walk ends at the damage instead of skipping past it.
TEST_F(ChunkHandlersTest, MalformedAssetChunksStopTheWalkWithALogLine) {
  RegisterAssetChunkHandlers();
  const BadAssetFile cases[] = {
      {"size 0", 4, 0, false},
      {"size below the header", 4, 12, false},
      {"size past the end", 4, 1000, false},
      {"payload longer than its chunk", 8, 100, false},
      {"companion size past its end", 4, 1000, true},
      {"companion size below its header", 4, 8, true},
  };
  for (const BadAssetFile& c : cases) {
    orv::tools::AssetChunkFileBuilder file;
    file.Add(kChunkScne, Bytes(4, 1), {}).Add(kChunkKfrm, Bytes(4, 1), {}).Add(kChunkScne, Bytes(4, 1), {});
    Bytes a = file.primary();
    Bytes b = file.companion();
    Bytes& target = c.companion ? b : a;
    // A primary chunk here is 16 + 4 bytes and a companion 20 + 0, so the second chunk starts at
    // 20 in both files.
    size_t second = c.companion ? 20 : 20;
    // Header words are big-endian, so the high byte goes first.
    target[second + c.offset] = static_cast<u8>(c.value >> 24);
    target[second + c.offset + 1] = static_cast<u8>(c.value >> 16);
    target[second + c.offset + 2] = static_cast<u8>(c.value >> 8);
    target[second + c.offset + 3] = static_cast<u8>(c.value);
    Calls().clear();
    orv::testing::ScopedLogCapture log;
    AssetChunks::DispatchAll(Place(a), Place(b));
    EXPECT_EQ(Calls().size(), 2u) << c.label << ": only the first chunk is handled";
    EXPECT_TRUE(log.Contains("hunk")) << c.label;
    // The release walk takes only the primary span, so damage to the companion cannot affect it.
    if (!c.companion) {
      Calls().clear();
      AssetChunks::ReleaseAll(Place(a));
      EXPECT_EQ(Calls().size(), 1u) << c.label;
    }
  }
}

// The COLI pair takes 24 + 26 bytes and the unregistered pair 16 + 20, which puts the LOGC header
// 86 bytes in. The unregistered pair yields no calls but still has to be stepped over in full.
TEST_F(ChunkHandlersTest, SceneDataWalkHandsTheDataChunkAndTheCompanionBase) {
  RegisterSceneChunkHandlers();
  orv::tools::SceneDataChunkFileBuilder file;
  file.Add(kChunkColi, 7, Bytes(8, 1), Bytes(6, 2)).Add(FourCc("NONE"), 0, {}, {}).Add(kChunkLogc, 3, {}, Bytes(2, 9));
  ChunkSpan a = Place(file.bytes());
  // Only the address of this span is passed on to finish; the walk reads nothing from it.
  ChunkSpan b{0x90100000, 64};
  SceneDataChunks::DispatchAll(a, b);
  u32 coli = FindSceneDataChunkHandler(kChunkColi);
  u32 logc = FindSceneDataChunkHandler(kChunkLogc);
  u32 third = a.address + 24 + 26 + 16 + 20;
  EXPECT_EQ(Calls(), (std::vector<Call>{{"load", coli, a.address + 16, a.address + 24 + 20, 0},
                                        {"finish", coli, a.address + 16, 7, b.address},
                                        {"load", logc, third + 16, third + 16 + 20, 0},
                                        {"finish", logc, third + 16, 3, b.address}}));
  Calls().clear();
  SceneDataChunks::ReleaseAll(a, b);
  // Every chunk whose code is registered, data chunks too (they carry the code).
  EXPECT_EQ(Calls(), (std::vector<Call>{{"release", coli, a.address + 16, 7, 0},
                                        {"release", coli, a.address + 24 + 16, 0, 0},
                                        {"release", logc, third + 16, 3, 0},
                                        {"release", logc, third + 16 + 16, 0, 0}}));
}

// An empty pair is 16 + 20 bytes, so the second header starts at 36. Sizes 0 and 8 are below the
// 16-byte header, and 4096 is more than the 36 bytes left. Only the first pair's load and finish
// are recorded.
TEST_F(ChunkHandlersTest, MalformedSceneDataChunksStopTheWalk) {
  RegisterSceneChunkHandlers();
  orv::tools::SceneDataChunkFileBuilder file;
  file.Add(kChunkColi, 0, {}, {}).Add(kChunkBdat, 0, {}, {});
  for (u32 bad : {0u, 8u, 4096u}) {
    Bytes bytes = file.bytes();
    bytes[36 + 7] = static_cast<u8>(bad);  // the second header chunk's size, low byte
    bytes[36 + 6] = static_cast<u8>(bad >> 8);
    Calls().clear();
    orv::testing::ScopedLogCapture log;
    SceneDataChunks::DispatchAll(Place(bytes), {});
    EXPECT_EQ(Calls().size(), 2u) << "size " << bad;
    EXPECT_TRUE(log.Contains("walk stops")) << "size " << bad;
  }
  // A header chunk with no data chunk after it.
  Bytes header_only(file.bytes().begin(), file.bytes().begin() + 36 + 16);
  Calls().clear();
  // The second header is whole, but no bytes remain for its data chunk, so its handler must not be
  // called at all.
  SceneDataChunks::DispatchAll(Place(header_only), {});
  EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(ChunkHandlersTest, UnclaimedCodesGetAHandlerThatDoesNothing) {
  // Takes back the claim made in SetUp. This has to come before the registration, which copies the
  // class into the handler.
  SetChunkHandlerClass(kChunkScne, 0);
  RegisterAssetChunkHandlers();
  u32 handler = FindAssetChunkHandler(kChunkScne);
  ASSERT_NE(handler, 0u);
  EXPECT_NE(Load<u32>(handler), recording_class_);
  // The handler exists and carries the ignoring class, so the walk below does call it, but nothing
  // reaches the recording list.
  EXPECT_EQ(Load<u32>(handler), ChunkHandlerClass(kChunkScne));
  orv::tools::AssetChunkFileBuilder file;
  file.Add(kChunkScne, Bytes(4, 1), {});
  AssetChunks::DispatchAll(Place(file.primary()), Place(file.companion()));
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(ChunkHandlerClass(FourCc("XXXX")), 0u);
}

}  // namespace
