/*
 * Bytecode is decoded into one cell per offset, and the decoded forms are kept per module.
 * Decoding tries to join two integer pushes, an operator and whatever takes its result into a
 * single cell, then settles for shorter joins, then for one instruction, and leaves the rest to
 * the general path. The cache hands out zeroed cells together with a pin, and each Acquire must be
 * paired with a Release. A form dropped while pinned moves to a second list and is freed with its
 * last pin.
 */
#include "port/game/script/vm/script_decoded_code.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kit/core/state_reset.h"
#include "port/game/script/vm/script_opcode.h"
#include "port/game/script/vm/script_operators.h"

namespace {

namespace Op = ScriptOpcode;

// Code words are big-endian and may start at any offset, so they are put together from bytes: 0x01
// 0x2C gives 300.
inline u16 ReadU16(const u8* p) { return static_cast<u16>((u32{p[0]} << 8) | p[1]); }
// Each byte is widened to unsigned before its shift; a leading byte of 0x80 or more would
// otherwise be shifted into the sign of an int.
inline u32 ReadU32(const u8* p) { return (u32{p[0]} << 24) | (u32{p[1]} << 16) | (u32{p[2]} << 8) | p[3]; }

// Jumps followed from where a cell goes next: a chain longer than this (or
// a jump to itself) is left to run jump by jump.
constexpr int kMaxFoldedJumps = 8;

// Holds only a borrowed pointer and a size, so the code must outlive it. Nothing is remembered
// between calls: each cell depends on the bytes alone.
class Decoder {
 public:
  Decoder(const u8* code, u32 size) : code_(code), size_(size) {}

  // Longer joins are tried first, because the single instruction at p would match as well and hide
  // them. Any offset may be asked for, including one in the middle of an instruction, since the
  // decoder does not know where instructions begin.
  ScriptCodeCell Decode(u32 p) const {
    ScriptCodeCell cell{};
    cell.kind = CellKind::General;
    if (p >= size_) {
      cell.kind = CellKind::OffCode;
      return cell;
    }
    if (Group(p, &cell)) {
      return cell;
    }
    // A failed attempt may already have written operand fields, for instance `a` and `aKind` when
    // a variable push is not followed by a second operand. The cell is cleared before each new
    // attempt so that none of that survives.
    cell = ScriptCodeCell{};
    if (TopGroup(p, &cell)) {
      return cell;
    }
    cell = ScriptCodeCell{};
    if (Instruction(p, &cell)) {
      return cell;
    }
    cell = ScriptCodeCell{};
    cell.kind = CellKind::General;
    return cell;
  }

 private:
  // Bytes from p to the end of the code.
  u32 Room(u32 p) const { return size_ - p; }
  // Neither this nor S16 checks bounds. Callers compare p with the size first and then ask Room,
  // which would wrap for an offset beyond the end.
  u8 Byte(u32 p) const { return code_[p]; }
  s16 S16(u32 p) const { return static_cast<s16>(ReadU16(code_ + p)); }

  // The target of a relative jump whose instruction ends at `end`; false
  // outside the code.
  bool Relative(u32 end, s64 distance, u32* target) const {
    // Computed in 64 bits so that a backward jump before the start shows as negative: end 10 and
    // distance -13 give -3, which is refused rather than wrapped to a huge offset. A target equal
    // to the size is refused too.
    s64 t = s64{end} + distance;
    if (t < 0 || t >= s64{size_}) {
      return false;
    }
    *target = static_cast<u32>(t);
    return true;
  }

  // Where control goes from q once the unconditional jumps there are taken.
  u32 Fold(u32 q) const {
    // Stopping anywhere in a chain is correct, since the offset returned has a cell of its own
    // that carries on from there. The limit also ends a loop made of several jumps, which the test
    // for a jump to itself would miss.
    for (int i = 0; i < kMaxFoldedJumps; ++i) {
      u32 target;
      // The distance counts from the end of the three-byte jump: a jump at 20 with distance 5
      // leads to 28. The room is checked before the distance is read, and a malformed jump is left
      // in place for its own cell.
      if (q >= size_ || Byte(q) != Op::Jump || Room(q) < 3 || !Relative(q + 3, S16(q + 1), &target) || target == q) {
        break;
      }
      q = target;
    }
    return q;
  }

