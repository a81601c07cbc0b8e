#include <algorithm>
#include <cstring>

#include "port/game/sound/objects/wave_data.h"
#include "port/game/sound/service/async_file.h"
#include "port/game/sound/service/memory_arena.h"
#include "port/game/sound/service/service_object.h"
#include "port/game/sound/service/sound_service.h"

namespace {

constexpr u32 kTagRiff = 0x52494646;
constexpr u32 kTagWave = 0x57415645;
constexpr u32 kTagXwma = 0x58574D41;
constexpr u32 kTagFmt = 0x666D7420;
constexpr u32 kTagData = 0x64617461;
constexpr u32 kTagDpds = 0x64706473;
constexpr u32 kTagList = 0x4C495354;
constexpr u32 kTagCue = 0x63756520;
constexpr u32 kTagPada = 0x70616461;
constexpr u32 kTagSeek = 0x7365656B;
constexpr u32 kTagSmpl = 0x736D706C;

constexpr u32 kRiffHeaderSize = 12;
constexpr u32 kChunkHeaderSize = 8;
constexpr u32 kWaveFormatSize = 18;
constexpr u32 kXma2FormatSize = 52;
constexpr u32 kAdpcmFormatSize = 50;
constexpr u32 kPcmFormatSize = 16;
// The streamed sound's packet-table buffer.
constexpr u32 kStreamPacketTableSize = 16384;
constexpr u32 kPacketsChunkBytes = 65536;

WaveData& W(u32 record) { return *Translate<WaveData>(record); }
WaveFormatRecord& E(u32 extension) { return *Translate<WaveFormatRecord>(extension); }

void Swap16(u32 address) { Store<u16>(address, __builtin_bswap16(Load<u16>(address))); }
void Swap32(u32 address) { Store<u32>(address, __builtin_bswap32(Load<u32>(address))); }

// The file's little-endian wave format turned to the game's order in
// place, field by field, never past `size` bytes.
void SwapWaveFormat(u32 format, u32 size) {
  static constexpr u8 kBase[] = {2, 2, 4, 4, 2, 2, 2};
  static constexpr u8 kXma2[] = {2, 4, 4, 4, 4, 4, 4, 4, 1, 1, 2};
  u32 at = 0;
  auto swap = [&](u8 width) {
    if (at + width <= size) {
      width == 4 ? Swap32(format + at) : width == 2 ? Swap16(format + at) : void();
    }
    at += width;
  };
  for (u8 width : kBase) {
    swap(width);
  }
  if (size == kXma2FormatSize) {
    for (u8 width : kXma2) {
      swap(width);
    }
  }
}

// The summary and the extension's fields every format but XMA2 shares.
void FillFromFormat(u32 record, u32 format) {
  WaveData::SetFromWaveFormat(record, format);
  const u32 extension = W(record).formatRecord;
  if (extension != 0) {
    E(extension).other.blockAlign = Load<u16>(format + 12);
    E(extension).other.bytesPerSecond = Load<u32>(format + 8);
  }
}

constexpr u16 kXma2FormatTag = 0x166;

void FillXma2(u32 record, u32 format) {
  // A format of XMA2's size but another tag is no XMA2 format: stored
  // whole, its bytes would lie over the other formats' fields, the packet
  // table's address among them. It is read as the others are.
  if (Load<u16>(format) != kXma2FormatTag) {
    FillFromFormat(record, format);
    return;
  }
  WaveData::SetFromWaveFormat(record, format);
  const u32 extension = W(record).formatRecord;
  if (extension != 0) {
    std::memcpy(E(extension).xma2Format, Translate<u8>(format), kXma2FormatSize);
  }
}

// Cumulative decoded-byte counts made to count from the start of each
// streaming chunk of q packets.
void RebasePacketTable(u32 table, u32 size, u32 packets_per_chunk) {
  if (packets_per_chunk == 0) {
    return;
  }
  u32 base = 0;
  for (u32 i = 1; i <= size / 4; ++i) {
    const u32 entry = table + (i - 1) * 4;
    const u32 v = Load<u32>(entry);
    Store<u32>(entry, v - base);
    if (i % packets_per_chunk == 0) {
      base = v;
    }
  }
}

// The run time's atoi over the name: blanks, a sign, decimal digits.
s32 DecimalValue(u32 text) {
  const char* c = Translate<char>(text);
  while (*c == ' ' || (*c >= '\t' && *c <= '\r')) {
    ++c;
  }
  bool negative = *c == '-';
  if (*c == '-' || *c == '+') {
    ++c;
  }
  u32 value = 0;
  for (; *c >= '0' && *c <= '9'; ++c) {
    value = value * 10 + static_cast<u32>(*c - '0');
  }
  return static_cast<s32>(negative ? 0u - value : value);
}

// A sound has one format: true for a format chunk after the first, which
// the walks pass over. An XMA2 format stored whole lies over the other
// formats' packet-table address and size, and a later format of another
// kind would take those bytes as its table (copied to, rebased and read
// where the file says).
bool SecondFormat(u32 tag, bool* taken) {
  if (tag != kTagFmt) {
    return false;
  }
  const bool second = *taken;
  *taken = true;
  return second;
}

}  // namespace

