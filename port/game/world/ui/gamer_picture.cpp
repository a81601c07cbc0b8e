#include "port/game/world/ui/gamer_picture.h"

#include "platform/online/platform_requests.h"
#include "platform/online/platform_users.h"
#include "port/game/core/registry/keyed_registry.h"
#include "port/game/render/renderer/render_target_set.h"
#include "port/game/world/ui/ui_tables.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

constexpr u32 kBytesPerTexel = 4;
constexpr u32 kPitch = GamerPicture::kSide * kBytesPerTexel;

u32 RequestOf(u32 picture) { return picture + offsetof(GamerPicture, request); }

u32 WidgetTag(u32 widget) {
  const u32 definition = Translate<UiWidget>(widget)->definitionEntry;
  return definition != 0 ? Load<u32>(definition + 4) : 0u;
}

void CancelRead(u32 picture) {
  GamerPicture& p = GamerPicture::At(picture);
  if (p.inFlight != 0) {
    PlatformCancelOverlapped(RequestOf(picture));
    // The port's textures keep their texels where the renderer reads them:
    // closing the written level hands nothing over.
    p.inFlight = 0;
  }
}

}  // namespace

void GamerPicture::Construct(u32 picture) {
  GamerPicture& p = At(picture);
  p.state = kEmpty;
  p.texture = 0;
  p.inFlight = 0;
  p.request = tol::kernel::XOVERLAPPED{};
  p.image.key = 0;
  for (be<f32>& c : p.image.parameters) c = kLow;
  p.image.textureWidth = 0;
  p.image.textureHeight = 0;
  p.image.textureIndex = 0;
  p.image.texture = 0;
}

void GamerPicture::Clear(u32 picture) {
  GamerPicture& p = At(picture);
  p.state = kEmpty;
  p.texture = 0;
  p.inFlight = 0;
}

// guest 0x824AFD50
void GamerPicture::Request(u32 picture, u32 user) {
  GamerPicture& p = At(picture);
  if (p.state == kLoading) {
    p.state = kSuperseded;
    return;
  }
  // The game made a second texture here and started a second read on the
  // same block while the first could still run: the first is cancelled
  // and its texture reused instead.
  if (p.state == kSuperseded) CancelRead(picture);
  if (p.texture == 0u || (p.state != kReady && p.state != kSuperseded)) {
    p.texture = TextureRecord::Create(kSide, kSide, kTextureFormat);
  }
  // A texture that cannot be made was not checked by the game; without one
  // there is nothing to read into.
  if (p.texture == 0u) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Gamer picture of user {}: no memory for its texture", user);
    p.state = kEmpty;
    return;
  }
  const u32 texels = Translate<TextureRecord>(p.texture)->texels;
  tol::memory::Fill(texels, 0, kPitch * kSide);
  PlatformReadGamerPicture(user, 0, texels, kPitch, kSide, RequestOf(picture));
  p.state = kLoading;
  p.inFlight = 1;
}
GUEST_FUNCTION(0x824AFD50, GamerPicture::Request);

// guest 0x824AFA68
void GamerPicture::Poll(u32 picture) {
  GamerPicture& p = At(picture);
  if (p.state != kLoading || p.request.internal_low == kOnlineRequestPending) {
    return;
  }
  PlatformGetAsyncRequestResult(RequestOf(picture), 0, 1);
  p.state = kReady;
  p.inFlight = 0;
}
GUEST_FUNCTION(0x824AFA68, GamerPicture::Poll);

void GamerPicture::Destroy(u32 picture) {
  CancelRead(picture);
  if (At(picture).texture != 0u) TextureRecord::Destroy(At(picture).texture);
}

// guest 0x824AFCE8
void GamerPicture::Release(u32 picture) {
  Destroy(picture);
  Clear(picture);
}
GUEST_FUNCTION(0x824AFCE8, GamerPicture::Release);

// guest 0x824AFB40
u32 GamerPicture::Bind(u32 picture, u32 key) {
  const u32 widget = KeyedRegistry::Find(key);
  if (widget == 0 || WidgetTag(widget) != kTagTexture) {
    return 0;
  }
  const u32 kind = Translate<UiTextureWidget>(widget)->kindRecord;
  if (kind == 0) {
    return 0;  // a texture widget without its kind record has no image slot
  }
  GamerPicture& p = At(picture);
  p.widgetKey = key;
  p.cleared = 0;
  constexpr f32 kCorners[8] = {kLow, kLow, kHigh, kLow, kHigh, kHigh, kLow, kHigh};
  for (u32 i = 0; i < 8; ++i) p.corners[i] = kCorners[i];
  p.image.key = key;
  for (u32 i = 0; i < 8; ++i) p.image.parameters[i] = p.corners[i];
  p.image.textureIndex = p.cleared;
  p.image.texture = TextureRecord::Header(p.texture);
  p.image.textureWidth = p.texture != 0u ? TextureRecord::GetWidth(p.texture) : 0u;
  p.image.textureHeight = p.texture != 0u ? TextureRecord::GetHeight(p.texture) : 0u;
  Store<u32>(kind + kTextureKindImage, picture + offsetof(GamerPicture, image));
  Translate<UiWidget>(widget)->changed = 1;
  return 1;
}
GUEST_FUNCTION(0x824AFB40, GamerPicture::Bind);
