// Textures by their fetch constants: a host image per texture, converted
// from the guest's linear data (level 0 of each face or slice; the further
// levels made from it) and converted again when those bytes changed, at
// most once a frame: the console's GPU reads them while the frame is
// drawn, so a texture rewritten within a frame shows from the next one. A
// resolve's destination keeps the host image the GPU wrote. Sampler states
// become host sampler objects, one per distinct set.
#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "kit/core/guest_memory.h"
#include "kit/core/guest_write_watch.h"
#include "platform/gpu/gl/gl_backend.h"

namespace gpu_gl {

namespace {

using tol::memory::Translate;

constexpr u32 kTiledBit = 0x80000000;
// The depth formats a resolve writes: 24-bit depth, fixed point or
// floating point (4 exponent bits, 20 mantissa bits, no sign), each over
// 8-bit stencil.
constexpr u32 kDepth24Stencil8Format = 0x16;
constexpr u32 kDepthFloat24Stencil8Format = 0x17;

struct Layout {
  TextureKey key;
  bool tiled = false;
  u32 rows = 0;         // rows of texels an image holds in memory
  u32 image_bytes = 0;  // one face or slice
  u32 images = 1;
};

Layout LayoutOf(const GpuFetchConstant& fetch, const TextureFormat* format) {
  Layout l;
  const u32 w0 = fetch.words[0];
  const u32 w2 = fetch.words[2];
  const u32 w5 = fetch.words[5];
  l.tiled = (w0 & kTiledBit) != 0;
  l.key.address = fetch.words[1] & 0xFFFFF000u;
  l.key.format = fetch.words[1] & 0x3F;
  l.key.width = (w2 & 0x1FFF) + 1;
  l.key.height = ((w2 >> 13) & 0x1FFF) + 1;
  l.key.dimension = (w5 >> gpu_fetch::kDimensionShift) & 3;
  l.key.levels = ((w5 >> gpu_fetch::kLastLevelShift) & gpu_fetch::kLastLevelMask) + 1;
  l.images = l.key.dimension == gpu_fetch::kDimensionCube    ? 6
             : l.key.dimension == gpu_fetch::kDimensionArray ? ((w2 >> gpu_fetch::kSlicesShift) & 0x3F) + 1
                                                             : 1;
  l.key.depth = l.images;
  // A header with no pitch lays its rows without padding.
  const u32 pitch = ((w0 >> 22) & 0x1FF) * 32;
  l.key.pitch = pitch != 0 ? pitch : l.key.width;
  l.rows = pitch != 0 ? (l.key.height + 31) / 32 * 32 : l.key.height;
  const u32 levels_possible = std::bit_width(std::max(l.key.width, l.key.height));
  l.key.levels = std::min(l.key.levels, levels_possible);
  if (format != nullptr) {
    const u32 block = format->block;
    l.image_bytes = (l.key.pitch + block - 1) / block * ((l.rows + block - 1) / block) * format->bytes_per_block;
  }
  return l;
}

}  // namespace

HostTexture* Backend::TextureFor(const GpuFetchConstant& fetch, bool for_resolve) {
  const auto format = TextureFormatOf(fetch.words[1]);
  const Layout l = LayoutOf(fetch, format ? &*format : nullptr);
  if (!format) {
    Skip(fmt::format("texture format {:#04x}, which nothing here converts", l.key.format));
    return nullptr;
  }
  const u64 total = u64{l.image_bytes} * l.images;
  if (for_resolve) {
    NoteResolved(l.key, total);
  } else if (const auto found = textures_.find(l.key); found == textures_.end() || !found->second.gpu_written) {
    // Memory a resolve wrote holds its image on the host only: the guest's
    // bytes there are not the texture's. Read as the resolve wrote it (with
    // other levels, or tiled, say) it is that image; depth read as 32-bit
    // colour of the same size is the words the console's resolve leaves
    // there; read otherwise nothing here converts it.
    if (const TextureKey* writer = ResolvedOver(l.key.address, total)) {
      TextureKey same = l.key;
      same.levels = writer->levels;
      if (same == *writer) {
        HostTexture& resolved = textures_.at(*writer);
        resolved.used_frame = frame_;
        SeeGuestWrites(resolved);
        return &resolved;
      }
      if (HostTexture* words = DepthWordsAsColour(l.key, *format, *writer)) {
        return words;
      }
      Skip("a texture over memory a resolve wrote in another format or size, which nothing here converts");
      return nullptr;
    }
  }
  auto [it, made] = textures_.try_emplace(l.key);
  HostTexture& t = it->second;
  if (made) {
    t.format = *format;
    t.width = l.key.width;
    t.height = l.key.height;
    t.levels = l.key.levels;
    t.address = l.key.address;
    t.pitch = l.key.pitch;
    t.image_bytes = l.image_bytes;
    t.images = l.images;
    t.target = l.key.dimension == gpu_fetch::kDimensionCube    ? GL_TEXTURE_CUBE_MAP
               : l.key.dimension == gpu_fetch::kDimensionArray ? GL_TEXTURE_2D_ARRAY
                                                               : GL_TEXTURE_2D;
    t.texture = MakeTexture(t.target);
    if (t.target == GL_TEXTURE_2D_ARRAY) {
      glTextureStorage3D(t.texture, static_cast<GLsizei>(l.key.levels), format->internal,
                         static_cast<GLsizei>(l.key.width), static_cast<GLsizei>(l.key.height),
                         static_cast<GLsizei>(l.images));
    } else {
      glTextureStorage2D(t.texture, static_cast<GLsizei>(l.key.levels), format->internal,
                         static_cast<GLsizei>(l.key.width), static_cast<GLsizei>(l.key.height));
    }
    // Depth images come only from resolves; the guest's words are their
    // image until the first one, and are kept to see the processor's
    // writes over them after it.
    if (format->kind == TexelKind::kDepthStencil) {
      t.gpu_written = true;
      t.checked_frame = frame_;
      t.tiled = l.tiled;
      if (!l.tiled && t.address != 0 && t.address + u64{t.image_bytes} * t.images <= 0x100000000ull) {
        ConvertFromGuest(t);
      }
    }
  }
  t.used_frame = frame_;
  if (for_resolve) {
    ++t.resolves;
    t.tiled = l.tiled;
    return &t;
  }
  if (t.gpu_written) {
    SeeGuestWrites(t);
    return &t;
  }
  // Tiled memory is refused only here: what a resolve wrote was found above,
  // whatever its header's layout.
  if (l.tiled) {
    Skip("a tiled texture layout, which nothing here converts");
    return nullptr;
  }
  if (t.checked_frame == frame_) {
    return &t;
  }
  t.checked_frame = frame_;
  ConvertFromGuest(t);
  return &t;
}

void Backend::ConvertFromGuest(HostTexture& t) {
  const u64 total = u64{t.image_bytes} * t.images;
  if (t.address == 0 || t.address + total > 0x100000000ull) {
    Skip("texture data outside guest memory");
    return;
  }
  const bool may_differ = GuestMayDiffer(t);
  if (t.kept.size() == total && !may_differ) return;
  const u8* guest = Translate<u8>(t.address);
  if (t.kept.size() == total) texture_bytes_compared_ += total;
  if (t.kept.size() == total && std::memcmp(t.kept.data(), guest, total) == 0) {
    return;
  }
  t.kept.assign(guest, guest + total);
  UploadLevel0(t, guest);
}

bool Backend::GuestMayDiffer(HostTexture& t) {
  tol::memory::GuestWriteWatch& watch = tol::memory::GuestWriteWatch::Get();
  const u64 total = u64{t.image_bytes} * t.images;
  if (!watch.WrittenSince(t.address, total, t.seen_look)) return false;
  watch.Watch(t.address, total);
  t.seen_look = watch.Seen();
  return true;
}

void Backend::UploadLevel0(HostTexture& t, const u8* guest) {
  const TextureFormat& format = t.format;
  t.layer_fills.clear();
  t.fill_owed = false;
  ++texture_uploads_;
  const GLsizei w = static_cast<GLsizei>(t.width);
  const GLsizei h = static_cast<GLsizei>(t.height);
  if (format.kind == TexelKind::kCompressed) {
    // Blocks of 16-bit units: swapped into a packed copy of each image.
    const u32 block_row = (t.pitch + 3) / 4 * format.bytes_per_block;
    const u32 used_row = (t.width + 3) / 4 * format.bytes_per_block;
    const u32 block_rows = (t.height + 3) / 4;
    packed_.resize(size_t{used_row} * block_rows);
    for (u32 image = 0; image < t.images; ++image) {
      for (u32 r = 0; r < block_rows; ++r) {
        SwapWords(packed_.data() + size_t{r} * used_row, guest + size_t{image} * t.image_bytes + size_t{r} * block_row,
                  used_row, format.swap_unit);
      }
      const GLsizei bytes = static_cast<GLsizei>(packed_.size());
      if (t.target == GL_TEXTURE_2D) {
        glCompressedTextureSubImage2D(t.texture, 0, 0, 0, w, h, format.internal, bytes, packed_.data());
      } else {
        glCompressedTextureSubImage3D(t.texture, 0, 0, 0, static_cast<GLint>(image), w, h, 1, format.internal, bytes,
                                      packed_.data());
      }
    }
  } else if (format.kind == TexelKind::kDepthStencil) {
    UploadDepthWords(t, guest);
  } else if (format.kind == TexelKind::kColor) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(t.pitch));
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (u32 image = 0; image < t.images; ++image) {
      const u8* pixels = guest + size_t{image} * t.image_bytes;
      if (t.target == GL_TEXTURE_2D) {
        glTextureSubImage2D(t.texture, 0, 0, 0, w, h, format.format, format.type, pixels);
      } else {
        glTextureSubImage3D(t.texture, 0, 0, 0, static_cast<GLint>(image), w, h, 1, format.format, format.type, pixels);
      }
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
  if (t.levels > 1 && !t.gpu_written) {
    GpuWorkTimed work(*this, GpuWork::kCopy);
    glGenerateTextureMipmap(t.texture);
  }
}

void Backend::BeginGpuWrite(HostTexture& t, bool whole) {
  if (t.gpu_written) return;
  // A resolve of part of the image leaves the rest as the guest's bytes;
  // either way those bytes are kept, so that the processor's later writes
  // over the image are seen.
  const u64 total = u64{t.image_bytes} * t.images;
  if (!whole) {
    ConvertFromGuest(t);
  } else if (t.address != 0 && t.address + total <= 0x100000000ull) {
    GuestMayDiffer(t);
    const u8* guest = Translate<u8>(t.address);
    t.kept.assign(guest, guest + total);
  }
  t.gpu_written = true;
  // Checked from the next frame: what the GPU writes in this one is the
  // image's until the processor writes again.
  t.checked_frame = frame_;
}

void Backend::SeeGuestWrites(HostTexture& t) {
  if (t.kept.empty() || t.checked_frame == frame_) return;
  t.checked_frame = frame_;
  const u64 total = t.kept.size();
  if (t.address == 0 || t.address + total > 0x100000000ull || !GuestMayDiffer(t)) return;
  const u8* guest = Translate<u8>(t.address);
  texture_bytes_compared_ += total;
  if (std::memcmp(t.kept.data(), guest, total) == 0) return;
  // The processor wrote over memory the GPU wrote, as the console's GPU
  // leaves it there: the texels it wrote take its bytes, the others keep
  // the GPU's image.
  if (!MergedImage(t, guest)) return;
  t.kept.assign(guest, guest + total);
  UploadLevel0(t, packed_.data());
  // What was made from the image (a depth image's colour words) is made
  // again.
  ++t.resolves;
}

bool Backend::MergedImage(HostTexture& t, const u8* guest) {
  const u64 total = u64{t.image_bytes} * t.images;
  packed_.assign(guest, guest + total);
  const bool colour = t.format.kind == TexelKind::kColor && t.format.swap_unit == 0;
  const bool depth = t.format.kind == TexelKind::kDepthStencil;
  if ((!colour && !depth) || t.tiled || t.kept.size() != total) return false;
  PayCopy(t);
  // A depth image is read back as the words its resolve leaves, drawn into
  // a colour texture of one 32-bit word a texel, one image at a time.
  GLuint words = 0;
  if (depth) {
    words = MakeTexture(GL_TEXTURE_2D);
    glTextureStorage2D(words, 1, GL_RGBA8, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height));
  }
  glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(t.pitch));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  const u32 texel = t.format.bytes_per_block;
  const size_t row = size_t{t.pitch} * texel;
  const size_t bytes = (size_t{t.height} - 1) * row + size_t{t.width} * texel;
  bool read = true;
  for (u32 image = 0; image < t.images && read; ++image) {
    u8* at = packed_.data() + size_t{image} * t.image_bytes;
    if (depth) {
      read = DrawDepthWords(t.texture, t.format.internal, t.format.internal == GL_DEPTH24_STENCIL8, words, t.width,
                            t.height, t.target, static_cast<GLint>(image));
      if (read) {
        glGetTextureSubImage(words, 0, 0, 0, 0, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height), 1,
                             GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, static_cast<GLsizei>(bytes), at);
      }
    } else {
      glGetTextureSubImage(t.texture, 0, 0, 0, static_cast<GLint>(image), static_cast<GLsizei>(t.width),
                           static_cast<GLsizei>(t.height), 1, t.format.format, t.format.type,
                           static_cast<GLsizei>(bytes), at);
    }
    const u8* now = guest + size_t{image} * t.image_bytes;
    const u8* before = t.kept.data() + size_t{image} * t.image_bytes;
    for (u32 y = 0; y < t.height && read; ++y) {
      for (size_t x = y * row; x < y * row + size_t{t.width} * texel; x += texel) {
        if (std::memcmp(now + x, before + x, texel) != 0) std::memcpy(at + x, now + x, texel);
      }
    }
  }
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  if (words != 0) {
    gl_.TextureDeleted(words);
    FreeTexture(words);
  }
  if (!read) {
    Skip("a depth image the processor wrote over, whose words no draw can make here");
    packed_.assign(guest, guest + total);
  }
  return read;
}