  // The integer operator at q: its IntOp index (IntOp - 1) and length.
  bool IntOperator(u32 q, u32* index, u32* length) const {
    if (q >= size_) {
      return false;
    }
    u8 op = Byte(q);
    s32 operator_index;
    // An operator comes either as a prefix byte followed by its index, or as a single opcode whose
    // distance from the first one is the index.
    if (op == Op::Operator) {
      if (Room(q) < 2) {
        return false;
      }
      operator_index = Byte(q + 1);
      *length = 2;
    } else if (op >= Op::FirstOperator && op <= Op::LastOperator) {
      operator_index = op - Op::FirstOperator;
      *length = 1;
    } else {
      return false;
    }
    // Rejects operators below the binary ones and keeps an index byte taken from the code within
    // the bounds of the table.
    if (operator_index < ScriptOperator::FirstBinary || operator_index >= ScriptOperator::Count) {
      return false;
    }
    // Operators without a known integer handler are None and end the join. For the others the
    // index is one less than the IntOp, so that the cell kinds can start at zero.
    IntOp int_op = IntOps()[static_cast<size_t>(operator_index)];
    if (int_op == IntOp::None) {
      return false;
    }
    *index = static_cast<u32>(int_op) - 1;
    return true;
  }

  // What takes the result of an operator that ends at q.
  void Sink(u32 q, ScriptCodeCell* cell, u8* sink) const {
    *sink = CellSink::Push;
    // The plain push is filled in first, so each early return leaves a complete cell: the result
    // goes on the stack and execution goes on at q.
    cell->next = Fold(q);
    if (q >= size_ || Room(q) < 3) {
      return;
    }
    u8 op = Byte(q);
    // A store to a negative variable is not joined. The result is pushed and the store is then met
    // by its own cell.
    if (op == Op::StoreVariable && S16(q + 1) >= 0) {
      *sink = CellSink::Store;
      cell->slot = static_cast<u32>(S16(q + 1));
      cell->next = Fold(q + 3);
      return;
    }
    u32 target;
    // Both ways out are kept: `target` for the jump taken and `next` for falling through. A jump
    // that would leave the code stays a separate instruction.
    if ((op == Op::JumpIfTrue || op == Op::JumpIfFalse) && Relative(q + 3, S16(q + 1), &target)) {
      *sink = op == Op::JumpIfTrue ? CellSink::JumpTrue : CellSink::JumpFalse;
      cell->target = Fold(target);
      cell->next = Fold(q + 3);
    }
  }

  // An integer push a group can take as an operand.
  bool Operand(u32 q, u8* kind, u16* value, u32* length) const {
    if (q >= size_) {
      return false;
    }
    u8 op = Byte(q);
    u32 room = Room(q);
    // Signed bytes are widened to 16 bits before storing, so 0xFE becomes 0xFFFE with kind Signed,
    // while an unsigned 0xFE stays 254. The kind is needed to widen the value correctly later.
    switch (op) {
      case Op::PushVariable8:
      case Op::PushArg8:
      case Op::PushIntS8:
      case Op::PushIntU8:
        if (room < 2) {
          return false;
        }
        *length = 2;
        *kind = op == Op::PushVariable8 ? CellOperand::Variable
                : op == Op::PushArg8    ? CellOperand::Argument
                : op == Op::PushIntS8   ? CellOperand::Signed
                                        : CellOperand::Unsigned;
        *value = op == Op::PushIntS8 ? static_cast<u16>(static_cast<s16>(static_cast<s8>(Byte(q + 1)))) : Byte(q + 1);
        return true;
      case Op::PushVariable:
      case Op::PushArg16:
      case Op::PushIntS16:
      case Op::PushIntU16:
        if (room < 3) {
          return false;
        }
        if (op == Op::PushVariable && S16(q + 1) < 0) {
          return false;  // the general path stops the script
        }
        *length = 3;
        *kind = op == Op::PushVariable ? CellOperand::Variable
                : op == Op::PushArg16  ? CellOperand::Argument
                : op == Op::PushIntS16 ? CellOperand::Signed
                                       : CellOperand::Unsigned;
        *value = ReadU16(code_ + q + 1);
        return true;
      case Op::PushZero:
        *length = 1;
        *kind = CellOperand::Unsigned;
        *value = 0;
        return true;
      case Op::PushInt: {
        if (room < 5) {
          return false;
        }
        s32 v = static_cast<s32>(ReadU32(code_ + q + 1));
        *length = 5;
        // The cell has 16 bits for an operand, and the kind tells how to read them: -5 is kept as
        // Signed 0xFFFB and 40000 as Unsigned 0x9C40. A value such as 70000 fits neither way, so
        // no join is made.
        if (v >= -0x8000 && v < 0x8000) {
          *kind = CellOperand::Signed;
        } else if (v >= 0 && v <= 0xFFFF) {
          *kind = CellOperand::Unsigned;
        } else {
          return false;
        }
        *value = static_cast<u16>(v);
        return true;
      }
      default:
        return false;
    }
  }

