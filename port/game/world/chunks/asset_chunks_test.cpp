/*
 * Builds chunk streams and their companion streams in guest memory, runs the load and release
 * walks over them and compares the handler calls that result. One dispatch table with three
 * recording handlers serves every registered code, and a global list keeps their calls in order.
 * Tests clear that list between loading and releasing so that each walk is judged alone. The
 * malformed cases check where a walk stops, which calls came before and whether a log line was
 * written.
 */
#include "port/game/world/chunks/asset_chunks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "testing/chunk_stream_builder.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

using orv::testing::ChunkStreamBuilder;
using orv::testing::FourCc;
using orv::testing::ImageBuilder;
using orv::testing::ScopedLogCapture;

// The tag field holds the first word of the payload, not the chunk's four-character code. The a
// field is the companion's first word for a load and the chunk parameter for a finish or release.
struct Call {
  std::string what;
  u32 tag;
  u32 a;
  u32 b;
  bool operator==(const Call&) const = default;
};
// The handlers are plain functions reached through the guest table and have no fixture to write
// to, so the list is global and SetUp empties it.
std::vector<Call> g_calls;

// The handlers record the word at their payload (the chunk's first word).
void HandlerLoad(u32 /*handler*/, u32 payload, u32 companion) {
  g_calls.push_back({"load", Load<u32>(payload), Load<u32>(companion), 0});
}
void HandlerFinish(u32 /*handler*/, u32 payload, u32 parameter) {
  g_calls.push_back({"finish", Load<u32>(payload), parameter, 0});
}
void HandlerRelease(u32 /*handler*/, u32 payload, u32 parameter) {
  g_calls.push_back({"release", Load<u32>(payload), parameter, 0});
}

class AssetChunksTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    g_calls.clear();
    IntMap::Construct();
    // The leading 0 fills the slot the walks don't use, which puts load, finish and release at
    // byte offsets 4, 8 and 12.
    table_ = image_.DispatchTable({0, ImageBuilder::Bind(::GuestEntry<&HandlerLoad>, "HandlerLoad"),
                                   ImageBuilder::Bind(::GuestEntry<&HandlerFinish>, "HandlerFinish"),
                                   ImageBuilder::Bind(::GuestEntry<&HandlerRelease>, "HandlerRelease")});
  }
  // A payload whose first word names it, and a companion whose first word does.
  static std::vector<u8> Words(u32 word, u32 extra_bytes = 0) {
    orv::testing::ByteWriter w;
    w.U32(word).Zeros(extra_bytes);
    return w.bytes();
  }
  // Places the bytes in the image and returns where they lie. The builder's own bytes stay as they
  // were, so a stream spanned again doesn't show a magic cleared by an earlier load walk.
  static ChunkSpan Span(ImageBuilder& image, const std::vector<u8>& bytes) {
    return {image.Bytes(bytes.data(), static_cast<u32>(bytes.size())), static_cast<u32>(bytes.size())};
  }
  void Dispatch(const ChunkStreamBuilder& b) {
    AssetChunks::DispatchAll(Span(image_, b.stream()), Span(image_, b.companion()));
  }

  ImageBuilder image_;
  u32 table_ = 0;
};

TEST_F(AssetChunksTest, EachRegisteredChunkIsLoadedFinishedAndReleasedInOrder) {
  RegisterAssetChunkHandler(FourCc("AAAA"), table_);
  RegisterAssetChunkHandler(FourCc("CCCC"), table_);
  ChunkStreamBuilder b;
  b.Add(FourCc("AAAA"), Words(1), Words(10, 8));
  // This companion has 44 data bytes where the first has 12. Stepping by anything but its own size
  // would make the third load read something other than 30.
  b.Add(FourCc("BBBB"), Words(2, 20), Words(20, 40));  // no handler; its companion is longer
  // The payload is 6 bytes, and Finish must receive that exact length although chunk sizes are
  // multiples of 4.
  b.Add(FourCc("CCCC"), Words(3, 2), Words(30));
  Dispatch(b);
  const std::vector<Call> loaded = {{"load", 1, 10, 0}, {"finish", 1, 4, 0}, {"load", 3, 30, 0}, {"finish", 3, 6, 0}};
  EXPECT_EQ(g_calls, loaded) << "the companion advances by its own sizes past the unregistered chunk";
  g_calls.clear();
  AssetChunks::ReleaseAll(Span(image_, b.stream()));
  const std::vector<Call> released = {{"release", 1, 4, 0}, {"release", 3, 6, 0}};
  EXPECT_EQ(g_calls, released);
  g_calls.clear();
  // A size of 0 returns before the address is read, so these addresses need not hold a stream.
  AssetChunks::DispatchAll({0x1000, 0}, {0x2000, 0});
  AssetChunks::ReleaseAll({0x1000, 0});
  EXPECT_TRUE(g_calls.empty()) << "an empty stream calls nothing";
}

TEST_F(AssetChunksTest, RegisteringACodeTwiceKeepsTheFirstHandler) {
  RegisterAssetChunkHandler(FourCc("AAAA"), table_);
  const u32 first = FindAssetChunkHandler(FourCc("AAAA"));
  RegisterAssetChunkHandler(FourCc("AAAA"), 0x1234);
  EXPECT_EQ(FindAssetChunkHandler(FourCc("AAAA")), first);
  EXPECT_EQ(Load<u32>(first), table_);
  // The code AAAB sorts after the one registered key, so the lower bound is the map's head, which
  // counts as not found.
  EXPECT_EQ(FindAssetChunkHandler(FourCc("AAAB")), 0u);
}

