#include "port/game/world/ui/text_draw.h"
#include "port/game/core/maths/float_to_int.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>

#include "kit/core/guest_layout.h"
#include "port/game/core/text/text_layout.h"
#include "port/game/core/text/ui_text.h"
#include "port/game/render/draw/draw_queue.h"
#include "port/game/render/draw/overlay_states.h"
#include "port/game/render/draw/ui_image_constants.h"
#include "port/game/render/matrix/matrix_math.h"
#include "port/game/render/matrix/vector_lanes.h"
#include "port/game/world/ui/element_draw.h"
#include "port/game/world/ui/texture_lookup.h"
#include "port/game/world/ui/ui_widget.h"

namespace {

// Code units before the terminating 0, at most `limit`.
u32 TextLength(u32 text, u32 limit) {
  u32 n = 0;
  while (n < limit && Load<u16>(text + 2 * n) != 0) ++n;
  return n;
}

// A page's texel steps across and down, from its corners and size.
struct PageSteps {
  f32 su = 0, sv = 0;  // per texel across
  f32 tu = 0, tv = 0;  // per texel down
};

// A glyph's fields the drawing reads, taken from its record once.
struct GlyphInfo {
  u32 address = 0;  // 0: the font has no glyph for the code
  f32 advance = 0;
  bool image = false;
  // Only for a glyph with an image:
  u32 pageKey = 0;
  f32 offset = 0, bearing = 0;
  u16 width = 0, height = 0, texelX = 0, texelY = 0;
};

GlyphInfo ReadGlyph(u32 glyph) {
  GlyphInfo g;
  g.address = glyph;
  if (glyph == 0) return g;
  g.advance = static_cast<f32>(Font::GlyphAdvance(glyph));
  g.image = Load<u16>(glyph + kGlyphHasImage) != 0;
  if (!g.image) return g;
  g.pageKey = Load<u32>(glyph + kGlyphPageKey);
  g.offset = static_cast<f32>(Load<s16>(glyph + kGlyphImageOffset));
  g.bearing = static_cast<f32>(Load<s16>(glyph + kGlyphBearingY));
  g.width = Load<u16>(glyph + kGlyphImageWidth);
  g.height = Load<u16>(glyph + kGlyphHeight);
  g.texelX = Load<u16>(glyph + kGlyphTexelX);
  g.texelY = Load<u16>(glyph + kGlyphTexelY);
  return g;
}

// What a glyph's quads share within one text: its sizes in the text's
// scale and, for its page, the records' words but for x and y.
struct GlyphEntry {
  GlyphInfo info;
  f32 advance = 0, width = 0, height = 0, offset = 0, bearing = 0;
  u32 page = 0;  // the page the words were made for; 0: not yet
  DrawQueue::QuadWords words;
};

// The glyph and kerning look-ups of one text, kept: a text repeats few
// characters and pairs. Answers are the font's, so drawing is unchanged.
// The scaled sizes are the products the drawing takes, made once.
class GlyphCache {
 public:
  GlyphCache(u32 font, f32 xs, f32 ys) : font_(font), xs_(xs), ys_(ys), kept_(Kept()) {
    for (Pair& p : pairs_) p.key = kUnknown;
  }
  GlyphEntry& Glyph(u16 c) {
    if (c >= kKept) {
      Fill(&other_, c);
      return other_;
    }
    const u64 bit = u64{1} << (c % 64);
    if ((known_[c / 64] & bit) == 0) {
      Fill(&kept_[c], c);
      known_[c / 64] |= bit;
    }
    return kept_[c];
  }
  // Whether the entry stays while the text is drawn (the others are
  // made again for every glyph).
  bool Stays(const GlyphEntry& e) const { return &e != &other_; }
  s32 Kerning(u16 c, u16 previous) {
    const u32 key = (u32{c} << 16) | previous;
    Pair& p = pairs_[(key ^ (key >> 13)) % pairs_.size()];
    if (p.key != key) {
      p.key = key;
      p.adjustment = Font::GetKerning(font_, c, previous);
    }
    return p.adjustment;
  }

