#include "port/game/sound/objects/wave_format.h"

namespace {

// Each field is read whole before any of its bytes is written, so the
// reversal is its own inverse and no neighbour is disturbed.
void Swap16(u32 address) { Store<u16>(address, tol::ByteSwap(Load<u16>(address))); }
void Swap32(u32 address) { Store<u32>(address, tol::ByteSwap(Load<u32>(address))); }

}  // namespace

void SwapWaveFormat(u32 record) {
  using namespace wave_format;
  Swap16(record + kFormatTag);
  Swap16(record + kChannels);
  Swap32(record + kSamplesPerSecond);
  Swap32(record + kAverageBytesPerSecond);
  Swap16(record + kBlockAlign);
  Swap16(record + kBitsPerSample);
  Swap16(record + kExtraSize);
}

void SwapXma2WaveFormat(u32 record) {
  using namespace wave_format;
  SwapWaveFormat(record);
  Swap16(record + kStreamCount);
  for (u32 field = kChannelMask; field <= kLoopLength; field += 4) {
    Swap32(record + field);
  }
  Swap16(record + kBlockCount);
}
