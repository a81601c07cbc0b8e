// Pass timing for the benchmarks: each piece of the GPU's work (a draw, a
// clear, a copy) timed alone, and at each present the same pixels timed as
// a plain textured copy (a texel fetch a pixel, the copy draws' own), so
// that what a pass costs can be set against what its pixels alone cost.
#include <fmt/format.h>

#include <algorithm>
#include <ctime>
#include <tuple>

#include "platform/gpu/gl/gl_backend.h"

namespace gpu_gl {

namespace {

// CPU time of the calling thread alone: time spent blocked, or work done on other threads, is not
// in it. Two readings can be subtracted only if both come from one thread.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

const char* KindName(Backend::GpuWork kind) {
  switch (kind) {
    case Backend::GpuWork::kClear:
      return "clear";
    case Backend::GpuWork::kCopy:
      return "copy";
    case Backend::GpuWork::kDraw:
      return "draw";
  }
  return "?";
}

const char* FormatName(GLint internal) {
  switch (internal) {
    case GL_RGBA8:
      return "RGBA8";
    case GL_RGBA16F:
      return "RGBA16F";
    case GL_RGBA32F:
      return "RGBA32F";
    case GL_RGB10_A2:
      return "RGB10A2";
    case GL_R32F:
      return "R32F";
    case GL_RG16F:
      return "RG16F";
    case GL_DEPTH24_STENCIL8:
      return "D24S8";
    case GL_DEPTH32F_STENCIL8:
      return "D32FS8";
    // Also what 0 gives, the format EndPiece passes when it found no image.
    default:
      return "other";
  }
}

}  // namespace

// Pieces may nest, and only the outermost is timed, since GL allows one active query per target.
// Each BeginPiece needs its EndPiece, or the depth never returns to 0 and no later piece is
// recorded.
void Backend::BeginPiece() {
  if (piece_depth_++ != 0) return;
  // Both queries are made and freed together, so the first one's name answers for the pair.
  if (piece_queries_[0] == 0) {
    glCreateQueries(GL_TIME_ELAPSED, 1, &piece_queries_[0]);
    glCreateQueries(GL_SAMPLES_PASSED, 1, &piece_queries_[1]);
  }
  // Waits out earlier work before the clock is read, so that finishing it is not charged to this
  // piece.
  glFinish();
  piece_cpu_start_ = ThreadSeconds();
  glBeginQuery(GL_TIME_ELAPSED, piece_queries_[0]);
  glBeginQuery(GL_SAMPLES_PASSED, piece_queries_[1]);
}

void Backend::EndPiece(GpuWork kind) {
  // An unmatched end is ignored, and an inner end only lowers the depth. The kind recorded is
  // therefore the one given to the outermost end.
  if (piece_depth_ == 0 || --piece_depth_ != 0) return;
  glEndQuery(GL_SAMPLES_PASSED);
  glEndQuery(GL_TIME_ELAPSED);
  glFinish();
  TimedPiece piece;
  piece.kind = kind;
  piece.cpu_seconds = ThreadSeconds() - piece_cpu_start_;
  GLuint64 nanoseconds = 0;
  GLuint64 samples = 0;
  glGetQueryObjectui64v(piece_queries_[0], GL_QUERY_RESULT, &nanoseconds);
  glGetQueryObjectui64v(piece_queries_[1], GL_QUERY_RESULT, &samples);
  piece.seconds = static_cast<double>(nanoseconds) * 1e-9;
  // What it drew into: the image it noted, else the bound framebuffer's
  // colour image, else its depth image.
  const std::optional<std::pair<GLuint, Rect>> noted = piece_written_;
  // Taken and cleared at once, so that the note cannot pass to the next piece.
  piece_written_.reset();
  // With a noted image the framebuffer is left at 0, which ends the attachment search below before
  // it asks anything.
  const GLuint framebuffer = noted ? 0 : gl_.draw_framebuffer();
  if (noted) piece.image = static_cast<GLint>(noted->first);
  for (GLenum attachment : {GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT}) {
    if (framebuffer == 0) break;
    glGetNamedFramebufferAttachmentParameteriv(framebuffer, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                               &piece.image);
    if (piece.image != 0) break;
  }
  GLint width = 0;
  GLint height = 0;
  GLint internal = 0;
  if (piece.image != 0) {
    const auto image = static_cast<GLuint>(piece.image);
    glGetTextureLevelParameteriv(image, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(image, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTextureLevelParameteriv(image, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
  }
  piece.width = static_cast<u32>(std::max(width, 1));
  // The part of the image a draw or clear can reach.
  const auto within = [&](const Rect& r, Rect& area) {
    // Intersects two rectangles and the image. In a 1280x720 image, a viewport at x -10, y 0 of
    // 100x50 leaves x 0 to 90, an area of 90x50. Rectangles that do not meet give 0, not a
    // negative size that would wrap when cast to u64.
    const GLint left = std::max({area.x, r.x, 0});
    const GLint top = std::max({area.y, r.y, 0});
    const GLint right = std::min({area.x + area.width, r.x + r.width, width});
    const GLint bottom = std::min({area.y + area.height, r.y + r.height, height});
    area = {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
  };
  Rect area{0, 0, width, height};
  if (noted) {
    within(noted->second, area);
  } else {
    // GL clears ignore the viewport but obey the scissor, so only draws are cut to the viewport.
    if (kind == GpuWork::kDraw) within(gl_.viewport(), area);
    if (gl_.scissor()) within(gl_.scissor_rect(), area);
  }
  piece.area = static_cast<u64>(area.width) * static_cast<u64>(area.height);
  // A clear or a copy call shades nothing: its pixels are those of its
  // rectangle.
  piece.pixels = kind == GpuWork::kClear || noted ? piece.area : samples;
  std::string shader;
  if (kind == GpuWork::kDraw) {
    const GLuint program = gl_.program();
    for (const auto& [hashes, entry] : programs_) {
      // Entries whose link failed hold program 0, so 0 must not count as a match.
      if (entry.program == program && program != 0) shader = fmt::format(" ps {:016X}", entry.pixel_hash);
    }
  }
  piece.what = fmt::format("{} {}x{} {}{}", KindName(kind), width, height, FormatName(internal), shader);
  frame_pieces_.push_back(std::move(piece));
}

// Draws a plain copy of about the given number of pixels and returns its GPU and CPU seconds, or
// zeros if there is nothing to copy or no copy program yet. It borrows the pieces' queries, so
// BeginPiece must have made them and no piece may be open.
std::pair<double, double> Backend::TimeReferenceCopy(u32 width, u64 pixels) {
  const GLuint copy = copy_programs_[static_cast<size_t>(CopyProgram::kColour)];
  if (pixels == 0 || copy == 0) return {0, 0};
  // Rows are rounded up: 3000 pixels at width 1280 make 1280x3, while 500 pixels make 500x1. The
  // clamp needs pixels to be at least 1, which the return above ensures.
  const u64 w = std::clamp<u64>(width, 1, pixels);
  const u64 h = (pixels + w - 1) / w;
  // The textures only grow, each side by itself: with 1280x720 held, a need of 640x1024 makes
  // 1280x1024. Their storage is immutable, so growing means making both anew.
  if (w > reference_width_ || h > reference_height_) {
    FreeTexture(reference_source_);
    FreeTexture(reference_dest_);
    reference_width_ = std::max(static_cast<u32>(w), reference_width_);
    reference_height_ = std::max(static_cast<u32>(h), reference_height_);
    for (GLuint* texture : {&reference_source_, &reference_dest_}) {
      *texture = MakeTexture(GL_TEXTURE_2D);
      glTextureStorage2D(*texture, 1, GL_RGBA8, static_cast<GLsizei>(reference_width_),
                         static_cast<GLsizei>(reference_height_));
      glClearTexImage(*texture, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
  }
  const GLuint framebuffer = copy_framebuffer_;
  glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, reference_dest_, 0);
  gl_.DrawFramebuffer(framebuffer);
  // Replaces what the last draw left set, which would otherwise carry over into the timed copy.
  gl_.ColorMask(0xF);
  gl_.Depth(false, false, GL_ALWAYS);
  gl_.Stencil(StencilState{});
  glFinish();
  const double start = ThreadSeconds();
  // As a piece is timed, samples counted too.
  glBeginQuery(GL_TIME_ELAPSED, piece_queries_[0]);
  glBeginQuery(GL_SAMPLES_PASSED, piece_queries_[1]);
  CopyDraw(CopyProgram::kColour, reference_source_, 0, 0, {0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h)});
  glEndQuery(GL_SAMPLES_PASSED);
  glEndQuery(GL_TIME_ELAPSED);
  glFinish();
  const double cpu = ThreadSeconds() - start;
  GLuint64 nanoseconds = 0;
  glGetQueryObjectui64v(piece_queries_[0], GL_QUERY_RESULT, &nanoseconds);
  return {static_cast<double>(nanoseconds) * 1e-9, cpu};
}

// Turns the frame's pieces into rows, times a reference copy for each and adds them to the totals.
void Backend::EndTimedFrame() {
  // The frame's rows: each run of draws into one image a pass, each clear
  // and copy a row of its own.
  std::vector<GpuHostPassTiming> rows;
  std::vector<u32> row_widths;
  GLint pass_image = -1;
  for (const TimedPiece& p : frame_pieces_) {
    const bool draw = p.kind == GpuWork::kDraw;
    // A clear or copy resets pass_image to -1, so draws into the same image after it begin a new
    // pass.
    if (!draw || p.image != pass_image || rows.empty() || !rows.back().pass) {
      GpuHostPassTiming row;
      // Swaps the four letters of "draw" for "pass"; the rest, shader included, is that of the
      // run's first draw.
      row.what = draw ? "pass" + p.what.substr(4) : p.what;
      row.pass = draw;
      rows.push_back(std::move(row));
      row_widths.push_back(p.width);
    }
    pass_image = draw ? p.image : -1;
    GpuHostPassTiming& row = rows.back();
    row.draws += draw ? 1 : 0;
    // Two draws that each reach 4500 pixels and pass 4500 and 2000 samples give pixels 4500 and
    // written 6500. The reference copy is sized by pixels, so overdraw does not enlarge it.
    row.pixels = draw ? std::max(row.pixels, static_cast<double>(p.area)) : static_cast<double>(p.pixels);
    row.written += static_cast<double>(p.pixels);
    row.seconds += p.seconds;
    row.cpu_seconds += p.cpu_seconds;
  }
  frame_pieces_.clear();
  for (size_t i = 0; i < rows.size(); ++i) {
    std::tie(rows[i].copy_seconds, rows[i].copy_cpu_seconds) =
        TimeReferenceCopy(row_widths[i], static_cast<u64>(rows[i].pixels));
  }
  // Totals add up only over frames with the same rows in the same order. The sizes are compared
  // first because std::equal reads as many totals as there are rows.
  const bool same =
      pass_totals_.size() == rows.size() && std::equal(rows.begin(), rows.end(), pass_totals_.begin(),
                                                       [](const GpuHostPassTiming& a, const GpuHostPassTiming& b) {
                                                         return a.what == b.what && a.draws == b.draws;
                                                       });
  // A frame of another shape drops the old totals and becomes the first of a new run.
  if (!same) {
    pass_totals_ = std::move(rows);
    timed_pass_frames_ = 1;
    return;
  }
  // The totals are sums, pixels included; dividing by this count gives the mean of a frame.
  ++timed_pass_frames_;
  for (size_t i = 0; i < rows.size(); ++i) {
    GpuHostPassTiming& t = pass_totals_[i];
    t.pixels += rows[i].pixels;
    t.written += rows[i].written;
    t.seconds += rows[i].seconds;
    t.cpu_seconds += rows[i].cpu_seconds;
    t.copy_seconds += rows[i].copy_seconds;
    t.copy_cpu_seconds += rows[i].copy_cpu_seconds;
  }
}

// Leaves names and sizes at 0, so that timing can start again: BeginPiece then makes new queries
// and TimeReferenceCopy new textures.
void Backend::FreePassTiming() {
  for (GLuint& query : piece_queries_) {
    if (query != 0) glDeleteQueries(1, &query);
    query = 0;
  }
  FreeTexture(reference_source_);
  FreeTexture(reference_dest_);
  reference_source_ = 0;
  reference_dest_ = 0;
  reference_width_ = 0;
  reference_height_ = 0;
}

}  // namespace gpu_gl