TEST_F(AssetChunksTest, MalformedFramesEndTheWalkCleanly) {
  RegisterAssetChunkHandler(FourCc("AAAA"), table_);
  struct Case {
    const char* name;
    u32 size;
    u32 payload;
    u32 magic;
    // Each row breaks one rule. A chunk of 32 bytes leaves 16 for its payload, so 17 is one too
    // many, and 30 is large enough and fits but isn't a multiple of 4. The magic is tested before
    // the size, so its absence ends the walk without a log line.
    bool logged;
  } cases[] = {
      {"no magic: the stream's end", 32, 4, 0x11223344, false},
      {"a size below the header", 12, 0, 0x44332211, true},
      {"a size of 0", 0, 0, 0x44332211, true},
      {"a size past the end", 0x1000, 4, 0x44332211, true},
      {"a payload longer than the chunk", 32, 17, 0x44332211, true},
      {"a size off the word grid, which would misalign the next header", 30, 4, 0x44332211, true},
  };
  for (const Case& c : cases) {
    g_calls.clear();
    ChunkStreamBuilder b;
    b.Add(FourCc("AAAA"), Words(1), Words(10));
    b.AddRaw(FourCc("AAAA"), c.size, c.payload, c.magic, Words(2, 12));
    // A well-formed chunk follows the broken one, so a walk that carried on would show up as extra
    // calls.
    b.Add(FourCc("AAAA"), Words(3), Words(30));
    ScopedLogCapture log;
    Dispatch(b);
    const std::vector<Call> expected = {{"load", 1, 10, 0}, {"finish", 1, 4, 0}};
    EXPECT_EQ(g_calls, expected) << c.name << ": the chunks before it are handled, none after";
    EXPECT_EQ(log.Contains("Chunk stream"), c.logged) << c.name;
    g_calls.clear();
    // The release walk gets a new copy with no cleared magic, so it must find the bad frame by its
    // own check.
    AssetChunks::ReleaseAll(Span(image_, b.stream()));
    EXPECT_EQ(g_calls.size(), 1u) << c.name;
  }
}

TEST_F(AssetChunksTest, ACompanionThatRunsOutEndsTheWalk) {
  RegisterAssetChunkHandler(FourCc("AAAA"), table_);
  ChunkStreamBuilder b;
  b.Add(FourCc("AAAA"), Words(1), Words(10));
  b.Add(FourCc("AAAA"), Words(2), Words(20));
  std::vector<u8> companion = b.companion();
  // A data chunk here is a 20-byte header and a 4-byte word, 24 in all. The 10 bytes left for the
  // second are less than a header.
  companion.resize(24 + 10);  // the second data chunk is cut short
  ScopedLogCapture log;
  AssetChunks::DispatchAll(Span(image_, b.stream()), Span(image_, companion));
  // The two calls are the load and finish of the first chunk.
  EXPECT_EQ(g_calls.size(), 2u);
  EXPECT_TRUE(log.Contains("Chunk data stream"));
}

TEST_F(AssetChunksTest, UnloadingReleasesOnlyTheChunksLoadingHandedOver) {
  RegisterAssetChunkHandler(FourCc("AAAA"), table_);
  struct Case {
    const char* name;
    u32 dataChunks;  // of the three chunks' data chunks, how many the companion holds
    std::vector<u32> released;
  } cases[] = {
      {"an empty companion", 0, {}},
      {"a companion that ends after the first data chunk", 1, {1}},
      {"a whole companion", 3, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    ChunkStreamBuilder b;
    b.Add(FourCc("AAAA"), Words(1), Words(10));
    b.Add(FourCc("AAAA"), Words(2), Words(20));
    b.Add(FourCc("AAAA"), Words(3), Words(30));
    std::vector<u8> companion = b.companion();
    // Keeping whole 24-byte data chunks makes the companion end exactly on a boundary, and 0
    // leaves it empty, so even the first chunk is not handed over.
    companion.resize(24 * c.dataChunks);
    ScopedLogCapture log;
    // Both walks must share this one span, because the load walk marks its stopping point by
    // clearing a magic in the stream itself.
    const ChunkSpan stream = Span(image_, b.stream());
    AssetChunks::DispatchAll(stream, Span(image_, companion));
    g_calls.clear();
    AssetChunks::ReleaseAll(stream);
    std::vector<u32> released;
    for (const Call& call : g_calls) {
      released.push_back(call.tag);
    }
    EXPECT_EQ(released, c.released) << c.name << ": chunks no handler loaded were never checked";
  }
}

TEST_F(AssetChunksTest, ACodeWhoseHandlerCouldNotBeMadeIsSkipped) {
  OrderedMap map = IntMap::Map();
  // The node is inserted directly with the value 0, as registration does when its allocation
  // returns 0. The lookup then gives 0, just as for an unknown code, and both walks step over the
  // chunk.
  map.InsertNode(map.AllocateNode(FourCc("AAAA"), 0));
  ChunkStreamBuilder b;
  b.Add(FourCc("AAAA"), Words(1), Words(10));
  Dispatch(b);
  AssetChunks::ReleaseAll(Span(image_, b.stream()));
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace
