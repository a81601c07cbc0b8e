// A local user's gamer picture read into a texture of its own and bound to
// a texture widget found by key.

#include "port/game/world/ui/gamer_picture.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "kit/system/call_log.h"
#include "kit/system/xam_user.h"
#include "platform/online/platform_requests.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/core/statics/static_initialisers.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"
#include "testing/guest_test.h"
#include "testing/image_builder.h"

namespace {

namespace k = tol::kernel;
constexpr u32 kSide = GamerPicture::kSide;

// A 64 x 64 RGBA picture whose every texel differs from its neighbours.
std::vector<u8> PictureRgba() {
  std::vector<u8> rgba(kSide * kSide * 4);
  for (u32 i = 0; i < kSide * kSide; ++i) {
    // Red holds the low eight bits of the index and green bits 4 to 11, so together they identify
    // each of the 4096 texels. Texel 17 becomes (17, 1, 238, 0x91). Alpha is at least 0x80, so no
    // texel can pass for the zero fill.
    rgba[4 * i] = static_cast<u8>(i);
    rgba[4 * i + 1] = static_cast<u8>(i >> 4);
    rgba[4 * i + 2] = static_cast<u8>(255 - i);
    rgba[4 * i + 3] = static_cast<u8>(0x80 | i);
  }
  return rgba;
}

std::vector<u8> Png(const std::vector<u8>& rgba, u32 side) {
  std::vector<u8> bytes;
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        // Appending keeps the result right however many pieces the writer delivers the file in.
        auto* out = static_cast<std::vector<u8>*>(context);
        out->insert(out->end(), static_cast<u8*>(data), static_cast<u8*>(data) + size);
      },
      &bytes, static_cast<int>(side), static_cast<int>(side), 4, rgba.data(), static_cast<int>(side * 4));
  return bytes;
}

class GamerPictureTest : public orv::testing::GuestTest {
 protected:
  void SetUp() override {
    GuestTest::SetUp();
    RunStaticInitialisers();
    k::ClearLocalUsers();
    k::SetLocalUser(0, k::SigninState::kSignedInLocally, 0x0009000000000001ull, "Player");
    // Record 2 lies at 0x830821B0 + 2 * 132 = 0x830822B8.
    slot_ = GamerPicture::Slot(2);
  }
  void TearDown() override {
    // Comes before the base teardown because it still works on guest memory. After a test that has
    // already released the record it finds no read and no texture, and just clears the fields
    // again.
    GamerPicture::Release(slot_);
    PlatformClearRequestScripts();
    k::ClearLocalUsers();
    GuestTest::TearDown();
  }
  // A registered widget of the tag, with its kind record.
  u32 Widget(u32 key, u32 tag) {
    const u32 w = image_.Reserve(sizeof(UiTextureWidget), 16);
    const u32 definition = image_.Reserve(16, 4);
    Store<u32>(definition, key);
    // Bind reads the tag from this word, four bytes into the definition.
    Store<u32>(definition + 4, tag);
    UiTextureWidget& t = *Translate<UiTextureWidget>(w);
    t.base.definitionEntry = definition;
    // A text widget gets a kind record too, so when Bind refuses one, the tag is the only reason.
    t.kindRecord = image_.Reserve(kTextureKindRecordSize, 4);
    t.base.registryNode.key = key;
    // The registry takes the address of the node inside the widget, whereas Bind uses what Find
    // returns as the widget itself.
    EXPECT_EQ(KeyedRegistry::Insert(w + KeyedRegistry::kNodeOffset), 1u);
    return w;
  }
  std::vector<u8> Texels() {
    // Needs a record that holds a texture. The copy is 64 * 64 * 4 = 16384 bytes.
    const u32 texels = Translate<TextureRecord>(P().texture)->texels;
    return std::vector<u8>(Translate<u8>(texels), Translate<u8>(texels) + kSide * kSide * 4);
  }
  GamerPicture& P() { return GamerPicture::At(slot_); }

