// The playfield's level files: a big-endian header {u16 version, u8 board
// size, u8, s32 record count, u32 extra length, u32 record payload}, the
// extra block (the slot limits and, by version, the timings) and the piece
// records. The whole file is checked against the allocation that holds it
// before anything of it is used.

#include <array>
#include <bit>
#include <string>

#include <fmt/format.h>

#include "port/game/core/memory/loaded_block.h"
#include "port/game/core/options/options_record.h"
#include "port/game/render/components/playfield_mode.h"
#include "port/game/world/board/beam_piece.h"
#include "port/game/world/board/board_piece.h"
#include "port/game/world/match/game_mode_scene.h"
#include "port/game/world/resources/file_system.h"
#include "port/game/world/resources/resource_manager.h"

namespace {

constexpr u32 kLevelKind = 1;
constexpr u32 kHeaderSize = 16;
constexpr u32 kFirstVersion = 2;
constexpr u32 kLastKind = 15;
constexpr u32 kSmallBoard = 10;
// Field offsets of a piece record.
constexpr u32 kRecordAngle = 4;
constexpr u32 kRecordParam = 8;
constexpr u32 kRecordRow = 12;
constexpr u32 kRecordColumn = 13;
constexpr u32 kRecordAmount = 16;
constexpr u32 kRecordTargetRow = 21;
constexpr u32 kRecordTargetColumn = 22;
constexpr u32 kRecordExtra = 27;  // six words, unaligned
// From version 4 a record's length is the file's; a kind-9 record then
// reads up to the end of its sixth extra word.
constexpr u32 kRecordPayloadBase = 24;
constexpr u32 kLongestRead = kRecordExtra + 6 * 4;

GuestGlobal<be<f32>> g_level_timing("PlayfieldLevelTiming");
GuestGlobal<be<f32>> g_time_limit("PlayfieldTimeLimit");
GuestGlobal<std::array<be<f32>, 2>> g_kind9_values("PlayfieldKind9LevelValues");

tol::LogCategoryId LevelLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("playfield");
  return id;
}

// Big-endian words at any alignment.
u32 Word(u32 address) {
  return (u32{Load<u8>(address)} << 24) | (u32{Load<u8>(address + 1)} << 16) | (u32{Load<u8>(address + 2)} << 8) |
         u32{Load<u8>(address + 3)};
}
f32 Scaled(u32 value) { return static_cast<f32>(value) * playfield::kLevelScale; }
u32 Extra(u32 record, u32 index) { return Word(record + kRecordExtra + 4 * index); }

bool IsSwitchKind(u32 kind) { return (kind >= 4 && kind <= 6) || (kind >= 13 && kind <= 15); }

// What the checks found: where each part lies and what it holds.
struct Level {
  u32 version = 0;
  u8 boardSize = 0;
  u32 count = 0;  // a negative count places nothing
  u32 extraLength = 0;
  u32 recordLength = 0;
  u32 records = 0;
  bool limits = false;  // the extra block carries the three limits
  u32 limitWords = 0;
  u32 timing = 0;     // address of the first timing word, 0 before version 6
  u32 timeLimit = 0;  // and of the time limit, 0 before version 7
};

bool Refuse(const std::string& name, const std::string& what) {
  TOL_LOG_ERROR(LevelLog(), "Level file {}: {}; nothing is placed", name, what);
  return false;
}