void Backend::WriteBackToGuest(HostTexture& t) {
  const u64 total = u64{t.image_bytes} * t.images;
  if (!t.gpu_written || t.address == 0 || t.address + total > 0x100000000ull) return;
  if (t.tiled) {
    Skip("a resolve's tiled image let go without its bytes, whose layout nothing here writes");
    return;
  }
  u8* guest = Translate<u8>(t.address);
  if (MergedImage(t, guest)) std::memcpy(guest, packed_.data(), total);
}

namespace {

// The floating-point depth of a word's top 24 bits: 4 exponent bits biased
// by 15 over a 20-bit mantissa, denormal at exponent 0. Exact in a float,
// and the word drawn from it again is the same.
float DepthOfFloat24(u32 bits) {
  const u32 exponent = bits >> 20;
  const u32 mantissa = bits & 0xFFFFF;
  if (exponent == 0) return std::ldexp(static_cast<float>(mantissa), -34);
  return std::ldexp(static_cast<float>(mantissa | 0x100000), static_cast<int>(exponent) - 35);
}

}  // namespace

void Backend::UploadDepthWords(HostTexture& t, const u8* guest) {
  const bool fixed = t.format.internal == GL_DEPTH24_STENCIL8;
  // Fixed depth takes the word as it is (depth over stencil); floating
  // point depth a float, then a word with stencil in its low 8 bits.
  const u32 units = fixed ? 1 : 2;
  depth_room_.resize(size_t{t.width} * t.height * units);
  for (u32 image = 0; image < t.images; ++image) {
    for (u32 y = 0; y < t.height; ++y) {
      const u8* from = guest + size_t{image} * t.image_bytes + size_t{y} * t.pitch * 4;
      u32* to = depth_room_.data() + size_t{y} * t.width * units;
      for (u32 x = 0; x < t.width; ++x) {
        u32 word;
        std::memcpy(&word, from + size_t{x} * 4, 4);
        word = tol::ByteSwap(word);
        if (fixed) {
          to[x] = word;
        } else {
          to[2 * x] = std::bit_cast<u32>(DepthOfFloat24(word >> 8));
          to[2 * x + 1] = word & 0xFF;
        }
      }
    }
    const GLenum type = fixed ? GL_UNSIGNED_INT_24_8 : GL_FLOAT_32_UNSIGNED_INT_24_8_REV;
    const GLsizei w = static_cast<GLsizei>(t.width);
    const GLsizei h = static_cast<GLsizei>(t.height);
    if (t.target == GL_TEXTURE_2D) {
      glTextureSubImage2D(t.texture, 0, 0, 0, w, h, GL_DEPTH_STENCIL, type, depth_room_.data());
    } else {
      glTextureSubImage3D(t.texture, 0, 0, 0, static_cast<GLint>(image), w, h, 1, GL_DEPTH_STENCIL, type,
                          depth_room_.data());
    }
  }
}

