/*
 * Opens a movie file, picks its video stream and hands out decoded 4:2:0 pictures one at a time.
 * Open validates the file and decodes the first frame ahead; DecodeNext hands that one out first
 * and then pulls further frames through ReceiveFrame and CheckFrame. All of them share the single
 * AVFrame in Impl, which is why a picture from Picture lasts only until the next decode.
 */
#include "platform/movie/movie_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <cstdarg>
#include <string_view>

#include <fmt/format.h>

#include "kit/host/logging.h"

namespace platform_movie {

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// FFmpeg's own messages go to the kit's log: errors as warnings (the
// caller reports what failed), the rest only when tracing.
void LogFromAv(void*, int level, const char* format, va_list arguments) {
  // FFmpeg's levels grow as messages get less severe, and a custom callback receives them all, so
  // the filtering has to happen here.
  if (level > AV_LOG_WARNING) {
    return;
  }
  char line[512];
  int prefix = 1;
  av_log_format_line2(nullptr, level, format, arguments, line, sizeof(line), &prefix);
  std::string_view text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  if (level <= AV_LOG_ERROR) {
    TOL_LOG_WARN(tol::GetKitLogCategory(), "Movie decoder: {}", text);
  } else {
    TOL_LOG_DEBUG(tol::GetKitLogCategory(), "Movie decoder: {}", text);
  }
}

// The callback is process-wide; the static initializer installs it once, even when several threads
// open movies together.
void RouteAvLog() {
  static const bool routed = [] {
    av_log_set_callback(LogFromAv);
    return true;
  }();
  (void)routed;
}

// Accepts the 8-bit planar 4:2:0 layouts; the J variant differs in value range, not in plane
// layout. `alpha` is written only when the answer is true.
bool IsPlanar420(int format, bool& alpha) {
  switch (format) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      alpha = false;
      return true;
    case AV_PIX_FMT_YUVA420P:
      alpha = true;
      return true;
    default:
      return false;
  }
}

}  // namespace

struct MovieDecoder::Impl {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  int stream = -1;
  bool input_done = false;  // the demuxer has nothing more; the decoder was flushed

  // The FFmpeg free functions accept null objects, so this also cleans up after an Open that
  // stopped halfway.
  ~Impl() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
  }
};

MovieDecoder::MovieDecoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the unique_ptr needs the complete Impl to destroy it.
MovieDecoder::~MovieDecoder() = default;

std::unique_ptr<MovieDecoder> MovieDecoder::Open(const std::filesystem::path& path, std::string& error) {
  RouteAvLog();
  auto impl = std::make_unique<Impl>();
  int rc = avformat_open_input(&impl->format, path.string().c_str(), nullptr, nullptr);
  if (rc < 0) {
    error = fmt::format("the demuxer refuses it ({})", AvError(rc));
    return nullptr;
  }
  rc = avformat_find_stream_info(impl->format, nullptr);
  if (rc < 0) {
    error = fmt::format("its streams cannot be read ({})", AvError(rc));
    return nullptr;
  }
  const AVCodec* codec = nullptr;
  impl->stream = av_find_best_stream(impl->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (impl->stream < 0 || codec == nullptr) {
    error = "it has no video stream the decoder knows";
    return nullptr;
  }
  AVStream* stream = impl->format->streams[impl->stream];
  const AVCodecParameters* parameters = stream->codecpar;
  // The size is checked before the decoder is opened; the upper limit itself, 4096, is still
  // accepted.
  if (parameters->width <= 0 || parameters->height <= 0 || parameters->width > int{kMaxMovieDimension} ||
      parameters->height > int{kMaxMovieDimension}) {
    error = fmt::format("its picture of {}x{} is out of range", parameters->width, parameters->height);
    return nullptr;
  }
  impl->codec = avcodec_alloc_context3(codec);
  impl->packet = av_packet_alloc();
  impl->frame = av_frame_alloc();
  if (impl->codec == nullptr || impl->packet == nullptr || impl->frame == nullptr) {
    error = "no memory for the decoder";
    return nullptr;
  }
  rc = avcodec_parameters_to_context(impl->codec, parameters);
  if (rc >= 0) {
    // One thread: frames come out in step with the calls, as the player
    // expects of its decode call.
    impl->codec->thread_count = 1;
    rc = avcodec_open2(impl->codec, codec, nullptr);
  }
  if (rc < 0) {
    error = fmt::format("the decoder refuses it ({})", AvError(rc));
    return nullptr;
  }
  // Only the video stream is read.
  for (unsigned i = 0; i < impl->format->nb_streams; ++i) {
    if (static_cast<int>(i) != impl->stream) {
      impl->format->streams[i]->discard = AVDISCARD_ALL;
    }
  }

  // The average rate is preferred; the stream's base rate stands in when no average is known.
  AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) {
    error = "its frame rate is not known";
    return nullptr;
  }
  int64_t count = stream->nb_frames;
  // Without a declared count it is derived from the duration: 2000 ticks of 1/1000 second at 30
  // frames per second give 60 frames.
  if (count <= 0 && stream->duration > 0 && stream->time_base.den > 0) {
    count = av_rescale_q(stream->duration, stream->time_base, av_inv_q(rate));
  }
  if (count <= 0 || count > 0x7FFFFFFF) {
    error = "its frame count is not known";
    return nullptr;
  }

  // The constructor is private, so make_unique cannot be used. `parameters` stays valid after the
  // move because it belongs to the format context, which keeps its address.
  std::unique_ptr<MovieDecoder> decoder(new MovieDecoder(std::move(impl)));
  decoder->width_ = static_cast<tol::u32>(parameters->width);
  decoder->height_ = static_cast<tol::u32>(parameters->height);
  decoder->frame_count_ = static_cast<tol::u32>(count);
  decoder->rate_num_ = static_cast<tol::u32>(rate.num);
  decoder->rate_den_ = static_cast<tol::u32>(rate.den);
  // The first frame is decoded now, so a file whose pictures are damaged or
  // missing is refused here rather than never finishing.
  if (!decoder->ReceiveFrame(error)) {
    // ReceiveFrame leaves the error empty when the stream simply ends, so that case gets its own
    // message.
    if (error.empty()) {
      error = "it holds no frame";
    }
    return nullptr;
  }
  // This sets has_alpha_, which CheckFrame compares against, so it must run first.
  if (!IsPlanar420(decoder->impl_->frame->format, decoder->has_alpha_)) {
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(decoder->impl_->frame->format));
    error = fmt::format("its pictures are {}, not 4:2:0", name != nullptr ? name : "unknown");
    return nullptr;
  }
  if (!decoder->CheckFrame(error)) {
    return nullptr;
  }
  decoder->primed_ = true;
  return decoder;
}