  orv::testing::ImageBuilder image_;
  u32 slot_ = 0;
};

TEST_F(GamerPictureTest, TheProfilesPictureIsReadAndBoundToATextureWidgetByKey) {
  const std::vector<u8> rgba = PictureRgba();
  k::SetLocalUserPicture(0, Png(rgba, kSide));
  const u32 widget = Widget(0x5A17, kTagTexture);
  const u32 text = Widget(0x5A18, kTagText);

  tol::system::ScopedCallLog log;
  GamerPicture::Request(slot_, 0);
  EXPECT_EQ(GamerPicture::IsLoading(slot_), 1u);
  EXPECT_EQ(P().inFlight, 1u);
  ASSERT_NE(P().texture, 0u);
  // Without a script the read has already ended here, so a single poll takes the record from
  // loading to ready.
  GamerPicture::Poll(slot_);
  EXPECT_EQ(GamerPicture::IsReady(slot_), 1u);
  EXPECT_EQ(P().inFlight, 0u);
  EXPECT_EQ(log.Only({"PlatformReadGamerPicture"}).size(), 1u);
  const std::vector<u8> texels = Texels();
  for (u32 i = 0; i < kSide * kSide; ++i) {
    // The texture stores alpha first: texel 17, (17, 1, 238, 0x91) in the source, is expected as
    // the bytes 91 11 01 EE.
    const u8 argb[4] = {rgba[4 * i + 3], rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]};
    ASSERT_EQ(std::memcmp(&texels[4 * i], argb, 4), 0) << "texel " << i;
  }

  EXPECT_EQ(GamerPicture::Bind(slot_, 0x9999), 0u) << "no widget has the key";
  EXPECT_EQ(GamerPicture::Bind(slot_, 0x5A18), 0u) << "a text widget";
  EXPECT_EQ(Load<u32>(Translate<UiTextureWidget>(text)->kindRecord + kTextureKindImage), 0u);
  // Both refusals return before Bind writes to the record, so the key is still zero.
  EXPECT_EQ(P().widgetKey, 0u);
  ASSERT_EQ(GamerPicture::Bind(slot_, 0x5A17), 1u);
  const UiTextureWidget& t = *Translate<UiTextureWidget>(widget);
  // The widget is given the address of the image inside the record, not a copy, so the record must
  // stay in place while the widget draws from it.
  EXPECT_EQ(Load<u32>(t.kindRecord + kTextureKindImage), slot_ + offsetof(GamerPicture, image));
  EXPECT_EQ(t.base.changed, 1u);
  const UiSpriteRecord& image = P().image;
  EXPECT_EQ(image.key, 0x5A17u);
  const f32 corners[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  for (u32 i = 0; i < 8; ++i) {
    EXPECT_EQ(f32{image.parameters[i]}, corners[i]) << i;
    EXPECT_EQ(f32{P().corners[i]}, corners[i]) << i;
  }
  EXPECT_EQ(image.textureWidth, kSide);
  EXPECT_EQ(image.textureHeight, kSide);
  EXPECT_EQ(image.textureIndex, 0u);
  EXPECT_EQ(image.texture, TextureRecord::Header(P().texture));
}