// The console's resolve of 24-bit depth with 8-bit stencil leaves one
// 32-bit word a texel, depth in its top 24 bits and stencil in its low 8,
// which a colour texture of one 32-bit word a texel reads as its A R G B
// from the top byte down. Drawn from the depth texture (on the GPU, not
// read back: gl_copies.cpp) again after each resolve into it, or filled
// where the depth holds one value.
HostTexture* Backend::DepthWordsAsColour(const TextureKey& key, const TextureFormat& format, const TextureKey& writer) {
  TextureKey as_depth = key;
  as_depth.format = writer.format;
  as_depth.levels = writer.levels;
  const bool fixed = writer.format == kDepth24Stencil8Format;
  if (as_depth != writer || (!fixed && writer.format != kDepthFloat24Stencil8Format) ||
      format.kind != TexelKind::kColor || format.bytes_per_block != 4 || format.block != 1 || key.levels != 1 ||
      key.depth != 1) {
    return nullptr;
  }
  HostTexture& depth = textures_.at(writer);
  depth.used_frame = frame_;
  auto [it, made] = textures_.try_emplace(key);
  HostTexture& t = it->second;
  if (made) {
    t.format = format;
    t.width = key.width;
    t.height = key.height;
    t.texture = MakeTexture(GL_TEXTURE_2D);
    glTextureStorage2D(t.texture, 1, format.internal, static_cast<GLsizei>(key.width),
                       static_cast<GLsizei>(key.height));
  }
  t.used_frame = frame_;
  // The processor's words over the depth image are in it first.
  SeeGuestWrites(depth);
  if (t.converted_from == depth.resolves) {
    return &t;
  }
  t.converted_from = depth.resolves;
  ++texture_uploads_;
  // Depth that holds one value leaves one word in every texel: a fill, with
  // no draw (nor the copy a whole-surface resolve still owes the depth
  // texture).
  if (const std::optional<SurfaceFill> held = HeldDepthFill(depth);
      held && FillDepthWords(t, depth.format.internal, *held, fixed)) {
    return &t;
  }
  t.layer_fills.clear();
  // A whole-surface resolve may still owe the depth texture its image.
  PayCopy(depth);
  if (!DrawDepthWords(depth.texture, depth.format.internal, fixed, t.texture, key.width, key.height)) {
    Skip("a depth resolve read as colour, whose words no draw can make here");
    return nullptr;
  }
  return &t;
}

