/*
 * Turns a widget's text into one textured quad per visible glyph and hands each to the draw queue.
 * AddText first settles the text and its scales (wrapping, shrinking to a box), then walks it line
 * by line with a pen in the widget's own units, and the matrix is applied to the finished corners.
 * Texture coordinates come from the glyph's texel rectangle and the page's per-texel steps. The
 * glyph and kerning cache lives for one call, while the quad's vertices are in the shared overlay
 * state and are rewritten for each glyph.
 */
#include "port/game/render/draw/text_draw.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "port/game/core/text/text_layout.h"
#include "port/game/core/ui/texture_lookup.h"
#include "port/game/core/ui/ui_text.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/element_draw.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/world/ui/ui_image_constants.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

// Code units before the terminating 0, at most `limit`.
u32 TextLength(u32 text, u32 limit) {
  // Without a terminator in range the result is `limit` itself, which the wrapping code then finds
  // too long for its buffer.
  u32 n = 0;
  while (n < limit && Load<u16>(text + 2 * n) != 0) ++n;
  return n;
}

// A page's texel steps across and down, from its corners and size.
struct PageSteps {
  f32 su = 0, sv = 0;  // per texel across
  f32 tu = 0, tv = 0;  // per texel down
};

// The glyph and kerning look-ups of one text, kept: a text repeats few
// characters and pairs. Answers are the font's, so drawing is unchanged.
class GlyphCache {
 public:
  explicit GlyphCache(u32 font) : font_(font) {
    glyphs_.fill(kUnknown);
    for (Pair& p : pairs_) p.key = kUnknown;
  }
  u32 Glyph(u16 c) {
    // Characters from 256 up have no slot and go to the font each time.
    if (c >= glyphs_.size()) return Font::FindGlyph(font_, c);
    u32& g = glyphs_[c];
    // A missing glyph's 0 is stored like any other answer, because the empty mark is kUnknown; a
    // character the font lacks is therefore searched for once.
    if (g == kUnknown) g = Font::FindGlyph(font_, c);
    return g;
  }
  s32 Kerning(u16 c, u16 previous) {
    const u32 key = (u32{c} << 16) | previous;
    // Each pair has a single slot, and a colliding pair simply replaces the old one; comparing the
    // full key keeps the answer right. The shift brings bits of `c` into the slot number, which
    // would otherwise depend on `previous` alone. For 'B' after 'A' the key is 0x00420041 and the
    // slot 17.
    Pair& p = pairs_[(key ^ (key >> 13)) % pairs_.size()];
    if (p.key != key) {
      p.key = key;
      p.adjustment = Font::GetKerning(font_, c, previous);
    }
    return p.adjustment;
  }

 private:
  static constexpr u32 kUnknown = 0xFFFFFFFFu;
  struct Pair {
    u32 key;
    s32 adjustment;
  };
  u32 font_;
  std::array<u32, 256> glyphs_;
  std::array<Pair, 64> pairs_;
};

PageSteps StepsOf(const SpriteFrame& page) {
  const f32 w = static_cast<f32>(s32{page.width});
  const f32 h = static_cast<f32>(s32{page.height});
  const f32 p0u = page.corners[0], p0v = page.corners[1];
  const f32 eu = f32{page.corners[2]} - p0u, ev = f32{page.corners[3]} - p0v;
  const f32 fu = f32{page.corners[6]} - p0u, fv = f32{page.corners[7]} - p0v;
  // The across edge runs from corner 0 to corner 1 and the down edge from corner 0 to corner 3, so
  // a page stored turned on its side works as well. For an upright 256 x 128 page covering 0 to 1,
  // lx is 1 and ly is 128, giving su = 1/256, tv = 1/128 and zero for sv and tu.
  const f32 lx = std::sqrt(eu * eu + ev * ev);
  const f32 ly = std::sqrt((w * fu) * (w * fu) + (h * fv) * (h * fv));
  return {eu / (lx * w), ev / (lx * h), fu / ly, fv / ly};
}

}  // namespace