void WaveData::SetFromWaveFormat(u32 record, u32 wave_format) {
  WaveData& w = W(record);
  switch (Load<u16>(wave_format)) {
    case kXma2FormatTag:
      w.codecKind = kXma2;
      break;
    case 1:
      w.codecKind = kPcm;
      break;
    case 2:
      w.codecKind = kAdpcm;
      break;
    case 0x161:
      w.codecKind = kXwma;
      break;
    default:
      break;
  }
  w.formatApplied = 1;
  w.channelCount = Load<u16>(wave_format + 2);
  w.formatByte = static_cast<u8>(Load<u16>(wave_format + 14));
  w.floatSetting = static_cast<f32>(Load<u32>(wave_format + 4));
}
GUEST_FUNCTION(0x823DD840, WaveData::SetFromWaveFormat);

u32 WaveData::ReadFormatChunk(u32 file, u32 record, u32 header) {
  const u32 size = Load<u32>(header + 4);
  u32 count = 0;
  switch (size) {
    case kXma2FormatSize:
      count = kXma2FormatSize;
      break;
    case kPcmFormatSize:
    case kWaveFormatSize:
      count = kWaveFormatSize;
      break;
    case kAdpcmFormatSize:
      count = kAdpcmFormatSize;
      break;
    default:
      return 1;
  }
  GuestStackFrame frame(kXma2FormatSize + 4);
  const u32 format = frame.address();
  const u32 got = format + kXma2FormatSize;
  Store<u16>(format + 16, 0);
  Store<u32>(got, 0);
  if (AsyncFile::Read(file, format, count, got, 0) != 0 || Load<u32>(got) != count) {
    return 1;
  }
  if (size == kXma2FormatSize) {
    SwapWaveFormat(format, kXma2FormatSize);
    FillXma2(record, format);
  } else {
    // The ADPCM format is used as stored.
    if (size != kAdpcmFormatSize) {
      SwapWaveFormat(format, kWaveFormatSize);
    }
    FillFromFormat(record, format);
  }
  return 0;
}
GUEST_FUNCTION(0x823DDE18, WaveData::ReadFormatChunk);

u32 WaveData::ApplyFormatChunk(u32 data, u32 record, u32 header) {
  const u32 size = Load<u32>(header + 4);
  if (size != kXma2FormatSize && size != kPcmFormatSize && size != kWaveFormatSize && size != kAdpcmFormatSize) {
    return 1;
  }
  if (size != kAdpcmFormatSize) {
    // Only the chunk's own bytes: a 16-byte format is followed directly by
    // the next chunk's header.
    SwapWaveFormat(data, size);
  }
  GuestStackFrame frame(kXma2FormatSize);
  const u32 format = frame.address();
  std::memset(Translate<u8>(format), 0, kXma2FormatSize);
  std::memcpy(Translate<u8>(format), Translate<u8>(data), size);
  if (size == kXma2FormatSize) {
    FillXma2(record, format);
  } else {
    FillFromFormat(record, format);
  }
  return 0;
}
GUEST_FUNCTION(0x823DDAF8, WaveData::ApplyFormatChunk);