  bool Group(u32 p, ScriptCodeCell* cell) const {
    u32 a_length;
    u32 b_length;
    u32 op_length;
    u32 index;
    // The order matters: each length gives the offset at which the next part is read. The parts
    // must be adjacent, as jumps between them are not followed.
    if (!Operand(p, &cell->aKind, &cell->a, &a_length) || !Operand(p + a_length, &cell->bKind, &cell->b, &b_length) ||
        !IntOperator(p + a_length + b_length, &index, &op_length)) {
      return false;
    }
    u8 sink;
    Sink(p + a_length + b_length + op_length, cell, &sink);
    // Kinds form a grid with one row per operator and one column per sink, so the running side can
    // recover both by division.
    cell->kind = static_cast<u8>(CellKind::GroupFirst + index * CellSink::Count + sink);
    // Low four bits: the length of the first push. High four bits: the second push and the
    // operator together. A two-byte push, a five-byte push and a two-byte operator give 0x72. The
    // largest sum is 7, so each part fits.
    cell->type = static_cast<u8>(a_length | (b_length + op_length) << 4);
    s32 natural = NaturalGroupIndex(static_cast<IntOp>(index + 1), sink);
    // Common pairings of operator and sink get a kind that also fixes the operand kinds, replacing
    // the grid kind set above. This needs a variable as the first operand.
    if (natural >= 0 && cell->aKind == CellOperand::Variable) {
      switch (cell->bKind) {
        case CellOperand::Variable:
          cell->kind = static_cast<u8>(CellKind::GroupVariables + natural);
          break;
        // The constant is widened here once: a Signed 0xFFFE becomes 0xFFFFFFFE, while the
        // Unsigned case below keeps it as 65534.
        case CellOperand::Signed:
          cell->kind = static_cast<u8>(CellKind::GroupVariableConstant + natural);
          cell->value = static_cast<u32>(static_cast<s32>(static_cast<s16>(cell->b)));
          break;
        case CellOperand::Unsigned:
          cell->kind = static_cast<u8>(CellKind::GroupVariableConstant + natural);
          cell->value = cell->b;
          break;
        // Only an argument is left at this point.
        default:
          cell->kind = static_cast<u8>(CellKind::GroupVariableArgument + natural);
          break;
      }
    }
    return true;
  }

  // An integer constant pushed onto the top, an integer operator and its sink.
  bool TopGroup(u32 p, ScriptCodeCell* cell) const {
    u8 kind;
    u16 value;
    u32 push_length;
    u32 index;
    u32 op_length;
    // Only constants qualify; a variable or argument on the right is left to the cell of its own
    // push.
    if (!Operand(p, &kind, &value, &push_length) || (kind != CellOperand::Signed && kind != CellOperand::Unsigned) ||
        !IntOperator(p + push_length, &index, &op_length)) {
      return false;
    }
    u8 sink;
    Sink(p + push_length + op_length, cell, &sink);
    cell->kind = static_cast<u8>(CellKind::TopFirst + index * CellSink::Count + sink);
    // Packed as in Group, but with the operator alone in the high bits: a two-byte push and a
    // one-byte operator give 0x12.
    cell->type = static_cast<u8>(push_length | op_length << 4);
    cell->value = kind == CellOperand::Signed ? static_cast<u32>(static_cast<s32>(static_cast<s16>(value))) : value;
    return true;
  }

