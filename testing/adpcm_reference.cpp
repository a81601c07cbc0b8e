/*
 * Feeds MS-ADPCM blocks to libavcodec, one packet per block, and gathers the decoded frames as
 * interleaved 16-bit samples.
 */
#include "testing/adpcm_reference.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace orv::testing {

std::vector<tol::s16> DecodeAdpcmWithLibav(const std::vector<tol::u8>& bytes, tol::u32 channels, tol::u32 block_align) {
  std::vector<tol::s16> out;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_MS);
  if (codec == nullptr || block_align == 0) {
    return out;
  }
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  av_channel_layout_default(&ctx->ch_layout, static_cast<int>(channels));
  ctx->sample_rate = 48000;
  // Set before avcodec_open2, because raw blocks have no container to tell the decoder their size.
  ctx->block_align = static_cast<int>(block_align);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    // A tail shorter than a block is ignored: 150 bytes in blocks of 70 give two packets and leave
    // 10 bytes.
    for (size_t at = 0; at + block_align <= bytes.size(); at += block_align) {
      if (av_new_packet(packet, static_cast<int>(block_align)) != 0) {
        break;
      }
      std::memcpy(packet->data, bytes.data() + at, block_align);
      const int sent = avcodec_send_packet(ctx, packet);
      av_packet_unref(packet);
      // A refused block empties the result, so the caller never gets samples with a gap.
      if (sent != 0) {
        out.clear();
        break;
      }
      while (avcodec_receive_frame(ctx, frame) == 0) {
        for (int i = 0; i < frame->nb_samples; ++i) {
          for (tol::u32 c = 0; c < channels; ++c) {
            // Planar frames hold one channel per plane; otherwise plane 0 holds them all, so in
            // stereo sample 3 of channel 1 is element 7.
            out.push_back(frame->format == AV_SAMPLE_FMT_S16P
                              ? reinterpret_cast<const tol::s16*>(frame->data[c])[i]
                              : reinterpret_cast<const tol::s16*>(frame->data[0])[i * channels + c]);
          }
        }
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return out;
}

}  // namespace orv::testing