std::optional<SurfaceFill> Backend::HeldDepthFill(const HostTexture& depth) const {
  if (const HostTarget* owed = depth.copy_owed_by) {
    return owed->fill.Known(true) ? std::optional<SurfaceFill>(owed->fill) : std::nullopt;
  }
  if (depth.layer_fills.empty()) return std::nullopt;
  const LayerFill& layer = depth.layer_fills.front();
  const Rect whole{0, 0, static_cast<GLsizei>(depth.width), static_cast<GLsizei>(depth.height)};
  if (layer.level != 0 || !(layer.rect == whole) || !layer.fill.Known(true)) return std::nullopt;
  return layer.fill;
}

void Backend::NoteResolved(const TextureKey& key, u64 bytes) {
  for (ResolvedRange& r : resolved_) {
    if (r.key == key) return;
  }
  resolved_.push_back({key, key.address, key.address + bytes});
}

const TextureKey* Backend::ResolvedOver(u32 address, u64 bytes) const {
  const u64 end = u64{address} + bytes;
  for (const ResolvedRange& r : resolved_) {
    if (r.begin < end && address < r.end) return &r.key;
  }
  return nullptr;
}

const HostTarget* Backend::InPlaceImageOf(const HostTexture& t) {
  const HostTarget* owner = t.copy_owed_by;
  if (owner == nullptr || owner->depth || owner->pending != 0 || owner->fill.Known(false)) return nullptr;
  return owner;
}

