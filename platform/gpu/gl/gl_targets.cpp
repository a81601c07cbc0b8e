// Surfaces as host render targets, keyed by their on-chip offset, size and
// format (two surfaces at different offsets never share an image); clears;
// resolves into the destination texture's host image; presents, handed to
// the window through the link or kept for reading back.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "kit/core/guest_memory.h"
#include "kit/core/guest_write_watch.h"
#include "kit/host/logging.h"
#include "kit/host/ui/host_gpu_link.h"
#include "platform/gpu/gl/gl_backend.h"

namespace gpu_gl {

namespace {

using tol::memory::Translate;

// The largest display a present is shown at, as the largest surface.
constexpr u32 kMostOutputSize = 8192;

Rect WholeOf(const HostTarget& t) { return {0, 0, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height)}; }

// A rectangle cut to a target's image.
Rect Within(const Rect& r, const HostTarget& t) {
  const GLint left = std::clamp<GLint>(r.x, 0, static_cast<GLint>(t.width));
  const GLint top = std::clamp<GLint>(r.y, 0, static_cast<GLint>(t.height));
  const GLint right = std::clamp<GLint>(r.x + r.width, left, static_cast<GLint>(t.width));
  const GLint bottom = std::clamp<GLint>(r.y + r.height, top, static_cast<GLint>(t.height));
  return {left, top, right - left, bottom - top};
}

bool IsIdentityRamp(const GpuGammaRamp& ramp) {
  for (u32 i = 0; i < 256; ++i) {
    const auto v = static_cast<tol::u16>(i * 257);
    if (ramp.red[i] != v || ramp.green[i] != v || ramp.blue[i] != v) return false;
  }
  return true;
}

// At 1, 60 and 600 presents the counts go to the debug log, then once a
// minute of frames at 60 a second.
bool ReportAt(u64 presents) {
  return presents == 1 || presents == 60 || presents == 600 || (presents != 0 && presents % 3600 == 0);
}

}  // namespace