  void Push(u32 p, u32 length, u8 type, u32 value, ScriptCodeCell* cell) const {
    cell->kind = CellKind::Push;
    cell->type = type;
    cell->value = value;
    cell->next = Fold(p + length);
  }

  // One instruction; false for the kinds the general path runs.
  bool Instruction(u32 p, ScriptCodeCell* cell) const {
    // Reading this byte needs no check, as Decode has already answered offsets at or past the end.
    u8 op = Byte(p);
    u32 room = Room(p);
    // Each case checks the room for its whole length before reading operands. An instruction cut
    // off by the end of the code, or with an operand out of range, returns false and so becomes a
    // General cell.
    switch (op) {
      case Op::PushInt:
      case Op::PushUInt:
      case Op::PushFloat:
        if (room < 5) {
          return false;
        }
        Push(p, 5,
             op == Op::PushInt    ? ScriptType::Int
             : op == Op::PushUInt ? ScriptType::UInt
                                  : ScriptType::Float,
             ReadU32(code_ + p + 1), cell);
        return true;
      case Op::PushIntS8:
      case Op::PushIntU8:
      case Op::PushUIntU8: {
        if (room < 2) {
          return false;
        }
        // Only the signed form extends the sign: byte 0xFE is pushed as 0xFFFFFFFE by PushIntS8
        // and as 254 by the other two.
        u8 v = Byte(p + 1);
        Push(p, 2, op == Op::PushUIntU8 ? ScriptType::UInt : ScriptType::Int,
             op == Op::PushIntS8 ? static_cast<u32>(static_cast<s32>(static_cast<s8>(v))) : v, cell);
        return true;
      }
      case Op::PushIntS16:
      case Op::PushIntU16:
      case Op::PushUIntU16: {
        if (room < 3) {
          return false;
        }
        u16 v = ReadU16(code_ + p + 1);
        Push(p, 3, op == Op::PushUIntU16 ? ScriptType::UInt : ScriptType::Int,
             op == Op::PushIntS16 ? static_cast<u32>(static_cast<s32>(static_cast<s16>(v))) : v, cell);
        return true;
      }
      case Op::PushZero:
        Push(p, 1, ScriptType::Int, 0, cell);
        return true;
      case Op::PushNil:
        Push(p, 1, ScriptType::Nil, 0, cell);
        return true;
      case Op::PushConstant:
      case Op::PushConstant8: {
        u32 length = op == Op::PushConstant ? 3 : 2;
        if (room < length) {
          return false;
        }
        cell->kind = CellKind::Constant;
        // The index is stored without a check, because the decoder has only the code and does not
        // know how many constants there are.
        cell->a = length == 3 ? ReadU16(code_ + p + 1) : Byte(p + 1);
        cell->next = Fold(p + length);
        return true;
      }
      case Op::CopySlot8:
      case Op::StoreSlot8:
        // Relative slots count from 1, so a zero goes to the general path; the 16-bit form below
        // refuses negative values as well.
        if (room < 2 || Byte(p + 1) == 0) {
          return false;
        }
        cell->kind = op == Op::CopySlot8 ? CellKind::CopyRelative : CellKind::StoreRelative;
        cell->slot = Byte(p + 1);
        cell->next = Fold(p + 2);
        return true;
      case Op::CopySlot16:
      case Op::StoreSlot16:
        if (room < 3 || S16(p + 1) < 1) {
          return false;
        }
        cell->kind = op == Op::CopySlot16 ? CellKind::CopyRelative : CellKind::StoreRelative;
        cell->slot = static_cast<u32>(S16(p + 1));
        cell->next = Fold(p + 3);
        return true;
      case Op::PushVariable8:
        if (room < 2) {
          return false;
        }
        cell->kind = CellKind::CopyVariable;
        cell->slot = Byte(p + 1);
        cell->next = Fold(p + 2);
        return true;
      case Op::PushVariable:
      case Op::StoreVariable:
        // The 16-bit operand is signed, and a negative variable number is left to the general
        // path.
        if (room < 3 || S16(p + 1) < 0) {
          return false;
        }
        cell->kind = op == Op::PushVariable ? CellKind::CopyVariable : CellKind::StoreVariable;
        cell->slot = static_cast<u32>(S16(p + 1));
        cell->next = Fold(p + 3);
        return true;
      case Op::PushArg8:
        if (room < 2) {
          return false;
        }
        cell->kind = CellKind::Argument;
        cell->slot = Byte(p + 1);
        cell->next = Fold(p + 2);
        return true;
      case Op::PushArg16:
        if (room < 3) {
          return false;
        }
        cell->kind = CellKind::Argument;
        // Unlike a variable number, a negative argument number is accepted and keeps its sign:
        // 0xFFFF is stored as 0xFFFFFFFF.
        cell->slot = static_cast<u32>(static_cast<s32>(S16(p + 1)));
        cell->next = Fold(p + 3);
        return true;
      case Op::Jump: {
        u32 target;
        if (room < 3 || !Relative(p + 3, S16(p + 1), &target)) {
          return false;
        }
        cell->kind = CellKind::Jump;
        // The cell already leads to the end of the jump chain, so running it skips the jumps in
        // between.
        cell->next = Fold(target);
        return true;
      }
      case Op::JumpIfTrue:
      case Op::JumpIfFalse: {
        u32 target;
        if (room < 3 || !Relative(p + 3, S16(p + 1), &target)) {
          return false;
        }
        cell->kind = op == Op::JumpIfTrue ? CellKind::JumpTrue : CellKind::JumpFalse;
        cell->target = Fold(target);
        cell->next = Fold(p + 3);
        return true;
      }
      case Op::DiscardOne:
        cell->kind = CellKind::DiscardOne;
        cell->next = Fold(p + 1);
        return true;
      case Op::Discard:
      case Op::DiscardPlusOne:
        if (room < 2) {
          return false;
        }
        cell->kind = CellKind::Discard;
        // The sum can reach 256, from a byte of 255 plus one, so it needs more than eight bits.
        cell->a = static_cast<u16>(Byte(p + 1) + (op == Op::DiscardPlusOne ? 1 : 0));
        cell->next = Fold(p + 2);
        return true;
      case Op::Call: {
        // The return offset is pushed as it is, so it lies inside the code
        // and no jump is folded into it.
        u32 end = p + 6;
        u32 target;
        // The distance counts from the end of the six-byte call. A call that is the last thing in
        // the code has no offset to return to and is refused.
        if (room < 6 || end >= size_ || !Relative(end, static_cast<s32>(ReadU32(code_ + p + 2)), &target)) {
          return false;
        }
        cell->kind = CellKind::Call;
        cell->a = Byte(p + 1);
        cell->value = end;
        // Kept as written, without following jumps, as is the return offset.
        cell->target = target;
        cell->next = end;
        return true;
      }
      case Op::Return:
      case Op::ReturnAlt:
        // `next` stays zero, since where a return leads is known only when it runs.
        cell->kind = CellKind::Return;
        return true;
      case Op::CallNative:
      case Op::CallNativeAt: {
        const bool located = op == Op::CallNativeAt;
        const u32 length = located ? 8 : 4;
        if (room < length) {
          return false;
        }
        cell->kind = CellKind::Native;
        cell->a = Byte(p + 1);
        cell->b = ReadU16(code_ + p + 2);
        // `value` is the exact offset after the instruction, whereas `next` may already have
        // followed jumps from there. The longer form is marked by `type` 1 and carries its extra
        // word in `slot`.
        cell->value = p + length;
        cell->next = Fold(p + length);
        cell->type = located ? 1 : 0;
        cell->slot = located ? ReadU32(code_ + p + 4) : 0;
        return true;
      }
      case Op::Nop:
      case Op::NopAlt:
        cell->kind = CellKind::Skip;
        cell->next = Fold(p + 1);
        return true;
      default:
        break;
    }
    u32 index;
    u32 length;
    // An operator whose operands are both on the stack already; it can still be joined with a
    // store or conditional jump after it.
    if (IntOperator(p, &index, &length)) {
      u8 sink;
      Sink(p + length, cell, &sink);
      cell->kind = static_cast<u8>(CellKind::IntFirst + index * CellSink::Count + sink);
      cell->type = static_cast<u8>(length);
      return true;
    }
    if (op > Op::Last) {
      // Opcodes above the last are one-byte instructions that do nothing.
      cell->kind = CellKind::Skip;
      cell->next = Fold(p + 1);
      return true;
    }
    // A known opcode without a cell of its own, which becomes General.
    return false;
  }

