#include "port/game/world/debug_viewer/viewer_test_support.h"

#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/util/name_hash.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/system/engine/small_block_allocator.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"

void ViewerTest::SetUp() {
  GuestTest::SetUp();
  // The small-block heap takes its region from allocator A once: made now,
  // so that counts of A's blocks see only what the viewer allocates.
  SmallBlockAllocator::GetInstance();
}

DebugViewer& ViewerTest::NewViewer() {
  const u32 viewer = AllocateMemory(sizeof(DebugViewer));
  std::memset(Translate<u8>(viewer), 0xCD, sizeof(DebugViewer));
  DebugViewer::Construct(viewer);
  DebugViewer& v = *Translate<DebugViewer>(viewer);
  v.viewCount = 0;
  v.cameraChoice = 0;
  v.viewCameraVector = 0;
  v.vectorF = 0;
  DebugViewerInstance().get() = viewer;
  v.groups = NewGroupTable(kViewerInitialGroupCount);
  return v;
}

u32 ViewerTest::UsedBlocksA() {
  HeapStatistics statistics{};
  AllocatorA().GetStatistics(&statistics);
  return statistics.usedBlocks;
}

ScriptValue* ViewerTest::Global(std::string_view name) {
  const u32 node = GlobalValueTree::Find(NameId(name));
  return node != 0 ? &Translate<GlobalValueNode>(node)->value : nullptr;
}

ScriptValue* ViewerTest::Int(s32 value) {
  ScriptValue* v = Translate<ScriptValue>(image_.Reserve(sizeof(ScriptValue), 8));
  v->payload = static_cast<u32>(value);
  v->type = ScriptType::Int;
  return v;
}
