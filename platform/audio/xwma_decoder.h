#pragma once

// xWMA data: WMA packets of the format's block alignment, decoded through
// libavcodec's WMA decoder. An xWMA format carries no codec set-up of its
// own, so the decoder is given the fixed set-up such data is encoded with.

#include <memory>
#include <string>
#include <vector>

#include "kit/core/types.h"
#include "platform/audio/audio_formats.h"

namespace tol::audio_engine {

// The WMA decoder flags every xWMA stream is encoded with (exponents coded
// with variable-length codes, a bit reservoir across packets, variable
// block lengths and the two further bits that data sets).
inline constexpr u16 kXwmaDecoderFlags = 0x001F;

class XwmaDecoder {
 public:
  XwmaDecoder();
  ~XwmaDecoder();
  XwmaDecoder(const XwmaDecoder&) = delete;
  XwmaDecoder& operator=(const XwmaDecoder&) = delete;

  // False (and `why` says why) when libavcodec refuses the format.
  bool Open(const DecodedFormat& format, u16 flags, std::string* why);
  // Forgets the packets before: the next one starts a stream.
  void Reset();
  // Decodes `count` packets of the format's block alignment at `packets`
  // and appends the frames (interleaved, in [-1, 1]) to `out`; at the end
  // of a stream also the frame the decoder still holds back, after which
  // it starts a new stream. Answers the number of packets the decoder
  // refused; their sound is missing.
  u32 Decode(const u8* packets, u32 count, bool end_of_stream, std::vector<f32>& out);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tol::audio_engine
