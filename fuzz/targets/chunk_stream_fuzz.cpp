// UI chunk streams: a chunk stream and its companion data stream, each in a
// guarded block of its own, loaded into a data set by the UI chunk
// handlers, looked up, and unloaded again. Unloading must give back every
// block loading took and leave no layout or table registered.
//
// Input: a big-endian u32 stream size, the stream, then the companion.

#include "fuzz/targets/ui_target_support.h"
#include "port/game/world/chunks/asset_chunks.h"
#include "port/game/world/ui/chunk_read_state.h"
#include "testing/guest_guards.h"

namespace {

void SetUp() {
  ui_fuzz::SetUpUi();
  ClearChunkReadState(ui_fuzz::kDataSet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orv::fuzz::InputScope scope(&SetUp);
  orv::fuzz::InputReader in(data, size);
  const u32 stream_size = in.U32();
  orv::testing::GuardedInput stream(in.Bytes(stream_size));
  orv::testing::GuardedInput companion(in.Rest());
  const ui_fuzz::Usage before = ui_fuzz::AllocatorUsage();

  CurrentUiDataSet().get() = ui_fuzz::kDataSet;
  LoadChunkStream({stream.address(), stream.size()}, {companion.address(), companion.size()});
  ui_fuzz::LookUps(ui_fuzz::kDataSet);
  UnloadChunkStream({stream.address(), stream.size()});
  // What the data set itself holds goes with it.
  UiTextureIndex::Clear(ui_fuzz::kDataSet + offsetof(UiDataSet, textureIndex));
  CurrentUiDataSet().get() = 0;
  ui_fuzz::ExpectUnloaded(before, "chunk stream unloaded");
  return 0;
}