  const u8* code_;
  u32 size_;
};

struct CacheState {
  // Keyed by the module's address, with at most one form for each. The map owns the forms; callers
  // get plain pointers that are valid while pinned.
  std::unordered_map<u32, std::unique_ptr<ScriptDecodedCode>> live;
  // Forms dropped while a run still used them; freed when the last such run ends.
  std::vector<std::unique_ptr<ScriptDecodedCode>> retired;
  // Acquire does not look at this flag, so whoever runs the code has to ask for it.
  bool generalPathOnly = false;
};

// A static inside a function is built on first use, so it is ready whatever the order in which
// other static objects start up.
CacheState& Cache() {
  static CacheState state;
  return state;
}

// An unpinned form is freed by the erase. A pinned one is moved out first, so the erase removes
// just an empty pointer and the running code keeps its cells. The iterator is invalid afterwards.
void Retire(CacheState& cache, std::unordered_map<u32, std::unique_ptr<ScriptDecodedCode>>::iterator it) {
  if (it->second->pins != 0) {
    it->second->retired = true;
    cache.retired.push_back(std::move(it->second));
  }
  cache.live.erase(it);
}

const tol::StateResetRegistrar g_reset("script decoded code", [] {
  CacheState& cache = Cache();
  // Retire erases the entry, so the loop takes the first one each time instead of advancing.
  // Pinned forms stay on the retired list until their runs let go.
  while (!cache.live.empty()) {
    Retire(cache, cache.live.begin());
  }
  cache.generalPathOnly = false;
});

}  // namespace