bool Backend::HoldsOneValue(const HostTexture& t) {
  if (t.format.kind != TexelKind::kColor || t.target != GL_TEXTURE_2D || t.levels != 1 || t.images != 1 ||
      t.copy_owed_by != nullptr || t.layer_fills.empty()) {
    return false;
  }
  const LayerFill& layer = t.layer_fills.front();
  const Rect whole{0, 0, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height)};
  return layer.level == 0 && layer.rect == whole && layer.fill.Known(false);
}

GLuint Backend::SamplerFor(const DrawState& ds, u32 unit, const GpuFetchConstant& fetch, bool one_value) {
  const auto& states = ds.sampler_states[unit];
  const u32 w0 = fetch.words[0];
  std::array<u32, 8> key = {states.Find(GpuSamplerState::kMinFilter).value_or(kFilterPoint),
                            states.Find(GpuSamplerState::kMagFilter).value_or(kFilterPoint),
                            (u32{fetch.words[3]} >> gpu_fetch::kMipFilterShift) & 3,
                            (w0 >> gpu_fetch::kClampXShift) & 7,
                            (w0 >> gpu_fetch::kClampYShift) & 7,
                            (w0 >> gpu_fetch::kClampZShift) & 7,
                            states.ValueOr0(GpuSamplerState::kLodBias),
                            0};
  // Every texel the same, a filter's weights of them are that value again;
  // not so where a border colour can be read.
  const auto border = [](u32 mode) { return AddressMode(mode) == GL_CLAMP_TO_BORDER; };
  if (one_value && !border(key[3]) && !border(key[4]) && !border(key[5])) {
    key[0] = kFilterPoint;
    key[1] = kFilterPoint;
    key[2] = 0;
  }
  auto [it, made] = samplers_.try_emplace(key);
  it->second.used_frame = frame_;
  if (made) {
    const GLuint sampler = MakeSampler();
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(MinFilter(key[0], key[2])));
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(MagFilter(key[1])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(key[3])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(key[4])));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(key[5])));
    glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, std::bit_cast<float>(key[6]));
    it->second.name = sampler;
  }
  return it->second.name;
}

