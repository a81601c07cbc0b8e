/*
 * Turns fixed-size WMA packets into interleaved float samples through libavcodec. Open builds one
 * State with a codec context, a packet and a frame; Decode copies the caller's bytes into the
 * packet, sends it, and drains the resulting frames into the output vector. Open must succeed
 * first: without a State, Decode counts the whole batch as refused and Reset does nothing. The
 * context carries codec history from one Decode call to the next until Reset or an end of stream
 * flushes it.
 */
#include "platform/audio/xwma_decoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

namespace tol::audio_engine {

struct XwmaDecoder::State {
  AVCodecContext* context = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  u32 channels = 0;
  u32 blockAlign = 0;

  // These libav calls accept null pointers, so this also cleans up a State that Open gives up
  // half-built.
  ~State() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
  }
};

XwmaDecoder::XwmaDecoder() = default;
XwmaDecoder::~XwmaDecoder() = default;

bool XwmaDecoder::Open(const DecodedFormat& format, u16 flags, std::string* why) {
  auto fail = [&](const char* text) {
    if (why != nullptr) {
      *why = text;
    }
    // Dropping the State frees what was allocated so far and leaves the decoder closed, even if an
    // earlier Open had succeeded.
    state_.reset();
    return false;
  };
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_WMAV2);
  if (codec == nullptr) {
    return fail("no WMA decoder");
  }
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.context = avcodec_alloc_context3(codec);
  s.packet = av_packet_alloc();
  s.frame = av_frame_alloc();
  if (s.context == nullptr || s.packet == nullptr || s.frame == nullptr) {
    return fail("no memory for the WMA decoder");
  }
  s.channels = format.channels;
  s.blockAlign = format.blockAlign;
  s.context->sample_rate = static_cast<int>(format.sampleRate);
  av_channel_layout_default(&s.context->ch_layout, static_cast<int>(format.channels));
  s.context->bit_rate = static_cast<int64_t>(format.bytesPerSecond) * 8;
  s.context->block_align = static_cast<int>(format.blockAlign);
  // The decoder reads its flags from the codec set-up: a 32-bit word it
  // does not use, then the 16-bit flags, little-endian.
  constexpr int kSetupBytes = 6;
  // Taken from av_mallocz because avcodec_free_context releases it with libavutil's own free; the
  // zeroed padding lets bit readers run past the end.
  s.context->extradata = static_cast<u8*>(av_mallocz(kSetupBytes + AV_INPUT_BUFFER_PADDING_SIZE));
  if (s.context->extradata == nullptr) {
    return fail("no memory for the WMA decoder");
  }
  s.context->extradata_size = kSetupBytes;
  // Flags of 0x001F give 0x1F in byte 4 and 0x00 in byte 5.
  s.context->extradata[4] = static_cast<u8>(flags);
  s.context->extradata[5] = static_cast<u8>(flags >> 8);
  if (avcodec_open2(s.context, codec, nullptr) < 0) {
    return fail("the WMA decoder refuses the format");
  }
  if (static_cast<u32>(s.context->ch_layout.nb_channels) != s.channels) {
    return fail("the WMA decoder changed the channel count");
  }
  return true;
}

void XwmaDecoder::Reset() {
  if (state_ != nullptr) {
    avcodec_flush_buffers(state_->context);
  }
}

u32 XwmaDecoder::Decode(const u8* packets, u32 count, bool end_of_stream, std::vector<f32>& out) {
  if (state_ == nullptr) {
    return count;
  }
  State& s = *state_;
  u32 refused = 0;
  // Each packet is copied so the decoder's read-ahead padding is its own.
  if (av_new_packet(s.packet, static_cast<int>(s.blockAlign)) < 0) {
    return count;
  }
  auto take_frames = [&] {
    while (avcodec_receive_frame(s.context, s.frame) == 0) {
      const u32 frames = static_cast<u32>(s.frame->nb_samples);
      const u32 channels = std::min<u32>(s.channels, static_cast<u32>(s.frame->ch_layout.nb_channels));
      const size_t at = out.size();
      // The new room is filled with zeros for s.channels samples per frame, so a channel the frame
      // lacks, or a sample format that is not float, comes out as silence of the right length.
      out.resize(at + static_cast<size_t>(frames) * s.channels, 0.0f);
      const bool planar = s.frame->format == AV_SAMPLE_FMT_FLTP;
      if (planar || s.frame->format == AV_SAMPLE_FMT_FLT) {
        for (u32 c = 0; c < channels; ++c) {
          const f32* from = reinterpret_cast<const f32*>(s.frame->extended_data[planar ? c : 0]);
          for (u32 f = 0; f < frames; ++f) {
            out[at + static_cast<size_t>(f) * s.channels + c] =
                std::clamp(planar ? from[f] : from[static_cast<size_t>(f) * channels + c], -1.0f, 1.0f);
          }
        }
      }
      av_frame_unref(s.frame);
    }
  };
  for (u32 i = 0; i < count; ++i) {
    std::memcpy(s.packet->data, packets + static_cast<size_t>(i) * s.blockAlign, s.blockAlign);
    s.packet->size = static_cast<int>(s.blockAlign);
    if (avcodec_send_packet(s.context, s.packet) < 0) {
      ++refused;
      continue;
    }
    take_frames();
  }
  av_packet_unref(s.packet);
  if (end_of_stream) {
    // A null packet starts draining, which releases held frames; the decoder then takes no more
    // packets until the flush below.
    if (avcodec_send_packet(s.context, nullptr) == 0) {
      take_frames();
    }
    avcodec_flush_buffers(s.context);
  }
  return refused;
}

}  // namespace tol::audio_engine