u32 WaveData::ApplyChunk(u32 data, u32 record, u32 header) {
  if (data == 0) {
    return 1;
  }
  WaveData& w = W(record);
  switch (Load<u32>(header)) {
    case kTagFmt:
      return ApplyFormatChunk(data, record, header);
    case kTagData:
      w.dataSize = Load<u32>(header + 4);
      if (w.streamedFlag == 1) {
        w.dataStart = data;
        return 0;
      }
      w.dataPointer = data;
      return data % std::max<u32>(ArenaAlignment(), 1) != 0 ? 1 : 0;
    case kTagDpds:
      return w.formatRecord != 0 ? LoadPacketTable(data, record, header) : 1;
    case kTagList:
    case kTagCue:
    case kTagPada:
    case kTagSeek:
    case kTagSmpl:
      return 0;
    default:
      return 1;
  }
}
GUEST_FUNCTION(0x823DDC00, WaveData::ApplyChunk);

u32 WaveData::LoadPacketTable(u32 data, u32 record, u32 header) {
  WaveData& w = W(record);
  WaveFormatRecord& e = E(w.formatRecord);
  // An XMA2 record's extension holds its stored format where the packet
  // table's words would be: a table there would be copied to wherever the
  // format's bytes point.
  if (e.typeNameId != WaveFormatTypeId() || w.codecKind == kXma2) {
    return 1;
  }
  const u32 size = Load<u32>(header + 4);
  if (w.streamedFlag == 1) {
    if (size <= kStreamPacketTableSize && e.other.packetTable != 0) {
      std::memmove(Translate<u8>(e.other.packetTable), Translate<u8>(data), size);
      e.other.packetTableSize = size;
    } else {
      e.other.packetTableSize = 0;
    }
  } else {
    e.other.packetTable = data;
    e.other.packetTableSize = size;
  }
  const u32 align = e.other.blockAlign & 0xFFFF;
  const u32 q = align != 0 ? (u32{w.channelCount} * kPacketsChunkBytes) / align : 0;
  if (e.other.packetTable != 0) {
    RebasePacketTable(e.other.packetTable, e.other.packetTableSize, q);
  }
  return 0;
}
GUEST_FUNCTION(0x823DD9F8, WaveData::LoadPacketTable);

u32 WaveData::ParseRiffImage(u32 /*service*/, u32 record, u32 image, u32 size, u8 bounded) {
  if (bounded != 0 && size < kRiffHeaderSize) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound image {:08X}: {} bytes hold no RIFF header; not parsed", image, size);
    return 1;
  }
  Swap32(image + 4);
  const u32 riff_size = Load<u32>(image + 4);
  const u32 form = Load<u32>(image + 8);
  if (Load<u32>(image) != kTagRiff || riff_size == 0 || (form != kTagWave && form != kTagXwma)) {
    return 1;
  }
  // A chunk never reaches past the image (bounded) or its RIFF form; a
  // streamed sound's data is only placed, so it may lie past a header
  // buffer. The last chunk counts too, however small.
  const u64 limit = bounded != 0 ? u64{size} : u64{riff_size} + kChunkHeaderSize;
  const bool streamed = W(record).streamedFlag == 1;
  bool format_taken = false;
  u64 at = kRiffHeaderSize;
  while (at + kChunkHeaderSize <= limit) {
    const u32 header = image + static_cast<u32>(at);
    Swap32(header + 4);
    const u64 end = at + kChunkHeaderSize + Load<u32>(header + 4);
    if (end > limit && !(streamed && Load<u32>(header) == kTagData)) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Sound image {:08X}: chunk {:08X} at offset {} runs past its {} bytes; walk ended", image,
                   Load<u32>(header), at, limit);
      return 1;
    }
    if (SecondFormat(Load<u32>(header), &format_taken)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Sound image {:08X}: a second format chunk at offset {}; passed over", image,
                   at);
    } else {
      ApplyChunk(header + kChunkHeaderSize, record, header);
    }
    at = end;
  }
  return 0;
}
GUEST_FUNCTION(0x823DDD00, WaveData::ParseRiffImage);

