#pragma once

// The sound-data record every playable object points at through its data
// record, and the typed format record it carries: the fields the voices
// read. Their construction, fix-up and parsing come with the data records'
// own code.

#include <cstddef>
#include <string_view>
#include <type_traits>

#include "port/game/sound/framework/framework_types.h"
#include "port/game/sound/framework/named_object.h"
#include "port/game/sound/service/record_links.h"
#include "port/generated/default/orvendrake_pch.h"

struct WaveData {
  NamedObject base;      // +0
  be<f32> floatSetting;  // +12: the sample rate
  be<u32> dataPointer;   // +16: the sound data (memory sounds)
  be<u32> dataSize;      // +20: bytes
  be<u32> basePosition;  // +24: given by the definition; the data start counts from it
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
  u8 prepared;            // +55: the definition load's prepared flag
  u8 codecKind;           // +56: kPcm, kAdpcm, kXwma or kXma2
  u8 sourceKind;          // +57: kFromFile or kFromBank
  // +58: the definition's format keyword code, 0 for none. At the port's
  // place: +55 is the definition load's prepared flag, which a format code
  // there would set before the record was ever loaded.
  u8 formatCode;
  u8 unused59;

  static constexpr u8 kPcm = 0;
  static constexpr u8 kAdpcm = 1;
  static constexpr u8 kXwma = 2;
  static constexpr u8 kXma2 = 8;
  static constexpr u8 kFromFile = 3;
  static constexpr u8 kFromBank = 4;

  // The class's type-name identifier, from its seven-character name.
  static constexpr std::string_view kClassName = "SndData";
  static u32 ClassId();

  // The class's table and type, identifier 0, the construction values.
  static void Construct(u32 record);
  // The static prototype, named by the prototype name.
  static void ConstructPrototype();
  // The construction values again; table, type and identifier stay.
  static void Reset(u32 record);
  // The type, the identifier, the words +12..+43, the channel count and
  // the bank reference; the bytes stay.
  static void ReverseByteOrder(u32 record);
  // After a load at base (nothing with base 0): the name and the format
  // record rebased, the format record given its class's table and its own
  // fix-up, the data pointer rebased onto its bank's buffer. 1 and nothing
  // changed when the format record's class is unknown.
  static u32 ResolveReferences(u32 record, u32 base, u32 registry);
  // The exact inverse, before the data is released; with restore_header
  // the record becomes its stored image (byte order reversed, the type in
  // the first word).
  static void Unrelocate(u32 record, u32 base, u32 registry, u8 restore_header);
  // ResolveReferences on a record read into block: the record, its name
  // and its format record must lie inside, else 1 and a log line.
  static u32 ResolveReferencesWithin(u32 record, u32 base, u32 registry, RecordBlock block);
  // ResolveReferencesWithin the arena region or allocation that holds the
  // record: 1 and a log line when none does.
  static u32 ResolveLoaded(u32 record, u32 base, u32 registry);

  // --- RIFF sound data (sound_format.cpp) ---
  // The format kind, channels, bits and rate from a wave format in the
  // game's byte order; an unknown tag leaves the kind.
  static void SetFromWaveFormat(u32 record, u32 wave_format);
  // `fmt ` of a file positioned at the chunk's data (16, 18, 50 or 52
  // bytes; a 16-byte chunk needs 18 readable bytes); 1 otherwise.
  static u32 ReadFormatChunk(u32 file, u32 record, u32 header);
  // One chunk of an image in memory: 0 taken or ignored, 1 refused.
  static u32 ApplyChunk(u32 data, u32 record, u32 header);
  static u32 ApplyFormatChunk(u32 data, u32 record, u32 header);
  // The xWMA packet table of an image, rebased to count from the start of
  // each streaming chunk.
  static u32 LoadPacketTable(u32 data, u32 record, u32 header);
  // Walks a RIFF image, chunk sizes turned to host order in place; the
  // walk never leaves `size` bytes when `bounded`, else the RIFF size.
  static u32 ParseRiffImage(u32 service, u32 record, u32 image, u32 size, u8 bounded);
  // A sound file read chunk by chunk (memory sounds load their data).
  static u32 LoadFromFile(u32 record);
  static u32 HandleFileChunk(u32 file, u32 record, u32 header);
  static u32 LoadDataChunk(u32 file, u32 record, u32 header);
  static u32 ReadPacketTableChunk(u32 file, u32 record, u32 header);
  // A 60-byte format extension from the allocation switch, or 0.
  static u32 CreateFormatExtension();
};
// The name the RIFF handlers know the record by.
using SoundFormat = WaveData;
// The name the framework's deleting destructors knew it by.
using SoundDataObject = WaveData;
static_assert(offsetof(WaveData, dataPointer) == 16 && offsetof(WaveData, formatRecord) == 36);
static_assert(offsetof(WaveData, channelCount) == 44 && offsetof(WaveData, formatByte) == 52);
static_assert(offsetof(WaveData, streamedFlag) == 53 && offsetof(WaveData, codecKind) == 56);
static_assert(offsetof(WaveData, prepared) == 55 && offsetof(WaveData, formatCode) == 58);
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

// The format record's class: its table and type-name identifier (the
// port's), and the ordinal slots the data record's fix-ups call.
namespace format_record_slot {
using tol::u32;
inline constexpr u32 kUnrelocate = 4;  // (base, restore header)
inline constexpr u32 kFixUp = 8;       // (base, registry)
inline constexpr u32 kRestoreHeader = 12;
}  // namespace format_record_slot
inline constexpr std::string_view kWaveFormatClassName = "SndFormat";
u32 WaveFormatTypeId();
u32 WaveFormatClassTable();
u32 WaveDataClassTable();
// The data record's own query after the base level's slots.
namespace wave_data_slot {
// () -> u8: 1 once the record's format was applied, so a voice may play
// it (inferred meaning; the players' pan setter asks it).
inline constexpr tol::u32 kIsReady = 32;
// (base, registry) -> 0 or 1: a record of a loaded block made live, as
// ResolveReferences does, kept inside the allocation that holds it.
inline constexpr tol::u32 kResolveLoaded = 40;
}  // namespace wave_data_slot
// The static prototype's place and name.
u32 WaveDataPrototype();
inline constexpr std::string_view kWaveDataPrototypeName = "SndDataProto";
// The float setting's construction value (K9, the port's).
inline constexpr f32 kWaveDataFloatSetting = 1.0f;
// Where a pending object (a bank) keeps its data buffer and that buffer's
// size, as the registry's data-file load fills them.
inline constexpr u32 kPendingDataSize = 16;
inline constexpr u32 kPendingDataBuffer = 20;

static_assert(std::is_trivially_copyable_v<WaveFormatRecord>);