// Asks the decoder for a frame and feeds it packets until one comes out. Receiving comes first
// because a packet may yield no frame yet, or more than one. False with an empty error means the
// end of the stream.
bool MovieDecoder::ReceiveFrame(std::string& error) {
  Impl& m = *impl_;
  for (;;) {
    int rc = avcodec_receive_frame(m.codec, m.frame);
    if (rc == 0) {
      return true;
    }
    if (rc == AVERROR_EOF) {
      return false;
    }
    if (rc != AVERROR(EAGAIN)) {
      error = fmt::format("a frame cannot be decoded ({})", AvError(rc));
      return false;
    }
    // After the flush there is no more input to give, so looping again would never end.
    if (m.input_done) {
      return false;
    }
    // The decoder wants input: the next packet of the video stream, or the
    // flush at the end of the file.
    rc = av_read_frame(m.format, m.packet);
    // Any read failure counts as the end of input. The null packet makes the decoder release the
    // frames it still holds, which the following rounds collect.
    if (rc < 0) {
      m.input_done = true;
      avcodec_send_packet(m.codec, nullptr);
      continue;
    }
    if (m.packet->stream_index == m.stream) {
      rc = avcodec_send_packet(m.codec, m.packet);
      if (rc < 0 && rc != AVERROR(EAGAIN)) {
        av_packet_unref(m.packet);
        error = fmt::format("a packet cannot be decoded ({})", AvError(rc));
        return false;
      }
    }
    // Packets of other streams are released here too; the next read reuses the same packet object.
    av_packet_unref(m.packet);
  }
}

// Size and format can change within a stream, while readers rely on the dimensions fixed at open.
// Each row must also hold its full width: a 33-pixel picture needs at least 17 bytes per chroma
// row.
bool MovieDecoder::CheckFrame(std::string& error) const {
  const AVFrame& f = *impl_->frame;
  bool alpha = false;
  if (f.width != static_cast<int>(width_) || f.height != static_cast<int>(height_) ||
      !IsPlanar420(f.format, alpha) || alpha != has_alpha_ || f.linesize[0] < f.width ||
      f.linesize[1] < (f.width + 1) / 2 || f.linesize[2] < (f.width + 1) / 2 || (alpha && f.linesize[3] < f.width)) {
    error = fmt::format("a frame of {}x{} does not match the movie's {}x{}", f.width, f.height, width_, height_);
    return false;
  }
  return true;
}

bool MovieDecoder::DecodeNext() {
  // Frames beyond the declared count are not handed out, even if the stream holds more.
  if (ended_ || decoded_ >= frame_count_) {
    return false;
  }
  std::string error;
  // The frame decoded at open is still in the shared AVFrame, so it is handed out without
  // decoding; receiving here would overwrite it and lose the first picture.
  if (primed_) {
    primed_ = false;
  } else if (!ReceiveFrame(error) || !CheckFrame(error)) {
    // Makes the failure final: later calls return at the top, so the warning is logged once.
    ended_ = true;
    if (!error.empty()) {
      TOL_LOG_WARN(tol::GetKitLogCategory(), "Movie playback ends at frame {} of {}: {}", decoded_, frame_count_, error);
    } else {
      TOL_LOG_WARN(tol::GetKitLogCategory(), "Movie ends at frame {} of the {} it declares", decoded_, frame_count_);
    }
    return false;
  }
  ++decoded_;
  return true;
}

MoviePicture MovieDecoder::Picture() const {
  const AVFrame& f = *impl_->frame;
  MoviePicture p;
  p.luma = f.data[0];
  p.lumaPitch = f.linesize[0];
  // FFmpeg stores blue difference in plane 1 and red in plane 2, so the indexes cross over here.
  p.chromaRed = f.data[2];
  p.chromaRedPitch = f.linesize[2];
  p.chromaBlue = f.data[1];
  p.chromaBluePitch = f.linesize[1];
  if (has_alpha_) {
    p.alpha = f.data[3];
    p.alphaPitch = f.linesize[3];
  }
  return p;
}

}  // namespace platform_movie