// The header, the extra block, the record table and every word the version
// reads must lie inside the loaded bytes and the allocation that holds them.
bool Check(u32 data, u32 size, const std::string& name, Level* out) {
  HoldingAllocation holding;
  u64 held = FindHoldingAllocation(data, &holding) ? holding.end() - data : 0;
  held = held < size ? held : size;
  if (held < kHeaderSize) {
    return Refuse(name, fmt::format("the data holds {} bytes, the header needs {}", held, kHeaderSize));
  }
  Level l;
  l.version = Load<u16>(data);
  l.boardSize = Load<u8>(data + 2);
  const s32 count = Load<s32>(data + 4);
  l.count = count > 0 ? static_cast<u32>(count) : 0u;
  l.extraLength = Load<u32>(data + 8);
  const u32 payload = Load<u32>(data + 12);
  if (l.version < kFirstVersion) {
    return Refuse(name, fmt::format("version {} is below {}", l.version, kFirstVersion));
  }
  const u64 length = l.version == 2 ? 16u : l.version == 3 ? 48u : u64{payload} + kRecordPayloadBase;
  if (l.version >= 4 && length < kLongestRead) {
    return Refuse(name, fmt::format("records of {} bytes are shorter than the {} version {} reads", length,
                                    kLongestRead, l.version));
  }
  const u64 end = u64{kHeaderSize} + l.extraLength + u64{l.count} * length;
  if (end > held) {
    return Refuse(name, fmt::format("header, {}-byte extra block and {} records of {} bytes need {} bytes, the data "
                                    "holds {}",
                                    l.extraLength, l.count, length, end, held));
  }
  l.recordLength = static_cast<u32>(length);
  l.records = data + kHeaderSize + l.extraLength;
  // The extra block is read word by word: the limits when it is longer
  // than one word, then the timings from wherever the reading stands.
  u64 cursor = kHeaderSize;
  l.limits = l.extraLength > 4;
  if (l.limits) {
    l.limitWords = data + kHeaderSize;
    cursor += 12;
  }
  if (l.version >= 6) {
    l.timing = data + static_cast<u32>(cursor);
    cursor += 4;
  }
  if (l.version >= 7) {
    l.timeLimit = data + static_cast<u32>(cursor);
    cursor += 4;
  }
  if (cursor > held) {
    return Refuse(
        name, fmt::format("the extra words of version {} need {} bytes, the data holds {}", l.version, cursor, held));
  }
  *out = l;
  return true;
}

void SetLimits(const Level& l) {
  if (l.limits) {
    for (u32 k = 0; k < 3; ++k) {
      PlayfieldMode::SlotLimit(k) = Word(l.limitWords + 4 * k);
    }
  }
  const PlayerSetup* setup = CurrentPlayerSetup();
  if (setup != nullptr && setup->twoPlayers != 0) {
    return;
  }
  // One player: the option block's first use marks the progress, and the
  // difficulty decides the limits.
  const u32 bits = GetOptionBlock().featureBits;
  const u32 d = (bits & 4) != 0 ? 3u : (bits & 2) != 0 ? 2u : bits & 1;
  PlayfieldMode::SlotLimit(0) = d >= 2 ? d : 0u;
  PlayfieldMode::SlotLimit(1) = d == 0 ? 0u : d + 2;
  PlayfieldMode::SlotLimit(2) = d + 8;
}

// The file's values for a placed piece, by the piece's kind.
void FillPiece(u32 piece, u32 kind, u32 record, const Level& l) {
  const u32 param = Word(record + kRecordParam);
  if (kind == 0 || kind == 1 || kind == 12) {
    BeamPiece::At(piece).variant = param;
  } else if (IsSwitchKind(kind)) {
    SwitchPiece& s = SwitchPiece::At(piece);
    s.variant = param;
    if (l.version == 5) {
      s.pressTime = Scaled(Extra(record, 0));
      s.releaseTime = Scaled(Extra(record, 1));
    }
  } else if (kind == 9 && l.version >= 4) {
    GatePiece& g = GatePiece::At(piece);
    g.divisor = Scaled(Extra(record, 0));
    g.closingTime = Scaled(Extra(record, 1));
    g.ownCellContact = Scaled(Extra(record, 2));
    g.neighbourContact = Scaled(Extra(record, 3));
    PlayfieldMode::Kind9LevelValue(0) = Scaled(Extra(record, 4));
    PlayfieldMode::Kind9LevelValue(1) = Scaled(Extra(record, 5));
  } else if (kind == 10 && l.version >= 3) {
    TimedTurningPiece::At(piece).interval = Scaled(Word(record + kRecordAmount));
  }
}