 private:
  static constexpr u32 kUnknown = 0xFFFFFFFFu;
  static constexpr u32 kKept = 256;
  struct Pair {
    u32 key;
    s32 adjustment;
  };
  // The entries live per thread between texts, so a text does not clear
  // them; the known bits say which this text has made.
  static std::array<GlyphEntry, kKept>& Kept() {
    thread_local std::unique_ptr<std::array<GlyphEntry, kKept>> kept;
    if (kept == nullptr) kept = std::make_unique<std::array<GlyphEntry, kKept>>();
    return *kept;
  }
  void Fill(GlyphEntry* e, u16 c) const {
    e->info = ReadGlyph(Font::FindGlyph(font_, c));
    const GlyphInfo& g = e->info;
    e->advance = g.advance * xs_;
    e->width = static_cast<f32>(g.width) * xs_;
    e->height = static_cast<f32>(g.height) * ys_;
    e->offset = g.offset * xs_;
    e->bearing = g.bearing * ys_;
    e->page = 0;
  }
  u32 font_;
  f32 xs_, ys_;
  std::array<GlyphEntry, kKept>& kept_;
  std::array<u64, kKept / 64> known_{};
  GlyphEntry other_;
  std::array<Pair, 64> pairs_;
};

PageSteps StepsOf(const SpriteFrame& page) {
  const f32 w = static_cast<f32>(s32{page.width});
  const f32 h = static_cast<f32>(s32{page.height});
  const f32 p0u = page.corners[0], p0v = page.corners[1];
  const f32 eu = f32{page.corners[2]} - p0u, ev = f32{page.corners[3]} - p0v;
  const f32 fu = f32{page.corners[6]} - p0u, fv = f32{page.corners[7]} - p0v;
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

  PointTransform3 transform(matrix);
  transform.SetDepth(one);
  const bool wrap = Load<u8>(style + kTextStyleWrap) != 0;
  const u32 mask = Load<u32>(style + kTextStyleMask);

  f32 pen_y = -(Load<f32>(style + kTextStylePivotY) * sy);
  if (wrap) {
    // The game broke the text into its frame without a bound; a text that
    // does not fit is drawn unwrapped.
    const u32 length = TextLength(text, kTextWrapBufferBytes / 2);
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
    if (widest != 0.0f && box <= widest) fit = box / widest;
  }
  const f32 xs = metrics.scaleX * fit * sx;
  const f32 ys = sy * metrics.scaleY;

  const u16 alignment = Load<u16>(style + kTextStyleAlignment);
  const f32 pivot_x = Load<f32>(style + kTextStylePivotX);
  const u32 pages = w.definitionSet;
  const u32 blend_mode = Load<u32>(style + kTextStyleBlendMode);
  OverlayState& overlay = GetOverlayState();
  bool joined = false;
  bool have_joined_edge = false;
  f32 joined_edge = 0.0f;
  u32 last_page = 0;
  u32 last_key = 0;
  PageSteps steps;
  f32 du = 0.0f, dv = 0.0f;
  // Nothing the glyphs queue changes the colour.
  const u32 colour = PackOverlayColour(overlay.colour, UiChannelFactorConstant().get());
  GlyphCache cache(font, xs, ys);

  // Glyph quads wait here and go to the queue together; a change of
  // texture, a full buffer and the end of the text send them. A quad is
  // its corners over its glyph's words; the second texture's words are
  // left as they stand.
  constexpr u32 kWaiting = 32;
  DrawQueue::PlacedQuad waiting[kWaiting];
  // The words of waiting glyphs whose entries do not stay.
  DrawQueue::QuadWords spare[kWaiting];
  u32 waiting_count = 0;
  // The words every glyph shares.
  DrawQueue::HostQuad shared;
  for (u32 i = 0; i < 4; ++i) {
    shared.second[i] = vector_lanes::LaneBits{__builtin_bswap32(overlay.glyphQuad[i].u2.raw()),
                                              __builtin_bswap32(overlay.glyphQuad[i].v2.raw()), 0, 0};
  }
  shared.z = one;
  shared.colour = colour;
  u32 waiting_texture = 0;
  // What the text queued, on every way out; only the last glyph's quad is
  // left in the overlay state: nothing reads it between the glyphs.
  // The waiting corners are taken through the matrix together when they
  // are sent.
  struct Sender {
    DrawQueue::PlacedQuad (&waiting)[kWaiting];
    u32& count;
    u32& texture;
    PointTransform3& transform;
    u32 blend_mode, mask, region, to;
    bool drawn = false;
    u32 last = 0;
    void Send() {
      // A copy the corner stores cannot alias keeps the matrix in registers.
      PointTransform3 t = transform;
      for (u32 i = 0, n = count; i < n; ++i) {
        vector_lanes::Lanes corners[3];
        t.Apply4AtDepth(waiting[i].x, waiting[i].y, corners);
        waiting[i].x = corners[0];
        waiting[i].y = corners[1];
      }
      transform = t;
      DrawQueue::AddPlacedQuads(waiting, count, texture, 0, 3, blend_mode, mask, region);
      count = 0;
    }
    ~Sender() {
      Send();
      if (drawn) DrawQueue::StorePlacedQuad(waiting[last], to);
    }
  } sender{waiting,    waiting_count, waiting_texture, transform,
           blend_mode, mask,          region,          tol::memory::HostToGuest(&overlay.glyphQuad[0])};
  f32 page_u = 0.0f, page_v = 0.0f;
  u32 page_texture = 0;
  // The glyph's words on the current page.
  const auto make_words = [&](const GlyphInfo& g, DrawQueue::QuadWords* out) {
    using vector_lanes::Lanes;
    const f32 tx = g.texelX;
    const f32 ty = g.texelY;
    const f32 tx1 = tx + g.width, ty1 = ty + g.height;
    const Lanes texel_x{tx, tx1, tx1, tx}, texel_y{ty, ty, ty1, ty1};
    const Lanes u = (page_u + texel_x * steps.su) + texel_y * steps.tu;
    const Lanes v = (page_v + texel_x * steps.sv) + texel_y * steps.tv;
    // Taken in the corners' own order (0, 1, 3, 2 around).
    const f32 u_min = std::min({u[0], u[1], u[3], u[2]}) + du;
    const f32 u_max = std::max({u[0], u[1], u[3], u[2]}) - du;
    const f32 v_min = std::min({v[0], v[1], v[3], v[2]}) + dv;
    const f32 v_max = std::max({v[0], v[1], v[3], v[2]}) - dv;
    shared.u = u;
    shared.v = v;
    shared.limits = vector_lanes::LaneBits{std::bit_cast<u32>(u_min), std::bit_cast<u32>(u_max),
                                           std::bit_cast<u32>(v_min), std::bit_cast<u32>(v_max)};
    *out = DrawQueue::WordsOf(shared);
  };

  u32 line = text;
  for (;;) {
    u32 count = 0;
    for (u16 c = Load<u16>(line); c != 0 && c != kLineFeed; c = Load<u16>(line + 2 * ++count)) {
    }
    f32 pen_x = -(pivot_x * sx);
    if (alignment == 1 || alignment == 2) {
      const f32 width = static_cast<f32>(Font::MeasureLine(font, line));
      const f32 shift = alignment == 1 ? (width * xs + one) * inset : width * xs + inset;
      pen_x -= static_cast<f32>(TruncateToS32(shift));
    }
    // The line's code units through one host pointer where they lie in
    // one host range.
    const bool one_range = tol::memory::InOneHostRun(line, 2 * u64{count});
    const u8* units = one_range ? Translate<u8>(line) : nullptr;
    const auto unit = [&](u32 k) -> u16 {
      if (units == nullptr) return Load<u16>(line + 2 * k);
      u16 raw;
      std::memcpy(&raw, units + 2 * k, 2);
      return __builtin_bswap16(raw);
    };
    u16 previous = 0;
    for (u32 k = 0; k < count; previous = unit(k), ++k) {
      const u16 c = unit(k);
      if (c >= kTextJoinFirst && c <= kTextJoinLast) {
        joined = true;
        continue;
      }
      GlyphEntry& e = cache.Glyph(c);
      const GlyphInfo& g = e.info;
      if (g.address == 0) continue;
      f32 kern = 0.0f;
      if (!g.image) {
        pen_x += e.advance + kern;
        continue;
      }
      // Glyphs of a line mostly share a page: its look-up is kept.
      if (g.pageKey != last_key || last_page == 0) {
        last_key = g.pageKey;
        const u32 found = KeyedTable::FindValue(pages, g.pageKey);
        if (found == 0) return;
        if (found != last_page) {
          const SpriteFrame& f = *Translate<SpriteFrame>(found);
          steps = StepsOf(f);
          du = inset / static_cast<f32>(s32{f.width});
          dv = inset / static_cast<f32>(s32{f.height});
          page_u = f.corners[0];
          page_v = f.corners[1];
          page_texture = f.texture;
        }
        last_page = found;
      }
      if (k > 0) kern = static_cast<f32>(cache.Kerning(c, previous)) * xs;
      f32 x0 = pen_x + kern + e.offset;
      const f32 y0 = pen_y - e.bearing;
      // Without an earlier joined glyph there is no edge to join to.
      if (joined && k > 0 && have_joined_edge) x0 = joined_edge;
      const f32 x1 = x0 + e.width;
      const f32 y1 = y0 + e.height;
      if (joined) {
        joined_edge = x1;
        have_joined_edge = true;
      }
      if (waiting_count == kWaiting || (waiting_count != 0 && waiting_texture != page_texture)) sender.Send();
      waiting_texture = page_texture;
      const DrawQueue::QuadWords* words = &e.words;
      if (!cache.Stays(e)) {
        words = &spare[waiting_count];
        make_words(g, &spare[waiting_count]);
      } else if (e.page != last_page) {
        // Waiting quads may still read the words made for another page.
        if (e.page != 0) sender.Send();
        make_words(g, &e.words);
        e.page = last_page;
      }
      // The corners in perimeter order: (x0, y0), (x1, y0), (x1, y1), (x0, y1).
      DrawQueue::PlacedQuad& placed = waiting[waiting_count];
      placed.x = vector_lanes::Lanes{x0, x1, x1, x0};
      placed.y = vector_lanes::Lanes{y0, y0, y1, y1};
      placed.words = words;
      sender.drawn = true;
      sender.last = waiting_count++;
      pen_x += e.advance + kern;
    }
    line += 2 * count;
    if (Load<u16>(line) == 0) break;
    line += 2;  // the line feed
    pen_y += static_cast<f32>(metrics.lineHeight) * ys;
  }
}