const std::array<IntOp, ScriptOperator::Count>& IntOps() {
  static const std::array<IntOp, ScriptOperator::Count> table = [] {
    std::array<IntOp, ScriptOperator::Count> t{};
    for (s32 op = ScriptOperator::FirstBinary; op < ScriptOperator::Count; ++op) {
      // The table is derived from the handlers that the general dispatch uses for two integers, so
      // the two cannot drift apart: an operator with any other handler stays None and is not
      // joined. Entries below the first binary operator are also None.
      ScriptOpHandler h = ScriptOp::BinaryHandler(op, ScriptOpRow::Int, ScriptOpRow::Int);
      IntOp& cell = t[static_cast<size_t>(op)];
      cell = h == &ScriptOp::AddInt            ? IntOp::Add
             : h == &ScriptOp::SubtractInt     ? IntOp::Subtract
             : h == &ScriptOp::MultiplyInt     ? IntOp::Multiply
             : h == &ScriptOp::LessInt         ? IntOp::Less
             : h == &ScriptOp::LessEqualInt    ? IntOp::LessEqual
             : h == &ScriptOp::GreaterInt      ? IntOp::Greater
             : h == &ScriptOp::GreaterEqualInt ? IntOp::GreaterEqual
             : h == &ScriptOp::EqualInt        ? IntOp::Equal
             : h == &ScriptOp::NotEqualInt     ? IntOp::NotEqual
             : h == &ScriptOp::AndInt          ? IntOp::And
             : h == &ScriptOp::OrInt           ? IntOp::Or
             : h == &ScriptOp::XorInt          ? IntOp::Xor
                                               : IntOp::None;
    }
    return t;
  }();
  return table;
}

