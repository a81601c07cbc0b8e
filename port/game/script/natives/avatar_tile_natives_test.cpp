// Avatar models made from random metadata for a player without an avatar,
// released once; picture tiles started, polled and applied to texture
// widgets, with slots past the table refused.
#include "port/game/script/natives/avatar_tile_natives.h"

#include <gtest/gtest.h>

#include "kit/system/call_log.h"
#include "platform/online/platform_avatar.h"
#include "platform/online/platform_requests.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/net/avatar/avatar_model.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/script/natives/live_objects.h"
#include "port/game/script/natives/ui_native_test_support.h"
#include "port/game/script/vm/script_type.h"
#include "port/game/world/ui/gamer_picture.h"

namespace {

using native_test::Id;
using native_test::Int;

s32 Code(u32 descriptor) { return Translate<ScriptTypeDescriptor>(descriptor)->code; }

class AvatarTileNativesTest : public native_test::UiNativeTest {
 protected:
  void SetUp() override {
    UiNativeTest::SetUp();
    // Run after the base set-up and before each test, so the natives find the image's static
    // objects constructed.
    RunStaticInitialisers();
  }
  // Gives direct access to a slot's fields; n must lie inside the table, as the result of Slot is
  // not checked for 0.
  static GamerPicture& Slot(u32 n) { return *Translate<GamerPicture>(GamerPicture::Slot(n)); }
};

TEST_F(AvatarTileNativesTest, RandomMetadataFillsItsWholeBufferAtOnce) {
  // Four bytes more than the metadata needs: the extra word holds a pattern that shows any write
  // past the end.
  const u32 buffer = image_.Reserve(kAvatarMetadataSize + 4, 4);
  Store<u32>(buffer + kAvatarMetadataSize, 0xA5A5A5A5);
  EXPECT_EQ(AvatarGetLocalUserManifest(0, buffer), kAvatarNoManifest);
  const u32 request = image_.Reserve(sizeof(tol::kernel::XOVERLAPPED), 4);
  // Preset to pending, so the 0 expected below must have been written by the call.
  Store<u32>(request, tol::kernel::kErrorIoPending);
  EXPECT_EQ(AvatarGetRandomMetadata(kRandomAvatarBodyType, kRandomAvatarFlags, buffer, request), 0u);
  EXPECT_EQ(Load<u32>(request), 0u) << "complete within the call";
  u32 zero_words = 0;
  for (u32 i = 0; i < kAvatarMetadataSize; i += 4) zero_words += Load<u32>(buffer + i) == 0 ? 1 : 0;
  // A random word may happen to be 0, so a few are tolerated; an unfilled stretch of the buffer
  // would give many more.
  EXPECT_LT(zero_words, 4u) << "every word is filled";
  EXPECT_EQ(Load<u32>(buffer + kAvatarMetadataSize), 0xA5A5A5A5u) << "nothing past the buffer";
}

TEST_F(AvatarTileNativesTest, APlayerWithoutAnAvatarGetsAModelOfRandomMetadata) {
  // A definition without nodes: nothing is built into it.
  const u32 definition = image_.Reserve(0x64, 16);
  const ScriptValue source{definition, Code(kAvatarSourceDescriptor)};
  // Opened before the model is made, so it covers the whole life of the model up to its release.
  tol::system::ScopedCallLog log;
  EXPECT_EQ(Call(&NativeCreateAvatarModel, {source}).type, ScriptType::Nil);
  EXPECT_NE(Vm()->runState, ScriptRunState::Running) << "the native waits for the asset request";
  EXPECT_EQ(Load<u8>(kAvatarLibraryUp), 1);
  // Lets the pending asset request complete; without it the next call would find the load still
  // pending and wait again.
  PlatformAdvanceRequests();
  // The false marks a resumption: the native goes on with the parked model instead of starting a
  // second one.
  const ScriptValue model = Call(&NativeCreateAvatarModel, {source}, false);
  // Asserted, not expected, because the payload is used as an address from here on.
  ASSERT_EQ(model.type, Code(kAvatarModelDescriptor));
  ASSERT_NE(model.payload, 0u);
  const AvatarModel& m = *Translate<AvatarModel>(model.payload);
  EXPECT_EQ(m.targetModel.value(), definition);
  EXPECT_EQ(m.metadata.value(), 0u) << "the manifest pointer does not outlive the native";
  EXPECT_EQ(m.request[0].value(), 0u);
  EXPECT_NE(m.assetResult.value(), 0u);
  EXPECT_TRUE(LiveAvatarModels().Contains(model.payload));

  // Carries the right address under the type of an integer, so the type check alone has to refuse
  // it.
  Call(&NativeReleaseAvatarModel, {ScriptValue{model.payload, ScriptType::Int}});
  EXPECT_TRUE(LiveAvatarModels().Contains(model.payload)) << "another type is ignored";
  Call(&NativeReleaseAvatarModel, {model});
  EXPECT_FALSE(LiveAvatarModels().Contains(model.payload));
  Call(&NativeReleaseAvatarModel, {model});
  // Of the three release calls above just one reached the platform: the first had the wrong type,
  // and the last found the model gone from the live list.
  EXPECT_EQ(log.Only({"PlatformCancelOverlapped"}).size(), 1u) << "released once";

  // Another type, or a source of 0: no model.
  EXPECT_EQ(Call(&NativeCreateAvatarModel, {Int(0x5000)}).type, ScriptType::Nil);
  EXPECT_EQ(Call(&NativeCreateAvatarModel, {ScriptValue{0, Code(kAvatarSourceDescriptor)}}).type, ScriptType::Nil);
  // Called again with nothing pending: nothing.
  EXPECT_EQ(Call(&NativeCreateAvatarModel, {source}, false).type, ScriptType::Nil);
}

TEST_F(AvatarTileNativesTest, TilesAreStartedPolledAndAppliedToTextureWidgetsOnly) {
  const u32 texture_widget = Widget(0x7A1, kTagTexture);
  Widget(0x7A2, kTagText);
  EXPECT_EQ(Call(&NativePollTileTexture, {Int(3)}).payload, 0u) << "an idle slot";
  // Polling must not start a read by itself; that takes a request.
  EXPECT_EQ(Slot(3).state.value(), GamerPicture::kEmpty) << "and it stays idle";
  EXPECT_EQ(Call(&NativeApplyTileTextureToWidget, {Int(3), Id(0x7A1)}).payload, 0u);

  tol::system::ScopedCallLog log;
  GamerPicture::Request(GamerPicture::Slot(3), 1);
  EXPECT_EQ(Slot(3).state.value(), GamerPicture::kLoading);
  EXPECT_EQ(Slot(3).inFlight, 1);
  ASSERT_NE(Slot(3).texture.value(), 0u);
  EXPECT_NE(Slot(3).request.internal_low.value(), tol::kernel::kErrorIoPending) << "the read never stays pending";
  EXPECT_EQ(log.Only({"PlatformReadGamerPicture"}).size(), 1u);
  // A second request while the first is still loading marks the slot instead of starting over.
  GamerPicture::Request(GamerPicture::Slot(3), 1);
  EXPECT_EQ(Slot(3).state.value(), GamerPicture::kSuperseded) << "asked again while pending";
  // Put back by hand, so that the polls below see an ordinary load and not the superseded one.
  Slot(3).state = GamerPicture::kLoading;

  EXPECT_EQ(Call(&NativePollTileTexture, {Int(3)}).payload, 1u);
  // The poll that finds the read complete moves the slot to ready and takes back its in-flight
  // mark.
  EXPECT_EQ(Slot(3).state.value(), GamerPicture::kReady);
  EXPECT_EQ(Slot(3).inFlight, 0);
  EXPECT_EQ(Call(&NativePollTileTexture, {Int(3)}).payload, 1u) << "a finished slot stays finished";

  // The answer tells about the picture, not the widget: it is 1 here although the key names a text
  // widget.
  EXPECT_EQ(Call(&NativeApplyTileTextureToWidget, {Int(3), Id(0x7A2)}).payload, 1u) << "finished, though not bound";
  EXPECT_EQ(Slot(3).widgetKey.value(), 0u) << "a TEXT widget is no texture widget";
  EXPECT_EQ(Call(&NativeApplyTileTextureToWidget, {Int(3), Id(0x7A1)}).payload, 1u);
  EXPECT_EQ(Slot(3).widgetKey.value(), 0x7A1u);
  // The slot's image refers to the header inside the texture record, not to the record's own
  // address.
  EXPECT_EQ(Slot(3).image.texture.value(), TextureRecord::Header(Slot(3).texture));
  (void)texture_widget;

  // A finished slot started again keeps its texture.
  const u32 texture = Slot(3).texture;
  GamerPicture::Request(GamerPicture::Slot(3), 1);
  EXPECT_EQ(Slot(3).texture.value(), texture);
  GamerPicture::Release(GamerPicture::Slot(3));
  EXPECT_EQ(Slot(3).state.value(), 0u);
  EXPECT_EQ(Slot(3).texture.value(), 0u);
}

TEST_F(AvatarTileNativesTest, SlotsPastTheTableAreRefused) {
  // The first address after the last slot: the table's start plus the size of all its entries.
  const u32 past = GamerPicture::kTable + GamerPicture::kSlotCount * sizeof(GamerPicture);
  // Planted as if one more slot were loading there, so a poll that ran past the table would find
  // something to change.
  Store<u32>(past, GamerPicture::kLoading);
  // One small index past the end, and two far out: as an unsigned payload, -1 is 0xFFFFFFFF.
  for (const s32 slot : {10, -1, 0x7FFFFFFF}) {
    EXPECT_EQ(Call(&NativePollTileTexture, {Int(slot)}).payload, 0u) << "slot " << slot;
    EXPECT_EQ(Call(&NativeApplyTileTextureToWidget, {Int(slot), Id(0x7A1)}).payload, 0u) << "slot " << slot;
  }
  EXPECT_EQ(Load<u32>(past), GamerPicture::kLoading) << "the word past the table is untouched";
  EXPECT_EQ(GamerPicture::Slot(10), 0u);
}

}  // namespace
