#pragma once

// The sound-data record every playable object points at through its data
// record, and the typed format record it carries: the fields the voices
// read. Their construction, fix-up and parsing come with the data records'
// own code.

#include <cstddef>
#include <type_traits>

#include "port/game/sound/framework/named_object.h"
#include "port/generated/default/orvendrake_pch.h"

struct WaveData {
  NamedObject base;      // +0
  be<f32> floatSetting;  // +12: the sample rate
  be<u32> dataPointer;   // +16: the sound data (memory sounds)
  be<u32> dataSize;      // +20: bytes
  be<u32> basePosition;  // +24
  be<u32> dataStart;     // +28
  be<u32> dataEnd;       // +32
  be<u32> formatRecord;  // +36: the WaveFormatRecord, 0 = none
  be<u32> name;          // +40
  be<u16> channelCount;  // +44
  u8 unused46[2];
  be<u32> bankReference;  // +48
  u8 formatByte;          // +52: bits per sample
  u8 streamedFlag;        // +53: 1 = read from its file while playing
  u8 formatApplied;       // +54
  u8 unused55;
  u8 codecKind;   // +56: kPcm, kAdpcm, kXwma or kXma2
  u8 sourceKind;  // +57
  u8 unused58[2];

  static constexpr u8 kPcm = 0;
  static constexpr u8 kAdpcm = 1;
  static constexpr u8 kXwma = 2;
  static constexpr u8 kXma2 = 8;
};
static_assert(offsetof(WaveData, dataPointer) == 16 && offsetof(WaveData, formatRecord) == 36);
static_assert(offsetof(WaveData, channelCount) == 44 && offsetof(WaveData, formatByte) == 52);
static_assert(offsetof(WaveData, streamedFlag) == 53 && offsetof(WaveData, codecKind) == 56);
static_assert(sizeof(WaveData) == 60);
static_assert(std::is_trivially_copyable_v<WaveData>);

// The format record (the data record's extension).
struct WaveFormatRecord {
  be<u32> classTable;  // +0
  be<u32> typeNameId;  // +4
  union {
    u8 xma2Format[52];  // +8: the stored XMA2 wave format
    struct {
      be<u32> blockAlign;       // +8: the low 16 bits
      be<u32> bytesPerSecond;   // +12
      be<u32> packetTable;      // +16: xWMA: cumulative decoded bytes per packet
      be<u32> packetTableSize;  // +20
    } other;
  };
  // Within the stored XMA2 format.
  static constexpr u32 kXma2LoopBegin = 48;
  static constexpr u32 kXma2LoopLength = 52;
};
static_assert(sizeof(WaveFormatRecord) == 60);
static_assert(std::is_trivially_copyable_v<WaveFormatRecord>);