void DrawQueue::AddText(u32 style, u32 text, const f32 (&matrix)[16], u32 widget) {
  if (widget == 0) return;
  const UiWidget& w = *Translate<UiWidget>(widget);
  const u32 region = w.layout;
  const u32 font = Load<u32>(style + kTextStyleFont);
  if (font == 0 || text == 0 || Load<u16>(text) == 0 || region == 0) return;
  const Font::Metrics metrics = Font::ReadMetrics(font);
  if (!metrics.readable) return;
  const f32 one = UiOneConstant().get();
  const f32 inset = ElementFrameInset();
  const f32 sx = Load<f32>(region + kRegionElementScaleX);
  const f32 sy = Load<f32>(region + kRegionElementScaleY);

  const PointTransform3 transform(matrix);
  const bool wrap = Load<u8>(style + kTextStyleWrap) != 0;
  const u32 mask = Load<u32>(style + kTextStyleMask);

  f32 pen_y = -(Load<f32>(style + kTextStylePivotY) * sy);
  if (wrap) {
    // The game broke the text into its frame without a bound; a text that
    // does not fit is drawn unwrapped.
    const u32 length = TextLength(text, kTextWrapBufferBytes / 2);
    // The terminator needs room too: an 8-byte buffer would take three characters (8 bytes) but
    // not four (10 bytes).
    if (2 * (length + 1) > kTextWrapBufferBytes) {
      TOL_LOG_WARN(GetCoreLogCategory(), "A text of {} or more characters is too long to wrap; it is drawn unwrapped",
                   length);
    } else {
      // The work buffer lies in the frame as it did in the game's.
      GuestStackFrame frame(16 + kTextWrapBufferBytes);
      const u32 rect = frame.address();
      UiWidget::ComputeScissorRect(rect, mask, region);
      const s32 width = static_cast<s32>(Load<u32>(rect + 8) - Load<u32>(rect));
      const u32 buffer = rect + 16;
      TextLayout::BreakLines(font, text, buffer, static_cast<f32>(width), matrix[0]);
      text = buffer;
    }
  }

  f32 fit = one;
  if (Load<u8>(style + kTextStyleShrink) != 0) {
    const f32 box = Load<f32>(style + kTextStyleBoxWidth) * sx;
    const f32 widest = static_cast<f32>(TextLayout::MeasureWidth(font, text));
    // The fit can only narrow the text: a box of 150 against a widest line of 200 gives 0.75, and
    // a wider box leaves it at one. The zero test keeps an empty measure out of the division.
    if (widest != 0.0f && box <= widest) fit = box / widest;
  }
  // The fit enters the horizontal scale alone, so shrunk text keeps its height and line spacing.
  const f32 xs = metrics.scaleX * fit * sx;
  const f32 ys = sy * metrics.scaleY;

  const u16 alignment = Load<u16>(style + kTextStyleAlignment);
  const f32 pivot_x = Load<f32>(style + kTextStylePivotX);
  const u32 pages = w.definitionSet;
  const u32 blend_mode = Load<u32>(style + kTextStyleBlendMode);
  OverlayState& overlay = GetOverlayState();
  const u32 quad = tol::memory::HostToGuest(&overlay.glyphQuad[0]);
  // Once a joining character is met this stays true for the rest of the text, later lines
  // included.
  bool joined = false;
  bool have_joined_edge = false;
  f32 joined_edge = 0.0f;
  u32 last_page = 0;
  u32 last_key = 0;
  PageSteps steps;
  f32 du = 0.0f, dv = 0.0f;
  // Nothing the glyphs queue changes the colour.
  const u32 colour = PackOverlayColour(overlay.colour, UiChannelFactorConstant().get());
  GlyphCache cache(font);

  u32 line = text;
  for (;;) {
    u32 count = 0;
    for (u16 c = Load<u16>(line); c != 0 && c != kLineFeed; c = Load<u16>(line + 2 * ++count)) {
    }
    f32 pen_x = -(pivot_x * sx);
    // Each line is measured and shifted by itself, so lines of different lengths align separately.
    // The shift is cut to a whole number; other alignment values leave the line starting at the
    // pivot offset.
    if (alignment == 1 || alignment == 2) {
      const f32 width = static_cast<f32>(Font::MeasureLine(font, line));
      const f32 shift = alignment == 1 ? (width * xs + one) * inset : width * xs + inset;
      pen_x -= static_cast<f32>(SaturatingTruncate(shift));
    }
    for (u32 k = 0; k < count; ++k) {
      const u16 c = Load<u16>(line + 2 * k);
      if (c >= kTextJoinFirst && c <= kTextJoinLast) {
        joined = true;
        // Joining characters are not drawn and do not move the pen.
        continue;
      }
      const u32 glyph = cache.Glyph(c);
      if (glyph == 0) continue;
      const f32 advance = static_cast<f32>(Font::GlyphAdvance(glyph));
      f32 kern = 0.0f;
      // A glyph without an image, such as a blank, only moves the pen. Its kerning has not been
      // looked up yet, so `kern` is still 0 here.
      if (Load<u16>(glyph + kGlyphHasImage) == 0) {
        pen_x += advance * xs + kern;
        continue;
      }
      // Glyphs of a line mostly share a page: its look-up is kept.
      const u32 key = Load<u32>(glyph + kGlyphPageKey);
      // The test for page 0 covers the first glyph, whose key could equal the initial last_key of
      // 0.
      if (key != last_key || last_page == 0) {
        last_key = key;
        const u32 found = KeyedTable::FindValue(pages, key);
        // A missing page ends the whole text, not just this glyph; quads queued before it stay
        // queued.
        if (found == 0) return;
        if (found != last_page) {
          const SpriteFrame& f = *Translate<SpriteFrame>(found);
          steps = StepsOf(f);
          du = inset / static_cast<f32>(s32{f.width});
          dv = inset / static_cast<f32>(s32{f.height});
        }
        last_page = found;
      }
      const u32 page = last_page;
      // The first character of a line has no predecessor, and reading one would reach back before
      // the line.
      if (k > 0) kern = static_cast<f32>(cache.Kerning(c, Load<u16>(line + 2 * (k - 1)))) * xs;
      f32 x0 = pen_x + kern + static_cast<f32>(Load<s16>(glyph + kGlyphImageOffset)) * xs;
      const f32 y0 = pen_y - static_cast<f32>(Load<s16>(glyph + kGlyphBearingY)) * ys;
      // Without an earlier joined glyph there is no edge to join to.
      if (joined && k > 0 && have_joined_edge) x0 = joined_edge;
      const u16 gw = Load<u16>(glyph + kGlyphImageWidth);
      const u16 gh = Load<u16>(glyph + kGlyphHeight);
      const f32 x1 = x0 + static_cast<f32>(gw) * xs;
      const f32 y1 = y0 + static_cast<f32>(gh) * ys;
      // The right edge is kept for the next joined glyph, which starts exactly there whatever its
      // kerning and image offset say. The first glyph of a line still goes by the pen.
      if (joined) {
        joined_edge = x1;
        have_joined_edge = true;
      }
      const f32 xy[4][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}};
      f32 corners[4][3];
      transform.Apply4(xy, one, corners);

      const SpriteFrame& p = *Translate<SpriteFrame>(page);
      const f32 tx = Load<u16>(glyph + kGlyphTexelX);
      const f32 ty = Load<u16>(glyph + kGlyphTexelY);
      const f32 texel[4][2] = {{tx, ty}, {tx + gw, ty}, {tx, ty + gh}, {tx + gw, ty + gh}};
      f32 uv[4][2];
      for (u32 i = 0; i < 4; ++i) {
        // Starts at the page's first corner and walks along both page directions: texel (64, 32)
        // on the upright 256 x 128 page gives u = 0.25 and v = 0.25.
        uv[i][0] = f32{p.corners[0]} + texel[i][0] * steps.su + texel[i][1] * steps.tu;
        uv[i][1] = f32{p.corners[1]} + texel[i][0] * steps.sv + texel[i][1] * steps.tv;
      }
      // On a turned page any corner may hold the smallest u or v, so all four are compared. The
      // inset then moves the bounds by a fraction of a texel.
      const f32 u_min = std::min({uv[0][0], uv[1][0], uv[2][0], uv[3][0]}) + du;
      const f32 u_max = std::max({uv[0][0], uv[1][0], uv[2][0], uv[3][0]}) - du;
      const f32 v_min = std::min({uv[0][1], uv[1][1], uv[2][1], uv[3][1]}) + dv;
      const f32 v_max = std::max({uv[0][1], uv[1][1], uv[2][1], uv[3][1]}) - dv;
      // The corners in perimeter order.
      constexpr u32 kOrder[4] = {0, 1, 3, 2};
      for (u32 i = 0; i < 4; ++i) {
        const u32 from = kOrder[i];
        QueueVertex& v = overlay.glyphQuad[i];
        v.x = corners[from][0];
        v.y = corners[from][1];
        v.z = one;
        v.u = uv[from][0];
        v.v = uv[from][1];
        v.colour = colour;
        v.uMin = u_min;
        v.uMax = u_max;
        v.vMin = v_min;
        v.vMax = v_max;
      }
      DrawQueue::AddQuad(quad, p.texture, 0, 3, blend_mode, mask, region);
      // Kerning moves the pen as well as this glyph, so the following ones shift with it: advance
      // 10 and kerning -2 at a scale of 0.5 move the pen by 4.
      pen_x += advance * xs + kern;
    }
    line += 2 * count;
    // `line` now stands on the terminator or a line feed, as the count stops at nothing else. A
    // text ending in a line feed goes round once more with an empty line and stops here.
    if (Load<u16>(line) == 0) break;
    line += 2;  // the line feed
    pen_y += static_cast<f32>(metrics.lineHeight) * ys;
  }
}
