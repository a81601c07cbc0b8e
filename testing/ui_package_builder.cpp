#include "testing/ui_package_builder.h"

#include <utility>

#include "platform/gpu/gpu_types.h"
#include "port/game/core/ui/ui_chunk_tags.h"
#include "port/game/core/ui/ui_tables.h"

namespace orv::testing::ui_package {

using tol::u16;
using tol::u32;
using tol::u8;

RelocatedPayload Definitions() {
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(5);
  const u32 kinds[5] = {92, 132, 160, 200, 204};
  const u32 keys[5] = {kImage, kLabel, kGroup, kClip, kIcon};
  const u32 tags[5] = {kTagTexture, kTagText, kTagGroup, kTagScissor, kTagTexture};
  for (u32 i = 0; i < 5; ++i) {
    p.out().U32(keys[i]).U32(tags[i]);
    p.Address(kinds[i]);
    p.out().U32(0);
  }
  p.out().U32(kSpriteKey).U32(0).U32(kKeyTrackKey).Zeros(28);  // 92: the image's kind record
  p.out().Zeros(28);                  // 132: the label's
  p.out().Zeros(28).U32(1);           // 160: the group's, one child
  p.Address(196);
  p.out().U32(kClip);                 // 196: its children
  p.out().U32(0);                     // 200: the clip's
  p.out().U32(kSpriteKey).U32(0).U32(kKeyTrackKey).Zeros(28);  // 204: the icon's
  return p;
}

RelocatedPayload Layout(u32 id, const std::vector<u32>& widgets) {
  RelocatedPayload p;
  p.out().U32(1).U32(id).U32(static_cast<u32>(widgets.size())).U32(2);
  p.Address(28);
  p.out().F32(640.0f).F32(360.0f);
  for (u32 w : widgets) p.out().U32(w);
  return p;
}

RelocatedPayload Texts() {
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(2).U32(kFontKey);
  p.Address(28);
  p.out().U32(kTextKey);
  p.Address(196);
  p.out().U32(0).U16(6).U16(1);  // 28: the font
  p.Address(44);
  p.Address(188);
  const std::pair<u16, tol::s16> glyphs[6] = {{0x20, 5}, {0x48, 10}, {0x6C, 4}, {0x6F, 8}, {0xE9, 8}, {0x20AC, 12}};
  for (auto [code, advance] : glyphs) {  // 44: the glyphs
    p.out().U32(0).U16(code).Zeros(10).U16(static_cast<u16>(advance)).Zeros(6);
  }
  p.out().U32((0x6Cu << 16) | 0x6C).U32(static_cast<u32>(-1));  // 188: "ll" kerns by -1
  p.out().Text(kUtf8Text);                                      // 196
  return p;
}

RelocatedPayload Textures() {
  RelocatedPayload p;
  p.out().U32(1).U32(1);
  p.Address(52);
  p.out().U32(kSpriteKey).F32(0.25f).Zeros(28).U32(0);  // 12: the sprite
  p.Address(60);                                        // 52: {header, data offset}
  p.out().U32(0x2000);
  p.out().U32(kGpuResourceTexture).U32(1).Zeros(20).U32(2).U32(0).U32(15 | (15 << 13)).Zeros(12);  // 60: 16 x 16
  return p;
}

// One track of one shown, opaque key.
RelocatedPayload KeyTracks() {
  RelocatedPayload p;
  p.out().U32(1).U32(kKeyTrackKey);
  p.Address(24);
  p.out().U16(1).Zeros(10);
  p.out().U32(0).U32(0).Zeros(3).U8(0xFF).Zeros(18).U16(1).Zeros(8);  // 24: the key
  return p;
}

RelocatedPayload Resources() {
  RelocatedPayload p;
  p.out().U32(0).U32(0).U32(1).U32(kResourceKey).Zeros(28);
  return p;
}

Package Build(bool bad_chunk_in_first_stream, u32 noise) {
  Package pkg;
  ChunkStreamBuilder first;
  for (const auto& [tag, payload] : std::vector<std::pair<u32, RelocatedPayload>>{
           {kUiDefinitionChunkTag, Definitions()},
           {kUiTextChunkTag, Texts()},
           {kUiKeyTrackChunkTag, KeyTracks()},
           {kUiTextureChunkTag, Textures()},
       }) {
    first.Add(tag, payload.payload(), payload.relocations());
  }
  if (bad_chunk_in_first_stream) {
    first.AddRaw(kUiLayoutChunkTag, 8, 0, 0x44332211);  // a size below the header
  }
  const RelocatedPayload main_layout = Layout(kMainLayout, {kLabel, kImage, kIcon, kGroup});
  first.Add(kUiLayoutChunkTag, main_layout.payload(), main_layout.relocations());
  ChunkStreamBuilder second;
  const RelocatedPayload resources = Resources();
  const RelocatedPayload second_layout = Layout(kSecondLayout, {kIcon});
  second.Add(kUiResourceChunkTag, resources.payload(), resources.relocations());
  second.Add(kUiLayoutChunkTag, second_layout.payload(), second_layout.relocations());
  std::vector<u8> texture_file(0x4000);
  for (u32 i = 0; i < texture_file.size(); ++i) texture_file[i] = static_cast<u8>(i * 31 + (i >> 8));
  std::vector<u8> extra(noise);
  u32 x = 12345;
  for (u8& b : extra) b = static_cast<u8>((x = x * 1103515245 + 12345) >> 16);
  pkg.blocks = {first.stream(), first.companion(), texture_file, second.stream(), second.companion(), extra};
  pkg.file = BuildPackedFile(pkg.blocks);
  return pkg;
}

}  // namespace orv::testing::ui_package
