/*
 * Ties texture headers to separately loaded data blocks and keeps count of the bindings in use on
 * each block. SetSource records where the header and the texel offset are found, Bind adds to the
 * block's count and relocates the header, and the unbinding calls only lower the count. The block
 * must be assigned to the binding between Init, which clears it, and Bind.
 */
#include "port/game/world/ui/texture_binding.h"

#include "platform/gpu/gpu_runtime.h"

namespace {

TextureBinding& B(u32 binding) { return *Translate<TextureBinding>(binding); }
TextureDataBlock& D(u32 block) { return *Translate<TextureDataBlock>(block); }

// Copies the name with its terminating zero; a longer name is cut to the
// record's 199 characters.
void CopyName(u32 block, u32 name) {
  char* out = D(block).name;
  u32 length = 0;
  if (name != 0) {
    // The loop ends at the zero or after 199 characters, with `length` on the next unread one. The
    // check below therefore stays quiet for a name of exactly 199 and warns from 200 on.
    for (u8 c = Load<u8>(name); c != 0 && length < kTextureBlockNameCapacity - 1; c = Load<u8>(name + length)) {
      out[length++] = static_cast<char>(c);
    }
  }
  out[length] = 0;
  if (name != 0 && Load<u8>(name + length) != 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "texture data block {:08X}: its name '{}...' is longer than {} characters; cut",
                 block, std::string_view(out, length), kTextureBlockNameCapacity - 1);
  }
}

// The zero check keeps the unsigned count from wrapping. The header goes on pointing at the
// block's data.
void DropBinding(u32 binding) {
  const u32 block = B(binding).block;
  if (block != 0 && D(block).bindings != 0u) {
    D(block).bindings = D(block).bindings - 1;
  }
}

}  // namespace

// guest 0x82424838
void TextureBinding::Init(u32 binding, u32 source) {
  B(binding).header = 0;
  B(binding).offsetWord = 0;
  B(binding).word8 = 0;
  B(binding).block = 0;
  SetSource(binding, source);
}
GUEST_FUNCTION(0x82424838, TextureBinding::Init);

// guest 0x824247E0
void TextureBinding::SetSource(u32 binding, u32 source) {
  TextureBinding& b = B(binding);
  b.header = Load<u32>(source);
  // Keeps the word's address, not its value: Bind reads the offset afresh, so the source record
  // must outlive the binding.
  b.offsetWord = source + 4;
  GpuTextureDesc desc{};
  GpuGetTextureDesc(b.header, 0, &desc);
  b.width = desc.width;
  b.height = desc.height;
}
GUEST_FUNCTION(0x824247E0, TextureBinding::SetSource);

// guest 0x82424790
void TextureBinding::Bind(u32 binding) {
  const TextureBinding& b = B(binding);
  // Binding needs a block; the game assumed one.
  if (b.block == 0u) {
    return;
  }
  TextureDataBlock& d = D(b.block);
  // Every call counts, even a repeated one, and needs its own Unbind. With a base of 0x1000 and an
  // offset of 0x200 the header's data goes to 0x1200.
  d.bindings = d.bindings + 1;
  const u32 offset = b.offsetWord != 0u ? Load<u32>(b.offsetWord) : 0u;
  GpuRelocateResourceHeader(b.header, d.base + offset);
}
GUEST_FUNCTION(0x82424790, TextureBinding::Bind);

// guest 0x82424770
void TextureBinding::Unbind(u32 binding) { DropBinding(binding); }
GUEST_FUNCTION(0x82424770, TextureBinding::Unbind);

// guest 0x824247C0
void TextureBinding::UnbindAgain(u32 binding) { DropBinding(binding); }
GUEST_FUNCTION(0x824247C0, TextureBinding::UnbindAgain);

// guest 0x82424730
void TextureBinding::Nothing() {}
GUEST_FUNCTION(0x82424730, TextureBinding::Nothing);

// guest 0x82424738
void TextureDataBlock::Init(u32 block, u32 base, u32 name, u32 word) {
  D(block).word4 = word;
  D(block).base = 0;
  D(block).bindings = 0;
  CopyName(block, name);
  D(block).base = base;
}
GUEST_FUNCTION(0x82424738, TextureDataBlock::Init);

// guest 0x82424708
void TextureDataBlock::SetNameAndBase(u32 block, u32 base, u32 name) {
  CopyName(block, name);
  // Headers already bound keep their old data address until Bind runs again.
  D(block).base = base;
}
GUEST_FUNCTION(0x82424708, TextureDataBlock::SetNameAndBase);
