/*
 * Sets up what the viewer's tests stand on: the heaps, a viewer object, an input system with one
 * controller, and pad states set by hand. SetUp comes first, then NewViewer makes the current
 * viewer. InstallPad must run before Hold, Press or Release, which write to the controller it
 * leaves in pad_. UsedBlocksA and HeldNow measure the heaps, so that a test can compare two
 * moments.
 */
#include "port/game/world/debug_viewer/viewer_test_support.h"

#include <fmt/format.h>

#include <cstring>
#include <string>
#include <vector>

#include "port/game/core/input/input_manager.h"
#include "port/game/core/maps/static_maps.h"
#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/render/instance/camera.h"
#include "port/game/render/instance/render_views.h"
#include "port/game/script/heap/small_block_allocator.h"
#include "port/game/script/vm/global_value.h"
#include "port/game/world/debug_viewer/viewer_object_groups.h"

void ViewerTest::SetUp() {
  GuestTest::SetUp();
  // The small-block heap takes its region from allocator A once: made now,
  // so that counts of A's blocks see only what the viewer allocates.
  SmallBlockAllocator::GetInstance();
  // The global initialiser's empty map of registered scene entries.
  GlobalIdMap::Construct();
}

DebugViewer& ViewerTest::NewViewer() {
  const u32 viewer = AllocateMemory(sizeof(DebugViewer));
  // Filled with a pattern first, so a word the constructor leaves unset reads as 0xCDCDCDCD
  // instead of passing for 0.
  std::memset(Translate<u8>(viewer), 0xCD, sizeof(DebugViewer));
  DebugViewer::Construct(viewer);
  DebugViewer& v = *Translate<DebugViewer>(viewer);
  // Set by hand after the construction: no views, and binding and vector words of 0, which the
  // viewer's code takes as absent.
  v.viewCount = 0;
  v.cameraChoice = 0;
  v.viewCameraVector = 0;
  v.vectorF = 0;
  DebugViewerInstance().get() = viewer;
  v.groups = NewGroupTable(kViewerInitialGroupCount);
  return v;
}

u32 ViewerTest::UsedBlocksA() {
  // Counted as at the end of a frame, which frees the views removed in it.
  RenderViewList::FreeRemoved();
  HeapStatistics statistics{};
  AllocatorA().GetStatistics(&statistics);
  return statistics.usedBlocks;
}

// The tree is searched by the name's id, not its text. The pointer goes to the value inside the
// node, so writing through it changes the global itself.
ScriptValue* ViewerTest::Global(std::string_view name) {
  const u32 node = GlobalValueTree::Find(NameId(name));
  return node != 0 ? &Translate<GlobalValueNode>(node)->value : nullptr;
}

// The value lives in the test image, so the caller frees nothing. A negative number is stored as
// its bit pattern: -1 becomes 0xFFFFFFFF.
ScriptValue* ViewerTest::Int(s32 value) {
  ScriptValue* v = Translate<ScriptValue>(image_.Reserve(sizeof(ScriptValue), 8));
  v->payload = static_cast<u32>(value);
  v->type = ScriptType::Int;
  return v;
}

namespace {
void IgnoreHook(u32) {}
}  // namespace

void ViewerTest::InstallCameraClass() {
  const u32 rebuild = orv::testing::ImageBuilder::Bind(GuestEntry<&Camera::RebuildView>, "Camera::RebuildView");
  const u32 nothing = orv::testing::ImageBuilder::Bind(GuestEntry<&IgnoreHook>, "IgnoreHook");
  // The view rebuild is slot 5 of eight; calls through the other seven do nothing.
  image_.DispatchTableAt(kCameraClassTable, {nothing, nothing, nothing, nothing, nothing, rebuild, nothing, nothing});
}

// Builds the chain that the viewer's update follows to find its pad: the system object, its input
// manager, and the manager's primary controller.
void ViewerTest::InstallPad(u32 slot) {
  const u32 system = image_.Reserve(kSystemServicesBaseSize);
  // The render hooks the empty frames call do nothing here.
  std::vector<u32> hooks(system_slot::kSystemServicesSlotCount,
                         orv::testing::ImageBuilder::Bind(GuestEntry<&IgnoreHook>, "IgnoreHook"));
  Store<u32>(system, image_.DispatchTable(hooks));
  manager_ = image_.Reserve(kInputManagerSize);
  SystemServicesInstance() = system;
  Translate<SystemServicesBase>(system)->inputManager = manager_;
  InputManager& m = *Translate<InputManager>(manager_);
  m.Construct();
  pad_ = image_.Reserve(sizeof(InputController));
  InputController& pad = *Translate<InputController>(pad_);
  pad.Construct();
  pad.AllocateStateBuffers();
  // The second test keeps the mapped index k + 1 below channelCount: a count of 8 maps channels 0
  // to 6.
  for (u32 k = 0; k < kInputChannelCount && k + 1 < pad.channelCount; ++k) {
    pad.channelMap[k] = k + 1;
  }
  pad.SelectReadBuffer();
  pad.connectedReported = 1;
  m.controllers[slot] = pad_;
  // The count covers the slots up to this one: slot 2 gives 3, with the two below left as
  // Construct set them.
  m.controllerCount = static_cast<s32>(slot + 1);
  m.hasPrimary = 1;
  m.primaryController = static_cast<s32>(slot);
}

// The value is written through the channel map, but the state byte goes by the plain channel
// number, which is how the viewer reads it. Only the held bit is added, so this alone does not
// count as a press.
void ViewerTest::Hold(u32 channel, f32 value) {
  InputController& pad = *Translate<InputController>(pad_);
  pad.SetWord(pad.readBuffer, pad.MappedIndex(channel), value);
  pad.buttonFlags[0][channel] = pad.buttonFlags[0][channel] | 0x01;
}

// 0x11 is the held bit 0x01 with the pressed bit 0x10, so the channel reads as both. Nothing here
// ends the press, so a test calls Release before the step in which it should be over.
void ViewerTest::Press(u32 channel) {
  InputController& pad = *Translate<InputController>(pad_);
  pad.buttonFlags[0][channel] = pad.buttonFlags[0][channel] | 0x11;
}

// Clears the held and pressed bits together but leaves the value that Hold wrote.
void ViewerTest::Release(u32 channel) { Translate<InputController>(pad_)->buttonFlags[0][channel] = 0; }

void ViewerTest::ReleaseAll() {
  for (u32 k = 0; k < kInputChannelCount; ++k) {
    Release(k);
  }
}

Held HeldNow() {
  RenderViewList::FreeRemoved();  // as at the end of a frame
  HeapStatistics a{};
  AllocatorA().GetStatistics(&a);
  HeapStatistics small{};
  SmallBlockAllocator::Instance().heap.GetStatistics(&small);
  // The order must match the members of Held: bytes, then blocks, first for allocator A and then
  // for the small blocks.
  return {a.usedBytes, a.usedBlocks, small.usedBytes, small.usedBlocks};
}

std::string Describe(const Held& h) {
  return fmt::format("A {} bytes in {} blocks, small blocks {} bytes in {}", h.bytesA, h.blocksA, h.bytesSmall,
                     h.blocksSmall);
}
