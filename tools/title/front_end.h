#pragma once

// The synthetic title's front end: the scene bundle that carries its two
// layouts (the screen's: a group holding the logo, the prompt's text widget,
// a message box and a pointer zone; the footer's: a bar kept inside the
// screen's title-safe band) and the widgets' key tracks (the logo's moves it
// across the screen), and the text bank that holds the prompt's text. The
// tool writes these files and the tests check the game loads and shows
// them as described here.

#include <string>
#include <vector>

#include "kit/core/types.h"
#include "port/game/world/ui/ui_tables.h"
#include "testing/chunk_stream_builder.h"

namespace orv::title::front_end {

// The bundle's resource name: the game reads frontend.sca, .scb and .tex
// and their "_en" language variants.
inline constexpr char kBundle[] = "frontend";
inline constexpr char kLanguageSuffix[] = "_en";

inline constexpr tol::u32 kLayoutId = 0x46524E54;  // the front-end screen
// The widgets, by key.
inline constexpr tol::u32 kGroup = 0x46450001;
inline constexpr tol::u32 kLogo = 0x46450002;
inline constexpr tol::u32 kPrompt = 0x46450003;
inline constexpr tol::u32 kMessageBox = 0x46450004;
inline constexpr tol::u32 kPointer = 0x46450005;  // where a pointer may touch the prompt
inline constexpr tol::u32 kFooter = 0x46450006;   // the footer's bar
// The layout lists these; the group brings its child, the logo.
inline constexpr tol::u32 kLayoutWidgets[] = {kGroup, kPrompt, kMessageBox, kPointer};

// The footer's layout, shown beside the screen's: letterboxed to the
// title-safe band (fitted to the screen's width, kFooterLayoutHeight of
// the screen's kScreenHeight rows tall, centred, and clipped to its band),
// it holds one bar. The bar runs the screen's whole width and off the
// band's bottom edge, where the layout's clip cuts it.
inline constexpr tol::u32 kFooterLayoutId = 0x46544C59;
inline constexpr tol::u32 kFooterLayoutWidgets[] = {kFooter};
inline constexpr tol::u32 kFitWidthClipRows = 0;  // the layout's fit mode
inline constexpr float kFooterLayoutHeight = 320.0f;

// Every widget of the bundle with its kind's tag and the layout that lists
// it or its parent, in the definition table's order (sorted by key).
struct Widget {
  tol::u32 key;
  tol::u32 tag;
  tol::u32 layout;
};
inline constexpr Widget kWidgets[] = {{kGroup, kTagGroup, kLayoutId},     {kLogo, kTagTexture, kLayoutId},
                                      {kPrompt, kTagText, kLayoutId},     {kMessageBox, kTagMessage, kLayoutId},
                                      {kPointer, kTagPointer, kLayoutId}, {kFooter, kTagTexture, kFooterLayoutId}};
inline constexpr tol::u32 kWidgetCount = sizeof(kWidgets) / sizeof(kWidgets[0]);
// What the front end's widgets queue each frame: the logo one textured
// quad of its sprite, the prompt one glyph quad per visible character of
// its text in the bundle's font, the footer's bar one textured quad. The
// group draws through its children; the message box and the pointer zone
// draw nothing of their own. The glyphs share a page, so the prompt is one
// queue item.
inline constexpr tol::u32 kLogoQuads = 1;
inline constexpr tol::u32 kFooterQuads = 1;
tol::u32 PromptGlyphQuads();
constexpr tol::u32 DrawnWidgetCount() { return 3; }

// Positions and sizes are fractions of the layout's size (kScreenWidth by
// kScreenHeight).
inline constexpr tol::u32 kLogoSprite = 0x5350524C;
inline constexpr tol::u32 kLogoTrack = 0x4C4F474F;
// The logo's track: two keys, the logo moving right at a steady speed. The
// front end plays it from the first key to the last, over and over. Its
// track record keeps the logo's size, which the element drawer reads.
inline constexpr tol::u32 kLogoFirstKey = 0x4C4F4131;
inline constexpr tol::u32 kLogoLastKey = 0x4C4F4132;
inline constexpr tol::u32 kLogoLastFrame = 60;
inline constexpr float kLogoStartX = 0.0625f;
inline constexpr float kLogoEndX = 0.8125f;
inline constexpr float kLogoY = 0.25f;
inline constexpr float kLogoWidth = 0.15f;
inline constexpr float kLogoHeight = 0.125f;
// The logo's texture: the first of the bundle's texture chunk, its data
// 8 KiB into the texture file.
inline constexpr tol::u32 kLogoTextureWidth = 32;
inline constexpr tol::u32 kLogoTextureHeight = 16;

// The footer's bar: a texture widget on a one-key track at the footer
// layout's left edge, its size (fractions of that layout) the screen's
// width and more rows than the band has left below it. Its texture, the
// bundle's third, is opaque, every column a shade of its own.
inline constexpr tol::u32 kFooterSprite = 0x46545253;
inline constexpr tol::u32 kFooterTrack = 0x46545254;
inline constexpr tol::u32 kFooterKey = 0x4654524B;
inline constexpr float kFooterX = 0.0f;
inline constexpr float kFooterY = 0.9f;
inline constexpr float kFooterWidth = 1.0f;
inline constexpr float kFooterHeight = 0.3f;
inline constexpr tol::u32 kFooterTextureWidth = 32;
inline constexpr tol::u32 kFooterTextureHeight = 8;
// The footer's texel in column x (every row alike), A R G B.
constexpr tol::u32 FooterTexel(tol::u32 x) { return 0xFF006090u | ((0x40u + 4u * x) << 16); }

// The prompt's font, a resource of the bundle: one glyph per character of
// the prompt (the space without an image), each an 8 x 16 cell of the font
// page, a sprite on the bundle's second texture, in the order of their
// characters. The page holds each glyph as the title's bitmap font
// (title_font.h) draws it; the pen moves a cell and a texel a character.
inline constexpr tol::u32 kPromptFont = 0x464F4E54;
inline constexpr tol::u32 kFontPage = 0x50414745;
inline constexpr tol::u32 kFontPageWidth = 64;
inline constexpr tol::u32 kFontPageHeight = 16;
inline constexpr tol::u32 kGlyphWidth = 8;
inline constexpr tol::u32 kGlyphHeight = 16;
inline constexpr tol::u32 kGlyphAdvance = kGlyphWidth + 1;

inline constexpr tol::u32 kPromptTextKey = 0x50525354;
inline constexpr char kPromptText[] = "Press Start";

// The front end's texts come in a text bank of their own: a packed file
// (kTextBank, the language suffix, ".lng") that the script loads as a file
// and unpacks with the text-bank natives, a few frames after the layout is
// up. The bundle's language half holds no texts. The bank's one layout
// holds no widgets: it names the bank's texts, from which the front end
// picks the prompt's.
inline constexpr char kTextBank[] = "title_text";
inline constexpr tol::u32 kTextLayoutId = 0x46545854;
std::string TextBankFile();

// The group, the message box and the pointer zone hold still, each on a
// track of one key: the group at the layout's origin (its children take
// their places from it, and show only while it shows), the box below the
// prompt, the zone over the prompt.
inline constexpr tol::u32 kGroupTrack = 0x47525054;
inline constexpr tol::u32 kGroupKey = 0x4752504B;
// The prompt holds still too, its text showing only while its track's key
// shows it.
inline constexpr tol::u32 kPromptTrack = 0x50525454;
inline constexpr tol::u32 kPromptKey = 0x5052544B;
inline constexpr float kPromptX = 0.5f;
inline constexpr float kPromptY = 0.6f;
inline constexpr tol::u32 kMessageTrack = 0x4D534754;
inline constexpr tol::u32 kMessageKey = 0x4D53474B;
inline constexpr float kMessageX = 0.5f;
inline constexpr float kMessageY = 0.8f;
inline constexpr tol::u32 kPointerTrack = 0x504E5454;
inline constexpr tol::u32 kPointerKey = 0x504E544B;
inline constexpr float kPointerX = kPromptX;
inline constexpr float kPointerY = kPromptY;

// The mode the front end asks for once a pad presses Start: the match, the
// game state's play child.
inline constexpr tol::u32 kMatchMode = 0x97BBDFFF;

inline constexpr float kScreenWidth = 640.0f;
inline constexpr float kScreenHeight = 360.0f;

struct File {
  std::string name;  // below the game folder
  std::vector<tol::u8> bytes;
};
// The six files of the bundle and the text bank.
std::vector<File> BundleFiles();

// A UI chunk's payload: its address words hold offsets from the payload's
// start, listed in the relocation table its companion carries.
using Payload = orv::testing::RelocatedPayload;
// The payload padded to whole words, as a chunk holds it.
std::vector<tol::u8> Padded(const Payload& p);
// A texture header as the graphics runtime keeps it: 8:8:8:8 texels (a
// big-endian word A R G B each) in packed rows, its data relocated into the
// texture file when the chunk loads (at a 4 KiB boundary of it).
void TextureHeader(Payload& p, tol::u32 width, tol::u32 height);

}  // namespace orv::title::front_end
