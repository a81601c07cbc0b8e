/*
 * Draws one side's aim marker as two stacked sprites that share position, colour and scale but
 * turn in opposite directions. Opacity and size both follow one eased value computed from the
 * fade, and the firing phase mixes a second colour in.
 */
#include <algorithm>
#include <cmath>

#include "port/game/core/maths/float_to_int.h"
#include "port/game/core/maths/packed_colour.h"
#include "port/game/world/match/match_constants.h"
#include "port/game/world/match/match_draw_constants.h"
#include "port/game/world/match/match_mode.h"

namespace {
constexpr s32 kPhaseHidden = 0;
constexpr s32 kPhaseFiring = 4;
constexpr u32 kOuterSprite = 35;
constexpr u32 kInnerSprite = 36;
}  // namespace

void SideAimBlock::DrawMarker(const SideAimBlock* block, u32 sprites) {
  const SideAimBlock& b = *block;
  // Written as a negated comparison so that a NaN progress also draws nothing.
  if (b.phase == kPhaseHidden || !(f32{b.showProgress} > MatchZero())) {
    return;
  }
  const MatchDrawTuning& k = GetMatchDrawTuning();
  const SideTuning& t = GetSideTuning();
  const auto& words = b.side == 0 ? k.aimColourFirst : k.aimColourSecond;
  const f32 fade = b.fade;
  const f32 d = std::fmaf(-f32{t.diameterFactor}, fade, t.smoothStepA);
  // The eased value is fade² · (smoothStepA - diameterFactor · fade); it drives opacity and size
  // together.
  const f32 e = fade * (fade * d);
  const f32 shown = static_cast<f32>(words[3].value());
  const f32 hidden = static_cast<f32>(words[4].value());
  // Clamped only after the interpolation.
  const s32 a = std::clamp(TruncateToS32(std::fmaf(shown - hidden, e, hidden)), 0, 255);
  const u32 red = static_cast<u32>(words[0].value());
  const u32 green = static_cast<u32>(words[1].value());
  const u32 blue = static_cast<u32>(words[2].value());
  u32 colour = (static_cast<u32>(a) << 24) | (((red << 8) | green) << 8) | blue;
  // The extra markerGrow size fades out as e nears 1, leaving intensity times markerSize.
  const f32 scale = std::fmaf(MatchOne() - e, k.markerGrow, b.intensity * f32{k.markerSize});
  if (b.phase == kPhaseFiring) {
    const u32 fire = (255u << 24) | ((static_cast<u32>(k.fireColour[0].value()) & 0xFF) << 16) |
                     (static_cast<u32>(k.fireColour[1].value()) << 8) | static_cast<u32>(k.fireColour[2].value());
    colour = LerpPackedColour(colour, fire, std::sin(f32{t.turnRate} * f32{b.t}));
  }
  const f32 angle = b.angle;
  SpriteRecord r{};
  r.x = b.x;
  r.y = b.y;
  r.sin = std::sin(angle);
  r.cos = std::cos(angle);
  r.colour = colour;
  r.scale = scale;
  r.vertexParam = MatchZero();
  // The table holds 4-byte sprite addresses, so index 35 is read at byte 140; an empty entry is
  // skipped.
  if (const u32 outer = Load<u32>(sprites + 4 * kOuterSprite); outer != 0) {
    Sprite::QueueRecord(outer, r, 0);
  }
  // Negating the sine while keeping the cosine mirrors the angle for the inner sprite.
  r.sin = -f32{r.sin};
  if (const u32 inner = Load<u32>(sprites + 4 * kInnerSprite); inner != 0) {
    Sprite::QueueRecord(inner, r, 0);
  }
}