void PlacePieces(u32 mode, const Level& l, const std::string& name) {
  const u32 board = mode + PlayfieldMode::kBoard;
  u32 centre = 0;
  u32 orbit = 0;
  u32 refused = 0;
  for (u32 i = 0; i < l.count; ++i) {
    const u32 record = l.records + i * l.recordLength;
    const u32 kind = Word(record);
    const u8 row = Load<u8>(record + kRecordRow);
    const u8 column = Load<u8>(record + kRecordColumn);
    u32 piece = 0;
    if (kind > kLastKind) {
      ++refused;
    } else if (kind == PieceKind::kDecoration) {
      // Two-cell records came with version 4.
      if (l.version >= 4) {
        piece =
            Board::PlaceTwoCellPiece(board, kind, row, column, Extra(record, 0) & 0xFF, Extra(record, 1) & 0xFF, mode);
      }
    } else {
      piece = Board::PlacePiece(board, kind, row, column, mode);
    }
    if (piece != 0) {
      const f32 angle = std::bit_cast<f32>(Word(record + kRecordAngle));
      BoardPiece::SetHeading(piece, angle);
      BoardPiece::SetSpareHeading(piece, angle);
      if (kind == PieceKind::kController) {
        centre = piece;
      } else if (kind == 8) {
        if (centre != 0) {
          ControllerPiece::LinkSideBeam(centre, orbit, piece);
          ++orbit;
        }
      } else {
        FillPiece(piece, kind, record, l);
      }
    }
    if (orbit > 3) {
      orbit = 0;
      centre = 0;
    }
  }
  if (refused != 0) {
    TOL_LOG_WARN(LevelLog(), "Level file {}: {} records of a kind above {} are not placed", name, refused, kLastKind);
  }
}

// Props and decorations whose target cell holds a switch are linked to it.
void LinkTargets(u32 mode, const Level& l) {
  const u32 board = mode + PlayfieldMode::kBoard;
  for (u32 i = 0; i < l.count; ++i) {
    const u32 record = l.records + i * l.recordLength;
    const u32 kind = Word(record);
    if (kind != PieceKind::kProp && kind != PieceKind::kDecoration) {
      continue;
    }
    const u32 target =
        Board::GetPieceAt(board, Load<u8>(record + kRecordTargetRow), Load<u8>(record + kRecordTargetColumn));
    if (target == 0 || !IsSwitchKind(BoardPiece::At(target).kind)) {
      continue;
    }
    if (const u32 piece = Board::GetPieceAt(board, Load<u8>(record + kRecordRow), Load<u8>(record + kRecordColumn));
        piece != 0) {
      BoardPiece::At(piece).word108 = target;
    }
  }
}

void PumpUntilLoaded(u32 manager, u32 level_name, const std::string& name) {
  while (ResourceManager::IsPending(manager, level_name) != 0) {
    if (!ResourceManager::CanAdvance(manager)) {
      TOL_LOG_ERROR(LevelLog(), "Level file {}: the file layer cannot advance its load; loading stops", name);
      return;
    }
    GuestVirtualCall<void>(manager, 8);
  }
}

}  // namespace

be<f32>& PlayfieldMode::LevelTiming() { return g_level_timing.get(); }
be<f32>& PlayfieldMode::TimeLimit() { return g_time_limit.get(); }
be<f32>& PlayfieldMode::Kind9LevelValue(u32 index) { return g_kind9_values.get()[index]; }

void PlayfieldMode::LoadLevelData(u32 mode, u32 data, u32 size, const char* name) {
  Level l;
  if (!Check(data, size, name, &l)) {
    return;
  }
  SetLimits(l);
  if (l.timing != 0) {
    LevelTiming() = Scaled(Word(l.timing));
  }
  if (l.timeLimit != 0) {
    TimeLimit() = Scaled(Word(l.timeLimit));
  }
  if (l.boardSize == kSmallBoard) {
    RebuildSmall(mode);
  } else {
    RebuildLarge(mode);
  }
  PlacePieces(mode, l, name);
  if (l.version >= 5) {
    LinkTargets(mode, l);
  }
}

void PlayfieldMode::LoadLevel(u32 mode, u32 level_name) {
  const u32 manager = FileSystemInstance();
  if (manager == 0) {
    return;
  }
  const std::string name = Translate<char>(level_name);
  ResourceManager::Acquire(manager, level_name, kLevelKind, 0);
  PumpUntilLoaded(manager, level_name, name);
  GuestStackFrame result(4);
  const u32 data = ResourceManager::GetByName(result.address(), manager, level_name);
  // The reference is dropped on every path, a load without data included.
  if (data == 0) {
    TOL_LOG_WARN(LevelLog(), "Level file {}: nothing was loaded under this name; nothing is placed", name);
  } else {
    LoadLevelData(mode, data, ResourceManager::GetDataByName(manager, level_name), name.c_str());
  }
  ResourceManager::Release(manager, level_name);
}
