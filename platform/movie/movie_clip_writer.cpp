/*
 * Encodes a generated test pattern with FFmpeg and muxes it into an AVI file. WriteMovieClip sets
 * up the encoder, opens the output, then fills one reused frame again and again, sending it to the
 * encoder and draining the resulting packets into the muxer. A Writer holds the FFmpeg objects, so
 * an early return releases whatever exists by then.
 */
#include "platform/movie/movie_clip_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <fmt/format.h>

namespace platform_movie {

// The cast keeps the low 8 bits, so the pattern wraps: frame 3 at (40, 10) gives 200 + 30 + 51 =
// 281, stored as 25.
tol::u8 ClipLuma(tol::u32 frame, tol::u32 x, tol::u32 y) { return static_cast<tol::u8>(x * 5 + y * 3 + frame * 17); }
tol::u8 ClipChromaRed(tol::u32 frame, tol::u32 x, tol::u32 y) {
  return static_cast<tol::u8>(64 + x * 2 + y + frame * 9);
}
tol::u8 ClipChromaBlue(tol::u32 frame, tol::u32 x, tol::u32 y) {
  // The unsigned subtraction may pass below zero, which is harmless after the cast: frame 0 at
  // (200, 0) gives 192 - 200, stored as 248.
  return static_cast<tol::u8>(192 - x - y * 2 + frame * 5);
}
tol::u8 ClipAlpha(tol::u32 frame, tol::u32 x, tol::u32 y) { return static_cast<tol::u8>(x * 11 + y * 7 + frame); }

namespace {

struct Writer {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  bool opened = false;

  ~Writer() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&codec);
    if (format != nullptr) {
      // Only a file that avio_open opened is closed here, and this must precede freeing the
      // context that holds pb.
      if (opened) {
        avio_closep(&format->pb);
      }
      avformat_free_context(format);
    }
  }

  // Moves finished packets from the encoder to the muxer until the encoder wants another frame
  // (EAGAIN) or, after the flush, has none left (EOF). Both count as success.
  bool Drain(AVStream* stream, std::string& error) {
    for (;;) {
      int rc = avcodec_receive_packet(codec, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
        return true;
      }
      if (rc < 0) {
        error = "the encoder failed";
        return false;
      }
      // The encoder stamps packets in units of one frame, while the muxer may have picked another
      // time base when the header was written.
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      if (av_interleaved_write_frame(format, packet) < 0) {
        error = "the muxer failed";
        return false;
      }
    }
  }
};

}  // namespace

bool WriteMovieClip(const std::filesystem::path& path, const ClipSpec& spec, std::string& error) {
  // Tested before the output is opened, so a refused spec leaves an existing file untouched.
  if (spec.alpha && spec.codec != ClipCodec::kLossless) {
    error = "only the lossless codec keeps alpha";
    return false;
  }
  Writer w;
  const std::string name = path.string();
  if (avformat_alloc_output_context2(&w.format, nullptr, "avi", name.c_str()) < 0) {
    error = "no AVI muxer";
    return false;
  }
  const AVCodec* encoder = avcodec_find_encoder(spec.codec == ClipCodec::kLossless ? AV_CODEC_ID_FFV1 : AV_CODEC_ID_MJPEG);
  if (encoder == nullptr) {
    error = "no encoder";
    return false;
  }
  AVStream* stream = avformat_new_stream(w.format, nullptr);
  w.codec = avcodec_alloc_context3(encoder);
  w.frame = av_frame_alloc();
  w.packet = av_packet_alloc();
  if (stream == nullptr || w.codec == nullptr || w.frame == nullptr || w.packet == nullptr) {
    error = "no memory";
    return false;
  }
  w.codec->width = static_cast<int>(spec.width);
  w.codec->height = static_cast<int>(spec.height);
  w.codec->time_base = AVRational{1, static_cast<int>(spec.framesPerSecond)};
  w.codec->framerate = AVRational{static_cast<int>(spec.framesPerSecond), 1};
  // Each frame is coded on its own, without reference to earlier ones.
  w.codec->gop_size = 1;
  if (spec.codec == ClipCodec::kLossless) {
    w.codec->pix_fmt = spec.alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
  } else {
    w.codec->pix_fmt = AV_PIX_FMT_YUVJ420P;
    w.codec->color_range = AVCOL_RANGE_JPEG;
  }
  // Containers that keep codec headers in their own header need this flag set before the encoder
  // is opened.
  if (w.format->oformat->flags & AVFMT_GLOBALHEADER) {
    w.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  }
  if (avcodec_open2(w.codec, encoder, nullptr) < 0 || avcodec_parameters_from_context(stream->codecpar, w.codec) < 0) {
    error = "the encoder refuses the clip";
    return false;
  }
  stream->time_base = w.codec->time_base;
  stream->avg_frame_rate = w.codec->framerate;
  if (avio_open(&w.format->pb, name.c_str(), AVIO_FLAG_WRITE) < 0) {
    error = fmt::format("{} cannot be written", name);
    return false;
  }
  w.opened = true;
  if (avformat_write_header(w.format, nullptr) < 0) {
    error = "the muxer refuses the header";
    return false;
  }

  w.frame->format = w.codec->pix_fmt;
  w.frame->width = w.codec->width;
  w.frame->height = w.codec->height;
  if (av_frame_get_buffer(w.frame, 0) < 0) {
    error = "no memory for a frame";
    return false;
  }
  // Chroma sizes round up, so a width of 33 has 17 chroma columns and the last luma column is
  // still covered.
  const tol::u32 cw = (spec.width + 1) / 2;
  const tol::u32 ch = (spec.height + 1) / 2;
  for (tol::u32 n = 0; n < spec.frames; ++n) {
    // The encoder may still hold a reference to the last frame's buffer; this gives the frame a
    // buffer of its own before it is overwritten.
    if (av_frame_make_writable(w.frame) < 0) {
      error = "no memory for a frame";
      return false;
    }
    for (tol::u32 y = 0; y < spec.height; ++y) {
      for (tol::u32 x = 0; x < spec.width; ++x) {
        w.frame->data[0][y * w.frame->linesize[0] + x] = ClipLuma(n, x, y);
        if (spec.alpha) {
          w.frame->data[3][y * w.frame->linesize[3] + x] = ClipAlpha(n, x, y);
        }
      }
    }
    for (tol::u32 y = 0; y < ch; ++y) {
      for (tol::u32 x = 0; x < cw; ++x) {
        w.frame->data[1][y * w.frame->linesize[1] + x] = ClipChromaBlue(n, x, y);
        w.frame->data[2][y * w.frame->linesize[2] + x] = ClipChromaRed(n, x, y);
      }
    }
    // Timestamps count frames in the encoder's time base: at 30 frames per second, 15 means half a
    // second.
    w.frame->pts = n;
    if (avcodec_send_frame(w.codec, w.frame) < 0 || !w.Drain(stream, error)) {
      if (error.empty()) {
        error = "the encoder refuses a frame";
      }
      return false;
    }
  }
  // A null frame flushes the encoder, and the packets it held back must be written before the
  // trailer.
  if (avcodec_send_frame(w.codec, nullptr) < 0 || !w.Drain(stream, error)) {
    return false;
  }
  if (av_write_trailer(w.format) < 0) {
    error = "the muxer refuses the trailer";
    return false;
  }
  return true;
}

}  // namespace platform_movie