TEST_F(GamerPictureTest, ReadsThatFailOrHaveNoPictureStillEndReady) {
  struct Row {
    const char* what;
    u32 user;
    std::vector<u8> png;
    bool blank;  // the cleared texture stays
  };
  const Row rows[] = {
      {"no picture: the pattern", 0, {}, false},
      {"damaged picture: the pattern", 0, {1, 2, 3}, false},
      {"a picture of 8 x 8: the pattern", 0, Png(std::vector<u8>(8 * 8 * 4, 7), 8), false},
      {"nobody signed in on the pad", 3, {}, true},
  };
  for (const Row& r : rows) {
    k::SetLocalUserPicture(0, r.png);
    // Empties the record so that each row makes its own texture instead of reusing the previous
    // row's.
    GamerPicture::Release(slot_);
    GamerPicture::Request(slot_, r.user);
    GamerPicture::Poll(slot_);
    EXPECT_EQ(GamerPicture::IsReady(slot_), 1u) << r.what;
    const std::vector<u8> texels = Texels();
    // Checks both directions: the last row must be all zero and the others must not be.
    EXPECT_EQ(texels == std::vector<u8>(texels.size(), 0), r.blank) << r.what;
    if (!r.blank) {
      EXPECT_EQ(texels, k::LocalUserPictureTexels(0)) << r.what;
    }
  }
}

TEST_F(GamerPictureTest, ASupersededRecordCancelsItsReadAndKeepsOneTexture) {
  // The read stays pending, which holds the record in the loading state for the next steps.
  PlatformScriptRequests("user.picture", RequestOutcome::Never());
  GamerPicture::Request(slot_, 0);
  const u32 texture = P().texture;
  GamerPicture::Poll(slot_);
  EXPECT_EQ(GamerPicture::IsLoading(slot_), 1u) << "the read still runs";
  // Asking while loading only changes the state; no second read starts yet.
  GamerPicture::Request(slot_, 0);
  EXPECT_EQ(P().state, GamerPicture::kSuperseded);
  // Poll acts on loading records alone, so a superseded one stays as it is.
  GamerPicture::Poll(slot_);
  EXPECT_EQ(P().state, GamerPicture::kSuperseded) << "never completed by a poll";

  tol::system::ScopedCallLog log;
  // The script has to go before the third request, or the new read would never end either.
  PlatformClearRequestScripts();
  GamerPicture::Request(slot_, 0);
  // The cancel must come first, because both reads use the same request block and the same texels.
  EXPECT_EQ(log.Only({"PlatformCancelOverlapped", "PlatformReadGamerPicture"}),
            (std::vector<std::string>{"PlatformCancelOverlapped", "PlatformReadGamerPicture"}));
  EXPECT_EQ(P().texture, texture) << "the texture is reused";
  EXPECT_EQ(PlatformRunningRequestCount(), 0u) << "one read, finished; the first is gone";
  GamerPicture::Poll(slot_);
  EXPECT_EQ(GamerPicture::IsReady(slot_), 1u);

  // Ready and asked again: the same texture reloaded.
  GamerPicture::Request(slot_, 0);
  EXPECT_EQ(P().texture, texture);
}

TEST_F(GamerPictureTest, ReleaseCancelsARunningReadSoNothingIsWrittenLater) {
  RequestOutcome later = RequestOutcome::Success();
  // Two ticks keep the read running until the release below.
  later.ticks = 2;
  PlatformScriptRequests("user.picture", later);
  GamerPicture::Request(slot_, 0);
  ASSERT_EQ(PlatformRunningRequestCount(), 1u);
  tol::system::ScopedCallLog log;
  GamerPicture::Release(slot_);
  EXPECT_EQ(log.Only({"PlatformCancelOverlapped"}).size(), 1u);
  EXPECT_EQ(PlatformRunningRequestCount(), 0u);
  EXPECT_EQ(P().state, GamerPicture::kEmpty);
  EXPECT_EQ(P().texture, 0u);
  EXPECT_EQ(P().inFlight, 0u);
  // Three advances outlast the two ticks, so a read that had survived the release would write into
  // freed texels here.
  for (u32 i = 0; i < 3; ++i) PlatformAdvanceRequests();  // the freed texels stay untouched (ASan)
  // The log still covers this second release, so an unchanged count of one shows that the cleared
  // inFlight flag prevented another cancel.
  GamerPicture::Release(slot_);
  EXPECT_EQ(log.Only({"PlatformCancelOverlapped"}).size(), 1u) << "nothing left to cancel";
}

}  // namespace
