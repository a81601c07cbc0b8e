/*
 * Reads a user's gamer picture into a texture held by a slot and hands that texture to a widget.
 * Start launches the read, Poll turns a completed one into a finished slot, and Reset gives the
 * texture back and returns the slot to idle. They share the slot's state word, and Poll acts only
 * on a pending slot.
 */
#include "port/game/net/services/tile_texture_request.h"

#include "kit/system/call_log.h"
#include "port/game/core/ui/ui_tables.h"
#include "port/game/core/util/keyed_registry.h"
#include "port/game/render/renderer/render_target_set.h"

namespace {

TileTextureRequest& R(u32 slot) { return *Translate<TileTextureRequest>(slot); }

constexpr u32 kBytesPerTexel = 4;
// A widget's definition record, whose word +4 is its kind's tag.
constexpr u32 kWidgetDefinition = 0xDC;

// A widget without a definition record gives tag 0 instead of a read through a null address.
u32 WidgetTag(u32 widget) {
  const u32 definition = Load<u32>(widget + kWidgetDefinition);
  return definition != 0 ? Load<u32>(definition + 4) : 0u;
}

}  // namespace

// guest 0x824AFD50
void TileTextureRequest::Start(u32 slot, u32 user) {
  TileTextureRequest& r = R(slot);
  if (r.state == kPending) {
    r.state = kAskedAgain;
    return;
  }
  // A finished slot reads its next picture into the texture it already has.
  if (r.state != kFinished || r.texture == 0u) {
    r.texture = TextureRecord::Create(kSide, kSide, kTextureFormat);
  }
  // Zero covers both a texture that could not be created and one that has no texels.
  const u32 texels = r.texture != 0u ? u32{Translate<TextureRecord>(r.texture)->texels} : 0u;
  if (texels == 0) {
    TOL_LOG_ERROR(GetCoreLogCategory(), "Picture tile of user {}: no memory for its texture", user);
    r.state = kIdle;
    return;
  }
  // Clears 64 * 64 * 4 = 16384 bytes, so a read that delivers nothing does not leave the previous
  // picture showing.
  tol::memory::Fill(texels, 0, kSide * kSide * kBytesPerTexel);
  r.overlapped = tol::kernel::XOVERLAPPED{};
  // Must be set before the read, which completes within its call: set afterwards, it would
  // overwrite the result and Poll would wait forever.
  r.overlapped.internal_low = tol::kernel::kErrorIoPending;
  tol::kernel::XamReadTileToTexture(tol::kernel::kTileKindGamerPicture, user, texels, kSide * kBytesPerTexel, kSide,
                                    &r.overlapped);
  r.state = kPending;
  r.readOutstanding = 1;
}
GUEST_FUNCTION(0x824AFD50, TileTextureRequest::Start);

// guest 0x824AFA68
void TileTextureRequest::Poll(u32 slot) {
  TileTextureRequest& r = R(slot);
  if (r.state != kPending || r.overlapped.internal_low == tol::kernel::kErrorIoPending) {
    return;
  }
  // The port's textures keep their texels where the renderer reads them:
  // there is no upload to release them for.
  r.state = kFinished;
  r.readOutstanding = 0;
}
GUEST_FUNCTION(0x824AFA68, TileTextureRequest::Poll);

// guest 0x824AFCE8
void TileTextureRequest::Reset(u32 slot) {
  TileTextureRequest& r = R(slot);
  // The kit's reads complete within their call: none is left to cancel.
  r.readOutstanding = 0;
  if (r.texture != 0u) {
    TextureRecord::Destroy(r.texture);
  }
  r.state = kIdle;
  r.texture = 0;
}
GUEST_FUNCTION(0x824AFCE8, TileTextureRequest::Reset);

// guest 0x824AFB40
void TileTextureRequest::ApplyToWidget(u32 slot, u32 widget_key) {
  const u32 widget = KeyedRegistry::Find(widget_key);
  if (widget == 0 || WidgetTag(widget) != kTagTexture) {
    return;
  }
  TileTextureRequest& r = R(slot);
  r.widgetKey = widget_key;
  // Words 1 to 21 stay zero; the texture's header is the one word filled in.
  for (auto& word : r.binding) {
    word = 0;
  }
  r.binding[0] = TextureRecord::Header(r.texture);
  tol::system::CallLog::Record("TileTextureRequest::ApplyToWidget");
}
GUEST_FUNCTION(0x824AFB40, TileTextureRequest::ApplyToWidget);