bool Backend::TexturesFor(const DrawState& ds, u32 units, TextureBindings& bindings, const HostTarget* color,
                          const HostTarget* depth) {
  for (u32 unit = 0; units != 0 && unit < bindings.size(); ++unit, units >>= 1) {
    if ((units & 1) == 0) continue;
    const GpuFetchConstant& fetch = ds.fetch_constants[unit];
    if ((fetch.words[0] & 3u) == gpu_fetch::kTypeTexture) {
      HostTexture* texture = TextureFor(fetch, false);
      if (texture == nullptr) return false;
      // Not where the draw draws into the surface.
      const HostTarget* owner = InPlaceImageOf(*texture);
      if (owner != nullptr && owner != color && owner != depth) {
        bindings[unit] = {owner->texture, SamplerFor(ds, unit, fetch, false)};
        continue;
      }
      PayCopy(*texture);
      bindings[unit] = {texture->texture, SamplerFor(ds, unit, fetch, HoldsOneValue(*texture))};
    }
  }
  return true;
}

void Backend::BindTextures(u32 units, const TextureBindings& bindings) {
  for (u32 unit = 0; units != 0 && unit < bindings.size(); ++unit, units >>= 1) {
    if ((units & 1) == 0) continue;
    gl_.Texture(unit, bindings[unit].first);
    gl_.Sampler(unit, bindings[unit].second);
  }
}

}  // namespace gpu_gl