u32 WaveData::CreateFormatExtension() {
  const u32 extension = AllocateFrameworkMemory(sizeof(WaveFormatRecord));
  if (extension != 0) {
    std::memset(Translate<u8>(extension), 0, sizeof(WaveFormatRecord));
    E(extension).classTable = WaveFormatClassTable();
    E(extension).typeNameId = WaveFormatTypeId();
  }
  return extension;
}

u32 WaveData::LoadDataChunk(u32 file, u32 record, u32 header) {
  WaveData& w = W(record);
  w.dataSize = Load<u32>(header + 4);
  if (w.streamedFlag == 1) {
    GuestStackFrame frame(4);
    AsyncFile::GetPosition(file, frame.address());
    w.dataStart = Load<u32>(frame.address()) - w.basePosition;
    w.dataEnd = w.dataSize + w.dataStart;
    return 0;
  }
  const u32 block = AllocateFrameworkBuffer(w.dataSize);
  w.dataPointer = block;
  if (block == 0) {
    return 1;
  }
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), 0);
  AsyncFile::Read(file, block, w.dataSize, frame.address(), 0);
  return Load<u32>(frame.address()) == w.dataSize ? 0 : 1;
}
GUEST_FUNCTION(0x823DE338, WaveData::LoadDataChunk);

u32 WaveData::ReadPacketTableChunk(u32 file, u32 record, u32 header) {
  const u32 extension = W(record).formatRecord;
  if (extension == 0 || E(extension).typeNameId != WaveFormatTypeId()) {
    return 1;
  }
  const u32 size = Load<u32>(header + 4);
  const u32 table = AllocateFrameworkMemory(size);
  E(extension).other.packetTable = table;
  E(extension).other.packetTableSize = table != 0 ? size : 0;
  if (table == 0) {
    return 1;
  }
  GuestStackFrame frame(4);
  Store<u32>(frame.address(), 0);
  if (AsyncFile::Read(file, table, size, frame.address(), 0) != 0 || Load<u32>(frame.address()) != size) {
    return 1;
  }
  return 0;
}
GUEST_FUNCTION(0x823DE200, WaveData::ReadPacketTableChunk);

u32 WaveData::HandleFileChunk(u32 file, u32 record, u32 header) {
  switch (Load<u32>(header)) {
    case kTagFmt:
      return ReadFormatChunk(file, record, header);
    case kTagData:
      return LoadDataChunk(file, record, header);
    case kTagDpds:
      return W(record).formatRecord != 0 ? ReadPacketTableChunk(file, record, header) : 1;
    case kTagSeek:
    case kTagSmpl:
    case kTagList:
    case kTagCue:
      return 0;
    default:
      return 1;
  }
}
GUEST_FUNCTION(0x823DE440, WaveData::HandleFileChunk);