HostTarget* Backend::TargetFor(const CallState& s, u32 surface, bool depth) {
  TargetKey key;
  if (surface == 0) {
    if (depth || s.back_buffer_width == 0 || s.back_buffer_height == 0) return nullptr;
    // A device draws into its own back buffer while no target is bound.
    key = {kBackBufferTarget, s.back_buffer_width, s.back_buffer_height, 0x06};
  } else {
    const GpuSurface& g = *Translate<GpuSurface>(surface);
    // A surface of one tile, drawn while tiling is on, holds every tile on
    // the host: the tiles are drawn once, at their places in one image.
    key = {g.edramOffset, std::max<u32>(g.width, s.tiling_width), std::max<u32>(g.height, s.tiling_height),
           g.format & 0x3Fu};
  }
  auto it = targets_.find(key);
  if (it != targets_.end()) {
    it->second.used_frame = frame_;
    return &it->second;
  }
  const auto format = TextureFormatOf(key.format);
  const bool is_depth = format && format->kind == TexelKind::kDepthStencil;
  if (!format || format->kind == TexelKind::kCompressed || is_depth != depth || key.width == 0 || key.height == 0 ||
      key.width > 8192 || key.height > 8192) {
    Skip(fmt::format("a {} surface of format {:#04x}, which nothing here draws into", depth ? "depth" : "colour",
                     key.format));
    return nullptr;
  }
  HostTarget target;
  target.internal = format->internal;
  target.depth = is_depth;
  target.width = key.width;
  target.height = key.height;
  target.texture = MakeTexture(GL_TEXTURE_2D);
  glTextureStorage2D(target.texture, 1, target.internal, static_cast<GLsizei>(key.width),
                     static_cast<GLsizei>(key.height));
  // A fresh surface reads as zero.
  target.fill = {std::array<float, 4>{}, 0.0f, 0};
  target.used_frame = frame_;
  if (is_depth) {
    glClearTexImage(target.texture, 0, GL_DEPTH_STENCIL,
                    target.internal == GL_DEPTH32F_STENCIL8 ? GL_FLOAT_32_UNSIGNED_INT_24_8_REV : GL_UNSIGNED_INT_24_8,
                    nullptr);
  } else {
    glClearTexImage(target.texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  }
  return &targets_.emplace(key, target).first->second;
}

void Backend::PayCopy(HostTexture& texture) {
  if (texture.fill_owed) {
    texture.fill_owed = false;
    const LayerFill& owed = texture.layer_fills.front();
    GpuWorkTimed work(*this, GpuWork::kClear);
    ClearImage(texture.texture, owed.level, owed.rect, 0, texture.format.internal, owed.fill);
  }
  HostTarget* source = texture.copy_owed_by;
  if (source == nullptr) return;
  std::erase(source->copies_owed, &texture);
  texture.copy_owed_by = nullptr;
  ImageCopy copy;
  copy.source = source->texture;
  copy.dest = texture.texture;
  copy.width = static_cast<GLsizei>(source->width);
  copy.height = static_cast<GLsizei>(source->height);
  CopySurface(*source, copy, &texture);
}

void Backend::BeforeSurfaceChanges(HostTarget& target, bool cleared_whole) {
  if (target.copies_owed.empty()) return;
  std::vector<HostTexture*> owed;
  owed.swap(target.copies_owed);
  // A surface that holds one value gives the textures owed its image that
  // value as a fill owed, written when the texture is first read (often
  // never: it is resolved over first), not now; the surface keeps its
  // image. Not where a whole clear follows a fill already written: the
  // image itself is then handed over, at no cost.
  const u8 all_parts = target.depth ? kPendingDepth | kPendingStencil : kPendingColour;
  const bool unwritten = (target.pending & all_parts) == all_parts;
  if (target.fill.Known(target.depth) && (!cleared_whole || unwritten)) {
    const LayerFill whole{target.fill, WholeOf(target), 0};
    for (HostTexture* texture : owed) {
      texture->copy_owed_by = nullptr;
      // One that holds that value already, written or owed, keeps it.
      if (texture->layer_fills.size() == 1 && texture->layer_fills.front() == whole) continue;
      texture->layer_fills.assign(1, whole);
      texture->fill_owed = true;
    }
    return;
  }
  // The image handed over holds all the surface held.
  if (cleared_whole) WritePending(target);
  GLuint image = target.texture;
  if (cleared_whole) {
    // The first texture owed takes the image itself; the surface takes
    // that texture's old one, which the clear overwrites.
    std::swap(target.texture, owed.front()->texture);
    // It holds the surface's one value, where it held one.
    owed.front()->layer_fills.clear();
    if (target.fill.Known(target.depth)) owed.front()->layer_fills.push_back({target.fill, WholeOf(target), 0});
    image = owed.front()->texture;
    owed.front()->copy_owed_by = nullptr;
    owed.erase(owed.begin());
    ++resolves_handed_over_;
  }
  for (HostTexture* texture : owed) {
    texture->copy_owed_by = nullptr;
    ImageCopy copy;
    copy.source = image;
    copy.dest = texture->texture;
    copy.width = static_cast<GLsizei>(target.width);
    copy.height = static_cast<GLsizei>(target.height);
    CopySurface(target, copy, texture);
  }
  // The image the surface took from the texture holds what it held; the
  // clear about to follow says what the surface holds.
  if (cleared_whole) target.fill = {};
}

GLuint Backend::FramebufferFor(GLuint color, GLuint depth) {
  auto [it, made] = framebuffers_.try_emplace({color, depth});
  KeptObject& kept = it->second;
  kept.used_frame = frame_;
  if (made) {
    kept.name = MakeFramebuffer();
    if (color != 0) {
      glNamedFramebufferTexture(kept.name, GL_COLOR_ATTACHMENT0, color, 0);
    } else {
      glNamedFramebufferDrawBuffer(kept.name, GL_NONE);
    }
    if (depth != 0) glNamedFramebufferTexture(kept.name, GL_DEPTH_STENCIL_ATTACHMENT, depth, 0);
    const bool refused = refuse_target_pairs_ && color != 0 && depth != 0;
    if (refused || glCheckNamedFramebufferStatus(kept.name, GL_DRAW_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      // Kept as none, so that the pair is asked about once; what would
      // draw into it is skipped and counted by its caller.
      FreeFramebuffer(kept.name);
      kept.name = 0;
    }
  }
  return kept.name;
}

bool Backend::TargetsFor(const CallState& s, HostTarget** color, HostTarget** depth) {
  *color = TargetFor(s, s.render_targets[0], false);
  if (*color == nullptr) {
    Skip("a draw into a colour surface nothing here draws into");
    return false;
  }
  if (s.render_targets[1] != 0 || s.render_targets[2] != 0 || s.render_targets[3] != 0) {
    Skip("colour targets 1 to 3 bound; only target 0 is drawn into");
  }
  *depth = s.depth_stencil != 0 ? TargetFor(s, s.depth_stencil, true) : nullptr;
  return true;
}

bool Backend::BindTargets(HostTarget& color, HostTarget* depth, const DrawWrites& writes) {
  BeforeSurfaceChanges(color, false);
  if (depth != nullptr) BeforeSurfaceChanges(*depth, false);
  // After the hand-overs, which change the surfaces' images.
  const GLuint framebuffer = FramebufferFor(color.texture, depth != nullptr ? depth->texture : 0);
  if (framebuffer == 0) {
    Skip(kRefusedTargets);
    return false;
  }
  WritePending(framebuffer, &color, depth);
  // A surface the draw cannot write keeps holding its one value.
  if (writes.colour) color.fill = {};
  if (depth != nullptr && writes.depth_stencil) depth->fill = {};
  return true;
}

void Backend::WritePending(GLuint framebuffer, HostTarget* color, HostTarget* depth) {
  if (framebuffer == 0) return;
  gl_.DrawFramebuffer(framebuffer);
  const u8 colour_parts = color != nullptr ? color->pending : 0;
  const u8 depth_parts = depth != nullptr ? depth->pending : 0;
  if (colour_parts == 0 && depth_parts == 0) return;
  // Colour, and depth with stencil, are filled in the images themselves;
  // depth or stencil alone through the framebuffer.
  GpuWorkTimed work(*this, GpuWork::kClear);
  if (colour_parts != 0) {
    ClearImage(color->texture, 0, WholeOf(*color), 0, color->internal, color->fill);
    color->pending = 0;
  }
  const bool both = (depth_parts & kPendingDepth) != 0 && (depth_parts & kPendingStencil) != 0;
  if (both) {
    ClearImage(depth->texture, 0, WholeOf(*depth), 0, depth->internal, depth->fill);
  } else if (depth_parts != 0) {
    gl_.DepthMask(true);
    gl_.StencilMask(0xFF);
    gl_.Scissor(false, {});
    if ((depth_parts & kPendingDepth) != 0) {
      glClearBufferfv(GL_DEPTH, 0, &*depth->fill.depth);
    } else {
      glClearBufferiv(GL_STENCIL, 0, &*depth->fill.stencil);
    }
  }
  if (depth != nullptr) depth->pending = 0;
}

void Backend::WritePending(HostTarget& target) {
  if (target.pending == 0) return;
  if (target.depth) {
    WritePending(FramebufferFor(0, target.texture), nullptr, &target);
  } else {
    WritePending(FramebufferFor(target.texture, 0), &target, nullptr);
  }
}

void Backend::ClearInPart(HostTarget* colour, HostTarget* depth_target, const ClearedParts& parts,
                          std::span<const Rect> regions, const float rgba[4], float depth_value, GLint stencil_value) {
  const bool colour_part = colour != nullptr && parts.colour && !parts.colour_whole;
  const bool depth_part = depth_target != nullptr && (parts.depth || parts.stencil) && !parts.depth_whole;
  if (!colour_part && !depth_part) return;
  // Their one framebuffer bound, since a clear of another framebuffer than
  // the bound one binds it and the bound one again inside GL: two changes
  // of the rasterizer's targets, each of which ends its batch of work. The
  // draws after a clear mostly go into what it cleared. A pair the host
  // cannot draw into together is cleared surface by surface.
  const GLuint framebuffer =
      FramebufferFor(colour != nullptr ? colour->texture : 0, depth_target != nullptr ? depth_target->texture : 0);
  if (framebuffer == 0 && colour != nullptr && depth_target != nullptr) {
    ClearInPart(colour, nullptr, parts, regions, rgba, depth_value, stencil_value);
    ClearInPart(nullptr, depth_target, parts, regions, rgba, depth_value, stencil_value);
    return;
  }
  if (framebuffer == 0) {
    Skip(kRefusedTargets);
    return;
  }
  WritePending(framebuffer, colour, depth_target);
  const SurfaceFill fill{std::array<float, 4>{rgba[0], rgba[1], rgba[2], rgba[3]}, depth_value, stencil_value};
  GpuWorkTimed work(*this, GpuWork::kClear);
  for (const Rect& region : regions) {
    // Colour, and depth with stencil, are filled in the images themselves;
    // the regions lie within the viewport, which may reach past either
    // image.
    if (colour_part) ClearImage(colour->texture, 0, Within(region, *colour), 0, colour->internal, fill);
    if (!depth_part) continue;
    if (parts.depth && parts.stencil) {
      ClearImage(depth_target->texture, 0, Within(region, *depth_target), 0, depth_target->internal, fill);
      continue;
    }
    // Depth or stencil alone, through the framebuffer.
    gl_.DepthMask(true);
    gl_.StencilMask(0xFF);
    gl_.Scissor(true, region);
    if (parts.depth) {
      glClearNamedFramebufferfv(framebuffer, GL_DEPTH, 0, &depth_value);
    } else {
      glClearNamedFramebufferiv(framebuffer, GL_STENCIL, 0, &stencil_value);
    }
  }
}

void Backend::Clear(const CallState& s, std::span<const GpuRect> rects, u32 flags, u32 color, float depth,
                    u32 stencil) {
  HostTarget* target = (flags & kGpuClearColor) != 0 ? TargetFor(s, s.render_targets[0], false) : nullptr;
  HostTarget* depth_target = (flags & (kGpuClearDepth | kGpuClearStencil)) != 0 && s.depth_stencil != 0
                                 ? TargetFor(s, s.depth_stencil, true)
                                 : nullptr;
  if (target == nullptr && depth_target == nullptr) {
    return;
  }
  const HostTarget& any = target != nullptr ? *target : *depth_target;
  // Under the viewport, or the rectangles given within it.
  Rect viewport{0, 0, static_cast<GLsizei>(any.width), static_cast<GLsizei>(any.height)};
  if (s.viewport) {
    viewport = {static_cast<GLint>(s.viewport->x.value()), static_cast<GLint>(s.viewport->y.value()),
                static_cast<GLsizei>(s.viewport->width.value()), static_cast<GLsizei>(s.viewport->height.value())};
  }
  // The rectangles were read at the call: at most kMostClearRects, and none
  // past guest memory.
  std::array<Rect, kMostClearRects> region_room;
  size_t region_count = 0;
  if (rects.empty()) {
    region_room[region_count++] = viewport;
  } else {
    for (size_t i = 0; i < rects.size() && i < kMostClearRects; ++i) {
      const GpuRect& r = rects[i];
      const GLint left = std::max<GLint>(r.left, viewport.x);
      const GLint top = std::max<GLint>(r.top, viewport.y);
      const GLint right = std::min<GLint>(r.right, viewport.x + viewport.width);
      const GLint bottom = std::min<GLint>(r.bottom, viewport.y + viewport.height);
      if (right > left && bottom > top) region_room[region_count++] = {left, top, right - left, bottom - top};
    }
  }
  const std::span<const Rect> regions(region_room.data(), region_count);
  const float rgba[4] = {static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                         static_cast<float>((color >> 8) & 0xFF) / 255.0f, static_cast<float>(color & 0xFF) / 255.0f,
                         static_cast<float>(color >> 24) / 255.0f};
  const auto covers = [&](const HostTarget& t) {
    return std::any_of(regions.begin(), regions.end(), [&](const Rect& r) {
      return r.x <= 0 && r.y <= 0 && r.x + r.width >= static_cast<GLint>(t.width) &&
             r.y + r.height >= static_cast<GLint>(t.height);
    });
  };
  // A colour surface that holds one value throughout, this clear's, is
  // left as it is: the clear, of all of it or part, changes nothing (what
  // it owes stays owed, its own clear pending).
  if (target != nullptr && target->fill.colour == std::array<float, 4>{rgba[0], rgba[1], rgba[2], rgba[3]}) {
    target = nullptr;
  }
  if (target != nullptr) BeforeSurfaceChanges(*target, covers(*target));
  if (depth_target != nullptr) {
    BeforeSurfaceChanges(*depth_target,
                         (flags & kGpuClearDepth) != 0 && (flags & kGpuClearStencil) != 0 && covers(*depth_target));
  }
  // A target cleared whole is cleared when next drawn into or read, if
  // ever; one cleared in part at once, over what its earlier clear left.
  const bool colour_whole = target != nullptr && covers(*target);
  const bool depth_whole = depth_target != nullptr && covers(*depth_target);
  const ClearedParts parts{.colour = true,
                           .depth = (flags & kGpuClearDepth) != 0,
                           .stencil = (flags & kGpuClearStencil) != 0,
                           .colour_whole = colour_whole,
                           .depth_whole = depth_whole};
  // After the hand-overs, which change the surfaces' images.
  ClearInPart(target, depth_target, parts, regions, rgba, depth, static_cast<GLint>(stencil & 0xFF));
  RememberClear(target, depth_target, parts, rgba, depth, static_cast<GLint>(stencil & 0xFF));
  CheckCallErrors("a clear");
}

void Backend::RememberClear(HostTarget* color, HostTarget* depth_target, const ClearedParts& parts, const float rgba[4],
                            float depth, GLint stencil) {
  if (color != nullptr && parts.colour) {
    color->fill.colour.reset();
    if (parts.colour_whole) {
      color->fill.colour = {rgba[0], rgba[1], rgba[2], rgba[3]};
      color->pending |= kPendingColour;
    }
  }
  if (depth_target == nullptr) return;
  if (parts.depth) {
    depth_target->fill.depth.reset();
    if (parts.depth_whole) {
      depth_target->fill.depth = depth;
      depth_target->pending |= kPendingDepth;
    }
  }
  if (parts.stencil) {
    depth_target->fill.stencil.reset();
    if (parts.depth_whole) {
      depth_target->fill.stencil = stencil;
      depth_target->pending |= kPendingStencil;
    }
  }
}

void Backend::Resolve(const CallState& s, const ResolveOp& op) {
  const gpu_host::ResolveCall& r = op.call;
  const u32 source_kind = r.flags & gpu_resolve::kSourceMask;
  const bool depth = source_kind == gpu_resolve::kDepthStencil;
  if (source_kind != 0 && !depth) {
    Skip(fmt::format("a resolve of colour target {}", source_kind));
    return;
  }
  HostTarget* source = depth ? (s.depth_stencil != 0 ? TargetFor(s, s.depth_stencil, true) : nullptr)
                             : TargetFor(s, s.render_targets[0], false);
  if (source == nullptr) {
    Skip("a resolve without a surface to copy");
    return;
  }
  GLint x = 0;
  GLint y = 0;
  GLint right = static_cast<GLint>(source->width);
  GLint bottom = static_cast<GLint>(source->height);
  if (op.source_rect) {
    const GpuRect& rect = *op.source_rect;
    x = std::max<GLint>(rect.left, 0);
    y = std::max<GLint>(rect.top, 0);
    right = std::min<GLint>(rect.right, right);
    bottom = std::min<GLint>(rect.bottom, bottom);
  }
  if (op.dest && right > x && bottom > y) {
    HostTexture* dest = TextureFor(*op.dest, true);
    if (dest != nullptr) {
      const GLint dx = op.dest_x;
      const GLint dy = op.dest_y;
      const GLint width = static_cast<GLint>(dest->LevelWidth(r.level));
      const GLint height = static_cast<GLint>(dest->LevelHeight(r.level));
      const GLint w = std::min(right - x, width - dx);
      const GLint h = std::min(bottom - y, height - dy);
      const GLint layer = dest->target == GL_TEXTURE_2D ? 0 : static_cast<GLint>(r.slice);
      // A resolve of a whole surface into a texture of its own size and
      // format owes the texture the surface's image: copied when the
      // texture is read or the surface drawn into, or handed over with no
      // copy when the surface is cleared whole first (often at once, by
      // the resolve's own clear). On a software rasterizer a copy is the
      // calling thread's, after waiting for the drawing before it.
      // Whether the resolve writes all of the guest-backed image (level 0
      // of a single image), so that none of the guest's bytes show.
      BeginGpuWrite(*dest, dx == 0 && dy == 0 && w == width && h == height && r.level == 0 && dest->images == 1);
      const bool whole = x == 0 && y == 0 && right == static_cast<GLint>(source->width) &&
                         bottom == static_cast<GLint>(source->height) && dx == 0 && dy == 0 && w == right &&
                         h == bottom && width == right && height == bottom && r.level == 0 && dest->levels == 1 &&
                         dest->target == GL_TEXTURE_2D && dest->format.internal == source->internal;
      if (dest->copy_owed_by != nullptr || dest->fill_owed) {
        if (whole) {
          // Written over whole: what it was owed is never written, and its
          // image no longer holds the fill it was owed.
          if (dest->copy_owed_by != nullptr) std::erase(dest->copy_owed_by->copies_owed, dest);
          dest->copy_owed_by = nullptr;
          if (dest->fill_owed) dest->layer_fills.clear();
          dest->fill_owed = false;
        } else {
          PayCopy(*dest);
        }
      }
      if (w <= 0 || h <= 0 || dx < 0 || dy < 0) {
        Skip("a resolve outside its destination");
      } else if (whole) {
        dest->copy_owed_by = source;
        source->copies_owed.push_back(dest);
      } else if (dest->format.internal == source->internal) {
        // Into a slice or a face too (the shadow map's slices). A copy that
        // leaves what the texture held is no resolve that changed it: what
        // was made from its image (a depth image's colour words) stands.
        if (!CopySurface(
                *source,
                {source->texture, x, y, dest->texture, dest->target, static_cast<GLint>(r.level), layer, dx, dy, w, h},
                dest)) {
          --dest->resolves;
        }
      } else if (!depth && dest->format.kind == TexelKind::kColor) {
        WritePending(*source);
        dest->layer_fills.clear();
        glNamedFramebufferTexture(read_framebuffer_, GL_COLOR_ATTACHMENT0, source->texture, 0);
        if (dest->target == GL_TEXTURE_2D) {
          glNamedFramebufferTexture(write_framebuffer_, GL_COLOR_ATTACHMENT0, dest->texture,
                                    static_cast<GLint>(r.level));
        } else {
          glNamedFramebufferTextureLayer(write_framebuffer_, GL_COLOR_ATTACHMENT0, dest->texture,
                                         static_cast<GLint>(r.level), layer);
        }
        gl_.Scissor(false, {});
        GpuWorkTimed work(*this, GpuWork::kCopy);
        glBlitNamedFramebuffer(read_framebuffer_, write_framebuffer_, x, y, x + w, y + h, dx, dy, dx + w, dy + h,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
      } else {
        Skip("a resolve into a texture of another kind of format");
      }
    }
  }
  // The clears the resolve asks for, over what it copied.
  const bool clear_color = (r.flags & gpu_resolve::kClearColor) != 0 && !depth;
  const bool clear_depth = (r.flags & gpu_resolve::kClearDepthStencil) != 0 && s.depth_stencil != 0;
  if (clear_color || clear_depth) {
    HostTarget* color_target = clear_color ? TargetFor(s, s.render_targets[0], false) : nullptr;
    HostTarget* depth_target = clear_depth ? TargetFor(s, s.depth_stencil, true) : nullptr;
    const float rgba[4] = {op.clear_color[0], op.clear_color[1], op.clear_color[2], op.clear_color[3]};
    const auto covers = [&](const HostTarget& t) {
      return x <= 0 && y <= 0 && right >= static_cast<GLint>(t.width) && bottom >= static_cast<GLint>(t.height);
    };
    if (color_target != nullptr) BeforeSurfaceChanges(*color_target, covers(*color_target));
    if (depth_target != nullptr) BeforeSurfaceChanges(*depth_target, covers(*depth_target));
    const bool colour_whole = color_target != nullptr && covers(*color_target);
    const bool depth_whole = depth_target != nullptr && covers(*depth_target);
    const Rect region{x, y, right - x, bottom - y};
    const ClearedParts parts{
        .colour = true, .depth = true, .stencil = true, .colour_whole = colour_whole, .depth_whole = depth_whole};
    ClearInPart(color_target, depth_target, parts, {&region, 1}, rgba, r.clear_depth,
                static_cast<GLint>(r.clear_stencil & 0xFF));
    RememberClear(color_target, depth_target, parts, rgba, r.clear_depth, static_cast<GLint>(r.clear_stencil & 0xFF));
  }
  CheckCallErrors("a resolve");
}

void Backend::Present(const CallState& s, u32 texture, const GpuFetchConstant& fetch, const GpuPresentRect* rect,
                      const GpuGammaRamp* ramp) {
  if (!OnThisThread()) {
    Skip("a present from a thread without the back end's context");
    return;
  }
  GLuint image = 0;
  const TextureFormat* format = nullptr;
  GLenum internal = GL_RGBA8;
  GLenum target = GL_TEXTURE_2D;
  u32 width = 0;
  u32 height = 0;
  HostTarget* surface = nullptr;
  if (texture == 0) {
    if (HostTarget* back = TargetFor(s, 0, false)) {
      surface = back;
      image = back->texture;
      internal = back->internal;
      width = back->width;
      height = back->height;
    }
  } else if (HostTexture* t = TextureFor(fetch, false)) {
    PayCopy(*t);
    image = t->texture;
    format = &t->format;
    internal = t->format.internal;
    target = t->target;
    width = t->width;
    height = t->height;
  }
  u32 x = 0;
  u32 y = 0;
  u32 shown_width = width;
  u32 shown_height = height;
  if (rect != nullptr && rect->sourceWidth != 0u && rect->sourceHeight != 0u) {
    x = std::min<u32>(rect->left, width);
    y = std::min<u32>(rect->top, height);
    shown_width = std::min<u32>(rect->sourceWidth, width - x);
    shown_height = std::min<u32>(rect->sourceHeight, height - y);
  }
  // The display's size: the rectangle's output size, the shown part's
  // where it gives none.
  u32 output_width = shown_width;
  u32 output_height = shown_height;
  if (rect != nullptr && rect->outputWidth != 0u && rect->outputHeight != 0u) {
    output_width = rect->outputWidth;
    output_height = rect->outputHeight;
  }
  ++presents_;
  ++frame_;
  // The pages written in the frame, for the next one's compares.
  tol::memory::GuestWriteWatch::Get().Look();
  draws_in_last_frame_ = draws_ - draws_at_present_;
  draws_at_present_ = draws_;
  if (timing_) {
    thread_at_present_ = ReadClock(thread_clock_);
    submission_at_present_ = ReadClock(submission_clock_);
    process_at_present_ = ReadClock(CLOCK_PROCESS_CPUTIME_ID);
  }
  const bool colour = format == nullptr || format->kind == TexelKind::kColor;
  if (image == 0 || shown_width == 0 || shown_height == 0 || target != GL_TEXTURE_2D || !colour) {
    Skip("a present of a texture nothing here shows");
  } else if (output_width > kMostOutputSize || output_height > kMostOutputSize) {
    Skip(fmt::format("a present to a display larger than {} x {}", kMostOutputSize, kMostOutputSize));
  } else {
    const u32 slot = static_cast<u32>(presents_ % frames_.size());
    FrameTexture& frame = frames_[slot];
    if (frame.width != output_width || frame.height != output_height) {
      if (frame.texture != 0) retired_frames_.emplace_back(presents_, frame.texture);
      frame = {};
      frame.texture = MakeTexture(GL_TEXTURE_2D);
      glTextureStorage2D(frame.texture, 1, GL_RGBA8, static_cast<GLsizei>(output_width),
                         static_cast<GLsizei>(output_height));
      frame.width = output_width;
      frame.height = output_height;
    }
    const bool identity = ramp == nullptr || IsIdentityRamp(*ramp);
    frame.ramp.reset();
    if (internal == GL_RGBA8 && output_width == shown_width && output_height == shown_height) {
      // Shown at its own size: a copy, its ramp left to the window's copy of
      // the frame and to its read-back, which apply it for about nothing
      // where a draw here would shade every pixel once more.
      if (!identity) frame.ramp = *ramp;
      ImageCopy copy;
      copy.source = image;
      copy.x = static_cast<GLint>(x);
      copy.y = static_cast<GLint>(y);
      copy.dest = frame.texture;
      copy.width = static_cast<GLsizei>(shown_width);
      copy.height = static_cast<GLsizei>(shown_height);
      if (surface != nullptr) {
        CopySurface(*surface, copy);
      } else {
        CopyImage(copy);
      }
    } else {
      if (surface != nullptr) WritePending(*surface);
      PresentDraw draw;
      draw.source = image;
      draw.from = {static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(shown_width),
                   static_cast<GLsizei>(shown_height)};
      draw.dest = frame.texture;
      draw.width = output_width;
      draw.height = output_height;
      // The filter code as the samplers take it: 0 point, else linear.
      draw.linear = rect != nullptr && MagFilter(rect->filter) == GL_LINEAR;
      draw.ramp = identity ? nullptr : ramp;
      if (!DrawPresented(draw)) Skip("a present through the gamma ramp or to another size, which cannot be drawn here");
    }
    last_frame_ = slot;
    // The window waits on the frame's fence in its own context (the link
    // flushes it); with no window (an own context) nothing waits.
    if (tol::ui::HostGpuLink* link = context_.link()) {
      if (frame_fences_[slot] != nullptr) {
        glDeleteSync(static_cast<GLsync>(frame_fences_[slot]));
      }
      GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
      frame_fences_[slot] = fence;
      tol::ui::HostFrame handed;
      handed.texture = frame.texture;
      handed.width = frame.width;
      handed.height = frame.height;
      handed.shown_width = frame.width;
      handed.shown_height = frame.height;
      handed.fence = fence;
      handed.serial = presents_;
      if (frame.ramp) {
        tol::ui::HostGammaRamp& to = handed.ramp.emplace();
        for (u32 i = 0; i < 256; ++i) {
          to.red[i] = frame.ramp->red[i].value();
          to.green[i] = frame.ramp->green[i].value();
          to.blue[i] = frame.ramp->blue[i].value();
        }
      }
      link->SubmitFrame(handed);
    }
  }
  // Frame textures retired by a change of size are shown no more once the
  // ring has turned.
  std::erase_if(retired_frames_, [&](const auto& retired) {
    if (retired.first + frames_.size() > presents_) return false;
    FreeTexture(retired.second);
    return true;
  });
  if (time_passes_) EndTimedFrame();
  if (presents_ % kIdleFrames == 0) LetGoOfIdleObjects();
  if (ReportAt(presents_)) ReportCounts();
  CheckErrors("a present");
}

namespace {

std::optional<GpuHostPresentedFrame> ReadImage(GLuint texture, u32 width, u32 height, u64 serial) {
  GpuHostPresentedFrame frame;
  frame.width = width;
  frame.height = height;
  frame.serial = serial;
  frame.rgba.resize(size_t{width} * height * 4);
  glGetTextureImage(texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(frame.rgba.size()), frame.rgba.data());
  return frame;
}

}  // namespace

std::optional<GpuHostPresentedFrame> Backend::ReadPresented() {
  if (!OnThisThread() || !last_frame_) return std::nullopt;
  const FrameTexture& frame = frames_[*last_frame_];
  std::optional<GpuHostPresentedFrame> read = ReadImage(frame.texture, frame.width, frame.height, presents_);
  if (read && frame.ramp) {
    // As the present's draw through the ramp rounds: each entry taken to
    // the nearest 8-bit value.
    std::array<std::array<u8, 256>, 3> to{};
    for (u32 i = 0; i < 256; ++i) {
      const auto eight = [](tol::u16 v) { return static_cast<u8>((u32{v} * 255 + 32767) / 65535); };
      to[0][i] = eight(frame.ramp->red[i].value());
      to[1][i] = eight(frame.ramp->green[i].value());
      to[2][i] = eight(frame.ramp->blue[i].value());
    }
    for (size_t at = 0; at + 4 <= read->rgba.size(); at += 4) {
      for (size_t c = 0; c < 3; ++c) read->rgba[at + c] = to[c][read->rgba[at + c]];
    }
  }
  return read;
}

std::optional<GpuHostPresentedFrame> Backend::ReadSurface(const CallState& s, u32 surface) {
  if (!OnThisThread()) return std::nullopt;
  HostTarget* target = TargetFor(s, surface != 0 ? surface : s.render_targets[0], false);
  if (target == nullptr) return std::nullopt;
  WritePending(*target);
  return ReadImage(target->texture, target->width, target->height, presents_);
}

}  // namespace gpu_gl
