#include "tools/title/title_test_support.h"

#include "port/generated/default/port_addresses.h"

#include <vector>

#include "port/game/core/system/system_services.h"
#include "port/game/core/system/system_services_base.h"
#include "port/game/core/ui/ui_canvas.h"
#include "port/game/render/layers/view_slots.h"
#include "port/game/system/startup/synthetic_title.h"
#include "port/game/world/frame/game_app.h"

namespace orv::title::testing {

namespace {

u32 FrameDue(u32 self) {
  Translate<SystemServicesBase>(self)->elapsedMs = 17;
  return 1;
}
u32 AnswerZero(u32) { return 0; }
s32 Width(u32) { return 1280; }
s32 Height(u32) { return 720; }
void Nothing(u32) {}

}  // namespace

u32 MakeSystemObject(orv::testing::ImageBuilder& image) {
  using orv::testing::ImageBuilder;
  std::vector<u32> slots(system_slot::kSystemServicesSlotCount, ImageBuilder::Bind(GuestEntry<&Nothing>));
  slots[system_slot::kStepFrameTime / 4] = ImageBuilder::Bind(GuestEntry<&FrameDue>);
  slots[system_slot::kQuitTest / 4] = ImageBuilder::Bind(GuestEntry<&AnswerZero>);
  slots[system_slot::kGetTimeMs / 4] = ImageBuilder::Bind(GuestEntry<&AnswerZero>);
  slots[system_slot::kGetScreenWidth / 4] = ImageBuilder::Bind(GuestEntry<&Width>);
  slots[system_slot::kGetScreenHeight / 4] = ImageBuilder::Bind(GuestEntry<&Height>);
  // The frame's overlay opens and flushes the draw queue as the program's
  // system object does.
  slots[system_slot::kBeginOverlayRender / 4] = orv::addr::kSystemBeginDraw2D;
  slots[system_slot::kEndOverlayRender / 4] = orv::addr::kSystemFlushDrawQueue;
  return image.Object(image.DispatchTable(slots), sizeof(SystemServices));
}

u32 StartGameApp(orv::testing::ImageBuilder& image, u32 system) {
  // The title image's viewport record, which sizes view 0's frame targets.
  for (const synthetic_title::TitleWord& word : synthetic_title::Words()) {
    if (word.address >= ViewSlots::kDefaultRect && word.address < ViewSlots::kDefaultRect + 16) {
      Store<u32>(word.address, word.value);
    }
  }
  const u32 app = image.Reserve(sizeof(GameApp));
  GameApp::Construct(app, system);
  Translate<GameApp>(app)->Init();
  UiCanvas& canvas = *Translate<UiCanvas>(kDefaultCanvas);
  canvas.scaleX = 1280.0f;
  canvas.scaleY = 720.0f;
  canvas.currentScaleX = 640.0f;
  canvas.currentScaleY = 360.0f;
  return app;
}

}  // namespace orv::title::testing