u32 WaveData::LoadFromFile(u32 record) {
  W(record).formatRecord = CreateFormatExtension();
  GuestStackFrame frame(sizeof(AsyncFile) + kRiffHeaderSize + 4);
  const u32 file = frame.address();
  const u32 head = file + sizeof(AsyncFile);
  const u32 got = head + kRiffHeaderSize;
  AsyncFile::Setup(file);
  const u32 name = W(record).name;
  if (name == 0 || AssetRef::ResolveByName(file, name, 0) != 0) {
    return 1;
  }
  const char* text = Translate<char>(file + offsetof(AsyncFile, path));
  Store<u32>(got, 0);
  if (AsyncFile::Read(file, head, kRiffHeaderSize, got, 0) != 0 || Load<u32>(got) != kRiffHeaderSize) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound file '{}': no RIFF header at offset 0; not loaded", text);
    AsyncFile::Close(file);
    return 1;
  }
  Swap32(head + 4);
  const u32 riff_size = Load<u32>(head + 4);
  const u32 form = Load<u32>(head + 8);
  if (Load<u32>(head) != kTagRiff || riff_size == 0 || (form != kTagWave && form != kTagXwma)) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Sound file '{}': not a RIFF WAVE or XWMA form at offset 0; not loaded", text);
    AsyncFile::Close(file);
    return 1;
  }
  const u64 file_size = AsyncFile::At(file).fileSize;
  bool format_taken = false;
  // The position in 64 bits: a chunk size near 4 GB must end the walk, not
  // wrap it back to the start.
  u64 at = kRiffHeaderSize;
  while (at + kChunkHeaderSize <= u64{riff_size} + kChunkHeaderSize && at + kChunkHeaderSize <= file_size) {
    Store<u32>(got, 0);
    if (AsyncFile::Read(file, head, kChunkHeaderSize, got, 0) != 0 || Load<u32>(got) != kChunkHeaderSize) {
      break;
    }
    Swap32(head + 4);
    if (SecondFormat(Load<u32>(head), &format_taken)) {
      TOL_LOG_WARN(GetCoreLogCategory(), "Sound file '{}': a second format chunk at offset {}; passed over", text, at);
    } else {
      HandleFileChunk(file, record, head);
    }
    at += kChunkHeaderSize + u64{Load<u32>(head + 4)};
    if (at > file_size) {
      break;
    }
    AsyncFile::Seek(file, static_cast<u32>(at));
  }
  AsyncFile::Close(file);
  return 0;
}
GUEST_FUNCTION(0x823DE4E0, WaveData::LoadFromFile);

u32 SoundService::BindBankSound(u32 service, u32 record) {
  const u32 bank = Translate<ServiceObject>(service)->lastBank;
  if (bank == 0) {
    return 1;
  }
  WaveData& w = W(record);
  w.bankReference = Load<u32>(bank + 8);
  const u32 data = Load<u32>(bank + kPendingDataBuffer);
  if (data == 0) {
    return 1;
  }
  // The name comes from a definition file and the bank from disk: the sound
  // must lie inside the bank's data allocation, header and chunks alike.
  const u32 bank_size = Load<u32>(bank + kPendingDataSize);
  const u32 offset = static_cast<u32>(DecimalValue(w.name));
  if (offset >= bank_size || bank_size - offset < kRiffHeaderSize) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Bank {:08X}: sound at offset {} lies outside its {} bytes; not bound",
                 u32{w.bankReference}, static_cast<s32>(offset), bank_size);
    return 1;
  }
  const u32 image = data + offset;
  w.formatRecord = WaveData::CreateFormatExtension();
  // Sounds lie back to back: the walk ends with this sound's RIFF form, so
  // the next image's sizes are left as stored.
  const u32 form_size = __builtin_bswap32(Load<u32>(image + 4));
  const u32 extent = static_cast<u32>(std::min<u64>(bank_size - offset, u64{form_size} + kChunkHeaderSize));
  return WaveData::ParseRiffImage(service, record, image, extent, 1);
}
GUEST_FUNCTION(0x823DE108, SoundService::BindBankSound);

u32 SoundService::LoadSound(u32 service, u32 record, u32 name, u32 done) {
  WaveData& w = W(record);
  if (name != 0 && w.name == 0) {
    const u32 length = static_cast<u32>(std::strlen(Translate<char>(name))) + 1;
    const u32 copy = AllocateFrameworkMemory(length);
    if (copy != 0) {
      std::memcpy(Translate<char>(copy), Translate<char>(name), length);
    }
    w.name = copy;
  }
  switch (w.sourceKind) {
    case WaveData::kFromFile:
      return WaveData::LoadFromFile(record);
    case WaveData::kFromBank:
      Store<u8>(done, 1);
      return BindBankSound(service, record);
    default:
      return 0;
  }
}
GUEST_FUNCTION(0x823DE6F0, SoundService::LoadSound);