// Numbers the joins that have a kind of their own, or gives -1. Arithmetic and bitwise operators
// take 0 to 11, each with push or store; comparisons start at 12, each with one of the two jumps,
// so Less with JumpTrue is 12. The arithmetic relies on the order of the enumerators within each
// family, so reordering them changes the kinds.
s32 NaturalGroupIndex(IntOp op, u8 sink) {
  switch (op) {
    case IntOp::Add:
    case IntOp::Subtract:
    case IntOp::Multiply:
      if (sink == CellSink::Push || sink == CellSink::Store) {
        return (static_cast<s32>(op) - static_cast<s32>(IntOp::Add)) * 2 + sink;
      }
      return -1;
    case IntOp::And:
    case IntOp::Or:
    case IntOp::Xor:
      if (sink == CellSink::Push || sink == CellSink::Store) {
        return (3 + static_cast<s32>(op) - static_cast<s32>(IntOp::And)) * 2 + sink;
      }
      return -1;
    case IntOp::Less:
    case IntOp::LessEqual:
    case IntOp::Greater:
    case IntOp::GreaterEqual:
    case IntOp::Equal:
    case IntOp::NotEqual:
      if (sink == CellSink::JumpTrue || sink == CellSink::JumpFalse) {
        return 12 + (static_cast<s32>(op) - static_cast<s32>(IntOp::Less)) * 2 + (sink - CellSink::JumpTrue);
      }
      return -1;
    case IntOp::None:
      break;
  }
  return -1;
}

ScriptCodeCell DecodeScriptCell(const u8* code, u32 size, u32 p) { return Decoder(code, size).Decode(p); }

// The cells come from calloc, so they must go back through free and not delete.
ScriptDecodedCode::~ScriptDecodedCode() { std::free(cells); }

namespace ScriptCodeCache {

// Returns a form with one more pin, which the caller gives back through Release. A module address
// may come to hold other code, so the base and size must match as well; otherwise the old form is
// retired and a new one made. The contents are not compared, so code changed in place needs a
// Forget first.
ScriptDecodedCode* Acquire(u32 module, u32 code_base, u32 size) {
  CacheState& cache = Cache();
  auto it = cache.live.find(module);
  if (it != cache.live.end()) {
    ScriptDecodedCode* code = it->second.get();
    if (code->codeBase == code_base && code->size == size) {
      ++code->pins;
      return code;
    }
    Retire(cache, it);
  }
  // Zeroed memory is all Undecoded; large forms come as untouched pages.
  auto* cells = static_cast<ScriptLinkedCell*>(std::calloc(u64{size} + 1, sizeof(ScriptLinkedCell)));
  // There is one cell more than there are bytes, for the offset just past the end, which decodes
  // as OffCode. On failure the caller gets null, and an outdated form for this module is already
  // gone.
  if (cells == nullptr) {
    return nullptr;
  }
  auto code = std::make_unique<ScriptDecodedCode>();
  code->module = module;
  code->codeBase = code_base;
  code->size = size;
  code->cells = cells;
  code->pins = 1;
  // Taken before the move below, which leaves `code` empty.
  ScriptDecodedCode* held = code.get();
  cache.live.emplace(module, std::move(code));
  return held;
}

void Release(ScriptDecodedCode* code) {
  // A form still in the map stays there with no pins, ready for the next Acquire. Only a retired
  // one is freed at zero.
  if (--code->pins != 0 || !code->retired) {
    return;
  }
  // Removing the entry destroys the form, so the caller's pointer must not be used after this.
  std::erase_if(Cache().retired, [code](const auto& held) { return held.get() == code; });
}

// Does nothing for a module that has no form. Running code keeps its pinned form, and a later
// Acquire builds a new one.
void Forget(u32 module) {
  CacheState& cache = Cache();
  if (auto it = cache.live.find(module); it != cache.live.end()) {
    Retire(cache, it);
  }
}

void ForgetRange(u32 begin, u32 size) {
  CacheState& cache = Cache();
  for (auto it = cache.live.begin(); it != cache.live.end();) {
    // The iterator moves on before the entry can be erased; erasing from this kind of map leaves
    // iterators to other entries valid.
    auto here = it++;
    // One unsigned comparison covers both ends. With begin 0x1000 and size 0x100, address 0x10FF
    // gives 0xFF and matches, while 0x0FFF wraps to 0xFFFFFFFF and does not. A size of zero
    // matches nothing.
    if (here->first - begin < size) {
      Retire(cache, here);
    }
  }
}

// Retired forms that are still pinned are not counted.
u32 Size() { return static_cast<u32>(Cache().live.size()); }

void SetGeneralPathOnly(bool on) { Cache().generalPathOnly = on; }
bool GeneralPathOnly() { return Cache().generalPathOnly; }

}  // namespace ScriptCodeCache
