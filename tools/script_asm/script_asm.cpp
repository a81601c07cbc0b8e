/*
 * Turns the text form of a script into the bytes of a module in two passes. Run cuts the source
 * into statements, and Line tokenizes each one and records labels, instructions and declarations
 * while codeSize_ counts the code bytes. Once the whole source is read, Layout gives the tables,
 * containers and texts their places, and Emit then writes the bytes, turning names into distances
 * and indexes. An error found on the way is thrown as a Failure, which Assemble catches and turns
 * into the error text.
 */
#include "tools/script_asm/script_asm.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "kit/core/big_endian_bytes.h"
#include "port/game/core/names/name_hash.h"
#include "port/game/script/vm/script_abi.h"
#include "port/game/script/vm/script_module.h"
#include "port/game/script/vm/script_opcode.h"

namespace orv::script_asm {
namespace {

using tol::s32;
using tol::s64;
using tol::u32;
using tol::u8;

// --- tokens ---------------------------------------------------------------------

enum class Tok { Ident, Number, String, Hash, Punct };

// A number stays in its source spelling, since only the operand that takes it decides its range
// and whether it is an integer or a float. `punct` is set for Punct tokens alone and is 0
// otherwise.
struct Token {
  Tok kind;
  std::string text;  // identifier, number spelling, decoded string or hashed name
  char punct = 0;
};

// Carries no line number; Assembler keeps the current line and Assemble adds it to the message.
struct Failure {
  std::string message;
};

[[noreturn]] void Throw(std::string message) { throw Failure{std::move(message)}; }

// A dot counts as a letter, so .const and push.int are single identifiers. The cast matters
// because isalpha is undefined for negative char values.
bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// Expects *i at the opening quote and leaves it just after the closing one. The result has its
// escapes decoded.
std::string ReadString(std::string_view line, size_t* i) {
  std::string out;
  ++*i;  // opening quote
  while (*i < line.size()) {
    char c = line[*i];
    if (c == '"') {
      ++*i;
      return out;
    }
    if (c == '\\') {
      // A backslash at the very end has nothing to escape, so the text counts as not closed.
      if (*i + 1 >= line.size()) {
        break;
      }
      char e = line[*i + 1];
      *i += 2;
      switch (e) {
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case '0':
          out += '\0';
          break;
        case '\\':
          out += '\\';
          break;
        case '"':
          out += '"';
          break;
        case 'x': {
          if (*i + 2 > line.size()) {
            Throw("a \\x escape needs two hex digits");
          }
          unsigned value = 0;
          auto r = std::from_chars(line.data() + *i, line.data() + *i + 2, value, 16);
          // from_chars stops at the first character that is no hex digit, so the end pointer is
          // what demands two digits: \x41 gives the byte 0x41, while \x4g stops after the 4 and is
          // refused.
          if (r.ptr != line.data() + *i + 2) {
            Throw("a \\x escape needs two hex digits");
          }
          out += static_cast<char>(value);
          *i += 2;
          break;
        }
        default:
          Throw(fmt::format("unknown escape \\{}", e));
      }
      continue;
    }
    out += c;
    ++*i;
  }
  Throw("a text is not closed");
}

// Splits one statement into tokens. A semicolon seen by this loop starts a comment, because
// ReadString has already consumed those inside quotes.
std::vector<Token> Tokenize(std::string_view line) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ';') {
      break;
    }
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
      continue;
    }
    if (c == '"') {
      tokens.push_back({Tok::String, ReadString(line, &i)});
      continue;
    }
    if (c == '#') {
      ++i;
      // The quoted form allows names that are no identifiers, such as #"a b".
      if (i < line.size() && line[i] == '"') {
        tokens.push_back({Tok::Hash, ReadString(line, &i)});
        continue;
      }
      size_t start = i;
      while (i < line.size() && IdentChar(line[i])) {
        ++i;
      }
      if (start == i) {
        Throw("# needs a name");
      }
      tokens.push_back({Tok::Hash, std::string(line.substr(start, i - start))});
      continue;
    }
    // A sign is part of a number only directly before a digit or inf; "- 5" fails as an unexpected
    // character.
    bool sign = (c == '-' || c == '+') && i + 1 < line.size() &&
                (std::isdigit(static_cast<unsigned char>(line[i + 1])) || line.substr(i + 1, 3) == "inf");
    if (std::isdigit(static_cast<unsigned char>(c)) || sign) {
      size_t start = i++;
      // A sign after an e continues the number, as in 1e-5. In a spelling that starts with 0x the
      // e is a digit, so 0x1e-5 ends before the minus.
      while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '.' ||
                                 ((line[i] == '-' || line[i] == '+') && (line[i - 1] == 'e' || line[i - 1] == 'E') &&
                                  line.substr(start, 2) != "0x"))) {
        ++i;
      }
      tokens.push_back({Tok::Number, std::string(line.substr(start, i - start))});
      continue;
    }
    if (IdentStart(c)) {
      size_t start = i;
      while (i < line.size() && IdentChar(line[i])) {
        ++i;
      }
      tokens.push_back({Tok::Ident, std::string(line.substr(start, i - start))});
      continue;
    }
    if (std::strchr(",:[]{}", c) != nullptr) {
      tokens.push_back({Tok::Punct, std::string(1, c), c});
      ++i;
      continue;
    }
    Throw(fmt::format("unexpected character '{}'", c));
  }
  return tokens;
}

// A cursor over one line's tokens.
class Tokens {
 public:
  explicit Tokens(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  bool Done() const { return at_ >= tokens_.size(); }
  // Throws at the end of the line, so callers can take required tokens without testing Done first.
  const Token& Peek() const {
    if (Done()) {
      Throw("the line ends too early");
    }
    return tokens_[at_];
  }
  Token Next() {
    const Token& t = Peek();
    ++at_;
    return t;
  }
  bool IsPunct(char c) const { return !Done() && tokens_[at_].kind == Tok::Punct && tokens_[at_].punct == c; }
  void Expect(char c) {
    if (!IsPunct(c)) {
      Throw(fmt::format("'{}' expected", c));
    }
    ++at_;
  }
  // On a mismatch the cursor stays put, which is how optional punctuation is read, such as the
  // comma after a .const name.
  bool Accept(char c) {
    if (IsPunct(c)) {
      ++at_;
      return true;
    }
    return false;
  }
  // Operands are separated by commas.
  void Separator() {
    if (!Done()) {
      Expect(',');
    }
  }
  // Makes leftover tokens an error instead of ignoring them.
  void End() const {
    if (!Done()) {
      Throw(fmt::format("unexpected '{}'", tokens_[at_].text));
    }
  }

 private:
  std::vector<Token> tokens_;
  size_t at_ = 0;
};

// Accepts a sign, an optional 0x and digits. The magnitude may reach 0xFFFFFFFF and the sign is
// applied in 64 bits, so the result can lie outside both 32-bit types; Ranged narrows it to the
// operand.
s64 ParseInteger(const Token& t) {
  if (t.kind != Tok::Number) {
    Throw(fmt::format("a number expected, not '{}'", t.text));
  }
  std::string_view s = t.text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  u64 value = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), value, base);
  // The end pointer check refuses leftovers: 1.5 stops at the point. A bare 0x is too short for
  // the prefix test above, is read as decimal 0 and fails at the x.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || value > 0xFFFFFFFFull) {
    Throw(fmt::format("'{}' is not a 32-bit integer", t.text));
  }
  return negative ? -static_cast<s64>(value) : static_cast<s64>(value);
}

// Checks before the caller casts to the operand's width. With limits -128 to 255, -1 is accepted
// and later stored as 0xFF, while 256 is an error and not a silent 0.
s64 Ranged(const Token& t, s64 lo, s64 hi) {
  s64 v = ParseInteger(t);
  if (v < lo || v > hi) {
    Throw(fmt::format("{} does not fit the operand ({} to {})", t.text, lo, hi));
  }
  return v;
}

float ParseFloat(const Token& t) {
  // Unsigned nan and inf begin with a letter and so arrive as identifiers; a signed inf arrives as
  // a Number and is handled below.
  if (t.kind == Tok::Ident && (t.text == "nan" || t.text == "inf")) {
    return t.text == "nan" ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  }
  if (t.kind != Tok::Number) {
    Throw(fmt::format("a number expected, not '{}'", t.text));
  }
  if (t.text == "-inf" || t.text == "+inf") {
    return t.text[0] == '-' ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }
  // A hex spelling gives a value, not a bit pattern: 0x10 is 16.0.
  if (t.text.find("0x") != std::string::npos) {
    return static_cast<float>(ParseInteger(t));
  }
  char* end = nullptr;
  double v = std::strtod(t.text.c_str(), &end);
  // strtod stops where the number ends, so a spelling such as 1.2.3 is caught here.
  if (end != t.text.c_str() + t.text.size()) {
    Throw(fmt::format("'{}' is not a number", t.text));
  }
  return static_cast<float>(v);
}

// A name, with or without #, is hashed; a number is taken as the identifier itself, with negative
// ones kept as their 32-bit pattern, so -1 is 0xFFFFFFFF.
u32 HashOf(const Token& t) {
  if (t.kind == Tok::Hash || t.kind == Tok::Ident) {
    return NameId(t.text);
  }
  return static_cast<u32>(Ranged(t, std::numeric_limits<s32>::min(), 0xFFFFFFFFll));
}

// --- instructions -------------------------------------------------------------------

enum class Arg {
  // A kind decides both the size counted by ArgSize and the spellings accepted by EmitInstruction,
  // so a new kind has to be added to both.
  U8,
  S8,
  U16,
  S16,
  U32,
  F32,
  // The one kind of varying size: the bytes of the text and a closing zero.
  Text,
  // Signed distance from the end of the instruction to a label.
  Rel16,
  Rel32,
  // Like Rel16, but it can also name a .string label in the text pool.
  TextRel16,
  Const8,
  Const16,
  Source,
  Line,
  Operator,
  Hash,
  Type
};

// `args` lists the operands in the order they are written in the source and stored after the
// opcode byte.
struct Mnemonic {
  u8 opcode;
  std::vector<Arg> args;
};

// Must agree with what EmitInstruction writes, because label positions are computed from these
// sizes before any byte exists. Text also lands in the default, but both callers handle it before
// asking.
u32 ArgSize(Arg a) {
  switch (a) {
    case Arg::U8:
    case Arg::S8:
    case Arg::Const8:
    case Arg::Operator:
    case Arg::Type:
      return 1;
    case Arg::U16:
    case Arg::S16:
    case Arg::Rel16:
    case Arg::TextRel16:
    case Arg::Const16:
    case Arg::Source:
    case Arg::Line:
      return 2;
    default:
      return 4;
  }
}

// Serves the operand of `op` as well as the one-byte operator instructions that Mnemonics adds.
const std::unordered_map<std::string, s32>& OperatorNames() {
  namespace O = ScriptOperator;
  static const std::unordered_map<std::string, s32> names = {
      {"neg", O::Negate}, {"compl", O::Complement}, {"to.float", O::ToFloat}, {"to.int", O::ToInt},
      {"to.id", O::ToId}, {"to.str", O::ToString},  {"to.nil", O::ToNil},     {"not", O::LogicalNot},
      {"plus", O::Plus},  {"mul", O::Multiply},     {"div", O::Divide},       {"rem", O::Remainder},
      {"add", O::Add},    {"sub", O::Subtract},     {"shl", O::ShiftLeft},    {"shr", O::ShiftRight},
      {"lt", O::Less},    {"le", O::LessEqual},     {"gt", O::Greater},       {"ge", O::GreaterEqual},
      {"eq", O::Equal},   {"ne", O::NotEqual},      {"and", O::BitAnd},       {"xor", O::BitXor},
      {"or", O::BitOr},   {"land", O::LogicalAnd},  {"lor", O::LogicalOr},
  };
  return names;
}

// Built on the first call and not changed afterwards, so an Instruction can keep a pointer to its
// entry.
const std::unordered_map<std::string, Mnemonic>& Mnemonics() {
  namespace Op = ScriptOpcode;
  using A = Arg;
  static const std::unordered_map<std::string, Mnemonic> table = [] {
    std::unordered_map<std::string, Mnemonic> t = {
        {"end", {Op::End, {}}},
        {"push.int", {Op::PushInt, {A::U32}}},
        {"push.uint", {Op::PushUInt, {A::U32}}},
        {"push.float", {Op::PushFloat, {A::F32}}},
        {"push.text", {Op::PushInlineText, {A::Text}}},
        {"push.textat", {Op::PushTextAt, {A::TextRel16}}},
        {"copy.32", {Op::CopySlot32, {A::U32}}},
        {"copy", {Op::CopySlot8, {A::U8}}},
        {"copy.16", {Op::CopySlot16, {A::S16}}},
        {"const", {Op::PushConstant, {A::Const16}}},
        {"arg.32", {Op::PushArg32, {A::U32}}},
        {"arg", {Op::PushArg8, {A::U8}}},
        {"arg.16", {Op::PushArg16, {A::S16}}},
        {"op", {Op::Operator, {A::Operator}}},
        {"store.32", {Op::StoreSlot32, {A::U32}}},
        {"store", {Op::StoreSlot8, {A::U8}}},
        {"store.16", {Op::StoreSlot16, {A::S16}}},
        {"nop", {Op::Nop, {}}},
        {"native", {Op::CallNative, {A::U8, A::U16}}},
        {"jump.true", {Op::JumpIfTrue, {A::Rel16}}},
        {"jump.false", {Op::JumpIfFalse, {A::Rel16}}},
        {"jump", {Op::Jump, {A::Rel16}}},
        {"discard", {Op::Discard, {A::U8}}},
        {"push.zero", {Op::PushZero, {}}},
        {"pop", {Op::DiscardOne, {}}},
        {"discard.plus1", {Op::DiscardPlusOne, {A::U8}}},
        {"call", {Op::Call, {A::U8, A::Rel32}}},
        {"return", {Op::Return, {}}},
        {"discard.zero", {Op::DiscardPushZero, {A::U8, A::U32}}},
        {"yield", {Op::Yield, {}}},
        {"arg.index", {Op::PushArgByIndex, {}}},
        {"count", {Op::Count, {}}},
        {"typeof", {Op::TypeOf, {}}},
        {"nop.alt", {Op::NopAlt, {}}},
        {"create", {Op::Create, {A::Type, A::U8, A::U32}}},
        {"index", {Op::Index, {}}},
        {"assign.slot", {Op::AssignPathSlot, {A::U8, A::S16}}},
        {"debug", {Op::Debug, {}}},
        {"debug.word", {Op::DebugWord, {A::U32}}},
        {"var.store", {Op::StoreVariable, {A::S16}}},
        {"assign.var", {Op::AssignPathVariable, {A::U8, A::S16}}},
        {"var.push", {Op::PushVariable, {A::S16}}},
        {"remove", {Op::Remove, {}}},
        {"new.text", {Op::NewInlineText, {A::Text}}},
        {"new.textat", {Op::NewTextAt, {A::TextRel16}}},
        {"global.store", {Op::StoreGlobal, {A::Hash}}},
        {"assign.global", {Op::AssignPathGlobal, {A::U8, A::Hash}}},
        {"global.push", {Op::PushGlobal, {A::Hash}}},
        {"assert", {Op::Assert, {}}},
        {"push.nil", {Op::PushNil, {}}},
        {"native.at", {Op::CallNativeAt, {A::U8, A::U16, A::Source, A::Line}}},
        {"yield.at", {Op::YieldAt, {A::Source, A::Line}}},
        {"call.at", {Op::CallAt, {A::U8, A::Rel32, A::Source, A::Line}}},
        {"discard.zero.skip", {Op::DiscardPushZeroSkip, {A::U8, A::U32, A::U32}}},
        {"push.int8", {Op::PushIntS8, {A::S8}}},
        {"push.int16", {Op::PushIntS16, {A::S16}}},
        {"push.intu8", {Op::PushIntU8, {A::U8}}},
        {"push.intu16", {Op::PushIntU16, {A::U16}}},
        {"push.uint8", {Op::PushUIntU8, {A::U8}}},
        {"push.uint16", {Op::PushUIntU16, {A::U16}}},
        {"var.push8", {Op::PushVariable8, {A::U8}}},
        {"const.8", {Op::PushConstant8, {A::Const8}}},
        {"return.alt", {Op::ReturnAlt, {}}},
        {"derive", {Op::Derive, {}}},
        {"call.dyn", {Op::CallDynamic, {A::U8}}},
        {"call.dynat", {Op::CallDynamicAt, {A::U8, A::Source, A::Line}}},
        {"push.handle", {Op::PushHandle, {A::U32}}},
    };
    // Gives each operator an instruction of its own: `add` is the single byte FirstOperator +
    // O::Add, where `op add` takes an opcode and an operand byte.
    for (const auto& [name, index] : OperatorNames()) {
      t[name] = {static_cast<u8>(Op::FirstOperator + index), {}};
    }
    return t;
  }();
  return table;
}

// --- stored values ---------------------------------------------------------------------

struct Value;
using ValuePtr = std::shared_ptr<Value>;

// One node of a constant's value. Nodes are shared because `same` puts an existing node into a
// second place, and both places then refer to one stored object.
struct Value {
  enum class Kind { Plain, Text, Array, Table, Raw };
  Kind kind = Kind::Plain;
  u32 payload = 0;  // plain and raw
  u32 type = 0;     // plain: the type code; text: 5 or 6; raw: the type word
  std::string text;
  std::vector<ValuePtr> elements;  // array elements; table keys and values alternate
  // Where layout put the object (containers) or the text.
  u32 placed = 0;
  // Set on the first visit by LayoutValue, so that a shared node is placed once.
  bool laidOut = false;
};

// The order the machine's tables keep: kinds by type code (the two text
// types are one kind), then floats by value, integers signed, texts by
// their bytes and everything else by payload.
int CompareKeys(const Value& a, const Value& b) {
  // Maps both text types to one kind, so text "a" and counted "a" compare as the same key.
  auto kind = [](const Value& v) -> s32 {
    if (v.kind == Value::Kind::Text) {
      return ScriptType::String;
    }
    s32 t = static_cast<s32>(v.type);
    return t == ScriptType::StaticString ? ScriptType::String : t;
  };
  s32 ka = kind(a);
  s32 kb = kind(b);
  if (ka != kb) {
    return ka < kb ? -1 : 1;
  }
  if (ka == ScriptType::String) {
    // Compares the common length first, then the shorter text comes first: "ab" before "abc".
    int c = std::memcmp(a.text.data(), b.text.data(), std::min(a.text.size(), b.text.size()));
    if (c != 0) {
      return c < 0 ? -1 : 1;
    }
    return a.text.size() < b.text.size() ? -1 : a.text.size() > b.text.size() ? 1 : 0;
  }
  // This is a consistent order only without NaN, which ParseValue refuses as a key. 0.0 and -0.0
  // compare equal and so count as the same key.
  if (ka == ScriptType::Float) {
    float fa = std::bit_cast<float>(a.payload);
    float fb = std::bit_cast<float>(b.payload);
    return fa < fb ? -1 : fb < fa ? 1 : 0;
  }
  // The payload is compared as signed, so -1, stored as 0xFFFFFFFF, sorts before 1.
  if (ka == ScriptType::Int) {
    s32 ia = static_cast<s32>(a.payload);
    s32 ib = static_cast<s32>(b.payload);
    return ia < ib ? -1 : ia > ib ? 1 : 0;
  }
  return a.payload < b.payload ? -1 : a.payload > b.payload ? 1 : 0;
}

// A statement that yields code, kept until Emit. Operands stay tokens because a label or constant
// they name may be declared further down. `position` counts from the start of the code, and a null
// `mnemonic` marks the raw bytes of .byte.
struct Instruction {
  int line;
  const Mnemonic* mnemonic;
  std::vector<Token> operands;  // one token per argument
  std::vector<u8> raw;          // .byte
  u32 position;
  u32 size;
};

// `name` is what operands use to refer to the entry; `text` is what goes into the module.
struct SourceName {
  std::string name;
  std::string text;
};

// Holds everything collected from one source. Nothing is reset and Run moves the bytes out at the
// end, so each source needs a fresh Assembler.
class Assembler {
 public:
  Module Run(std::string_view source);
  // The source line being worked on, 0 outside any.
  int line() const { return line_; }

 private:
  void Line(std::string_view line);
  void Directive(const std::string& name, Tokens& tokens);
  void AddInstruction(const std::string& name, Tokens& tokens);
  ValuePtr ParseValue(Tokens& tokens);
  void Layout();
  void LayoutValue(const ValuePtr& v);
  u32 PlaceText(const std::string& text);
  void Emit();
  void EmitInstruction(const Instruction& in);
  void EmitValue(u32 at, const Value& v);
  void EmitContainer(const Value& v);

  // These write into bytes_, which gets its size at the end of Layout, so they cannot be used
  // while the source is still being read.
  void Put8(u32 at, u8 v) { bytes_[at] = v; }
  void Put16(u32 at, u32 v) { tol::StoreBigEndian16(&bytes_[at], v); }
  void Put32(u32 at, u32 v) { tol::StoreBigEndian32(&bytes_[at], v); }

  std::string signature_ = kScriptModuleSignature;
  u32 stackStep_ = 32;
  s32 variables_ = 0;
  std::vector<u32> imports_;
  std::vector<SourceName> sources_;
  std::vector<std::pair<std::string, std::string>> functions_;  // label, name or #hash spelling
  // Label and name identifier. The label is looked up in Emit, so .function may come before the
  // code it names.
  std::vector<std::pair<std::string, u32>> functionHashes_;
  // In declaration order, which is the index that `const` operands store.
  std::vector<std::pair<std::string, ValuePtr>> constants_;
  // The same nodes by name, for `same` and for refusing a second declaration.
  std::unordered_map<std::string, ValuePtr> constantByName_;
  std::vector<std::pair<std::string, std::string>> strings_;  // .string label, text
  std::vector<Instruction> code_;
  // Positions counted from the start of the code, not of the module.
  std::map<std::string, u32> labels_;
  // Labels read but not yet followed by code; the next instruction or .byte gives them their
  // position.
  std::vector<std::string> pendingLabels_;
  // Bytes of code so far, which is also the position of the next instruction.
  u32 codeSize_ = 0;
  int line_ = 0;

  // Layout.
  u32 codeOffset_ = 0;
  // This and the other table offsets count from the start of the module.
  u32 functionTable_ = 0;
  u32 valueTable_ = 0;
  u32 importTable_ = 0;
  u32 sourceTable_ = 0;
  u32 containers_ = 0;
  // Bytes reserved for containers so far, counted from containers_.
  u32 containerEnd_ = 0;
  u32 pool_ = 0;
  std::string poolBytes_;
  std::unordered_map<std::string, u32> poolIndex_;
  // Containers in the order they were placed. The pointers stay valid because constants_ keeps the
  // nodes alive.
  std::vector<const Value*> containerOrder_;
  // Offsets within the text pool, since pool_ is not known until the containers are counted.
  std::map<std::string, u32> stringLabels_;
  std::vector<u8> bytes_;
};

// Handles one whole statement: any labels first, then at most one instruction or directive.
void Assembler::Line(std::string_view line) {
  Tokens tokens(Tokenize(line));
  if (tokens.Done()) {
    return;
  }
  // Labels: name followed by a colon, any number before the statement.
  while (!tokens.Done()) {
    const Token& t = tokens.Peek();
    if (t.kind != Tok::Ident) {
      break;
    }
    std::string name = t.text;
    tokens.Next();
    if (tokens.Accept(':')) {
      // Pending labels have no entry in labels_ yet, so both places must be searched: "a: a: nop"
      // is caught by the second.
      if (labels_.contains(name) ||
          std::find(pendingLabels_.begin(), pendingLabels_.end(), name) != pendingLabels_.end()) {
        Throw(fmt::format("label '{}' is defined twice", name));
      }
      pendingLabels_.push_back(name);
      continue;
    }
    // An identifier without a colon is the instruction itself, and its operands are what the
    // cursor has left.
    AddInstruction(name, tokens);
    return;
  }
  if (tokens.Done()) {
    return;
  }
  Throw(fmt::format("a statement expected, not '{}'", tokens.Peek().text));
}

// Records an instruction and counts its size without writing anything. Operand values are checked
// later, in EmitInstruction.
void Assembler::AddInstruction(const std::string& name, Tokens& tokens) {
  if (name[0] == '.') {
    Directive(name, tokens);
    return;
  }
  auto it = Mnemonics().find(name);
  if (it == Mnemonics().end()) {
    Throw(fmt::format("unknown instruction '{}'", name));
  }
  // The size starts at 1 for the opcode byte.
  Instruction in{line_, &it->second, {}, {}, codeSize_, 1};
  const auto& args = it->second.args;
  for (size_t i = 0; i < args.size(); ++i) {
    if (i > 0) {
      tokens.Expect(',');
    }
    in.operands.push_back(tokens.Next());
    // push.text "hi" counts 1 + 2 + 1 = 4 bytes, the last for the closing zero.
    in.size += args[i] == Arg::Text ? static_cast<u32>(in.operands.back().text.size()) + 1 : ArgSize(args[i]);
    if (args[i] == Arg::Text && in.operands.back().kind != Tok::String) {
      Throw("a text in quotes expected");
    }
  }
  tokens.End();
  // Labels are bound here and not in Line, so a label followed by a directive such as .import
  // still names the next code.
  for (const std::string& label : pendingLabels_) {
    labels_[label] = codeSize_;
  }
  pendingLabels_.clear();
  codeSize_ += in.size;
  code_.push_back(std::move(in));
}

// Reads a kind word and what belongs to it, calling itself for array elements and table entries.
// It returns a new node except for `same`, which returns the existing one.
ValuePtr Assembler::ParseValue(Tokens& tokens) {
  Token head = tokens.Next();
  auto v = std::make_shared<Value>();
  if (head.kind != Tok::Ident) {
    Throw(fmt::format("a value expected, not '{}'", head.text));
  }
  const std::string& k = head.text;
  if (k == "nil") {
    v->type = ScriptType::Nil;
  } else if (k == "int") {
    v->type = ScriptType::Int;
    v->payload = static_cast<u32>(Ranged(tokens.Next(), std::numeric_limits<s32>::min(), 0xFFFFFFFFll));
  } else if (k == "uint" || k == "handle" || k == "object") {
    v->type = k == "uint" ? ScriptType::UInt : k == "handle" ? ScriptType::Handle : ScriptType::ObjectAddress;
    v->payload = HashOf(tokens.Next());
  } else if (k == "float") {
    v->type = ScriptType::Float;
    v->payload = std::bit_cast<u32>(ParseFloat(tokens.Next()));
  } else if (k == "text" || k == "counted") {
    Token t = tokens.Next();
    if (t.kind != Tok::String) {
      Throw("a text in quotes expected");
    }
    v->kind = Value::Kind::Text;
    v->type = k == "text" ? ScriptType::StaticString : ScriptType::String;
    v->text = t.text;
  } else if (k == "array") {
    v->kind = Value::Kind::Array;
    tokens.Expect('[');
    // The empty array is tested first because the loop expects at least one value; for the same
    // reason a trailing comma is an error.
    if (!tokens.Accept(']')) {
      do {
        v->elements.push_back(ParseValue(tokens));
      } while (tokens.Accept(','));
      tokens.Expect(']');
    }
  } else if (k == "table") {
    v->kind = Value::Kind::Table;
    tokens.Expect('{');
    std::vector<std::pair<ValuePtr, ValuePtr>> entries;
    if (!tokens.Accept('}')) {
      do {
        ValuePtr key = ParseValue(tokens);
        tokens.Expect(':');
        ValuePtr value = ParseValue(tokens);
        // Tested on the parsed node and not on the kind word, because `same` can bring in a
        // container too.
        if (key->kind == Value::Kind::Array || key->kind == Value::Kind::Table || key->kind == Value::Kind::Raw) {
          Throw("a table key is a number, a name or a text");
        }
        if (key->type == ScriptType::Float && std::isnan(std::bit_cast<float>(key->payload))) {
          Throw("NaN orders with nothing and cannot be a key");
        }
        entries.emplace_back(std::move(key), std::move(value));
      } while (tokens.Accept(','));
      tokens.Expect('}');
    }
    // The source may list entries in any order: {int 2: nil, int -1: nil} is stored with -1 first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return CompareKeys(*a.first, *b.first) < 0; });
    for (size_t i = 1; i < entries.size(); ++i) {
      // After sorting, equal keys are neighbours, so comparing each with the one before finds them
      // all.
      if (CompareKeys(*entries[i - 1].first, *entries[i].first) == 0) {
        Throw("a table has the same key twice");
      }
    }
    for (auto& [key, value] : entries) {
      v->elements.push_back(key);
      v->elements.push_back(value);
    }
  } else if (k == "same") {
    Token name = tokens.Next();
    auto it = constantByName_.find(name.text);
    if (it == constantByName_.end()) {
      Throw(fmt::format("no constant '{}' before this one", name.text));
    }
    // Hands back the node itself, not a copy, so both uses end up pointing at one object or text.
    return it->second;
  } else if (k == "raw") {
    // Both words are given literally and written as they stand, with no fix-up flag added.
    v->kind = Value::Kind::Raw;
    v->payload = static_cast<u32>(Ranged(tokens.Next(), std::numeric_limits<s32>::min(), 0xFFFFFFFFll));
    tokens.Accept(',');
    v->type = static_cast<u32>(Ranged(tokens.Next(), std::numeric_limits<s32>::min(), 0xFFFFFFFFll));
  } else {
    Throw(fmt::format("unknown value kind '{}'", k));
  }
  return v;
}

// Applies one directive. Apart from .byte these only record declarations and add no code, so
// codeSize_ and the pending labels stay as they are.
void Assembler::Directive(const std::string& name, Tokens& tokens) {
  if (name == ".signature") {
    Token t = tokens.Next();
    // Emit copies the signature to the start of the header, and this limit keeps it clear of the
    // offsets stored from byte 12 on.
    if (t.kind != Tok::String || t.text.size() > kScriptModuleSignatureLength) {
      Throw("a signature is a text of at most seven characters");
    }
    signature_ = t.text;
  } else if (name == ".stack") {
    stackStep_ = static_cast<u32>(Ranged(tokens.Next(), std::numeric_limits<s32>::min(), 0xFFFFFFFFll));
  } else if (name == ".variables") {
    variables_ = static_cast<s32>(Ranged(tokens.Next(), std::numeric_limits<s32>::min(), 0x7FFFFFFF));
  } else if (name == ".import") {
    imports_.push_back(HashOf(tokens.Next()));
  } else if (name == ".source") {
    Token label = tokens.Next();
    tokens.Accept(',');
    Token text = tokens.Next();
    if (label.kind != Tok::Ident || text.kind != Tok::String) {
      Throw(".source takes a name and a text");
    }
    for (const SourceName& s : sources_) {
      if (s.name == label.text) {
        Throw(fmt::format("source '{}' is declared twice", label.text));
      }
    }
    sources_.push_back({label.text, text.text});
  } else if (name == ".function") {
    Token label = tokens.Next();
    if (label.kind != Tok::Ident) {
      Throw(".function takes a label");
    }
    std::string spelling = label.text;
    // The comma is optional. Without a second operand the function's identifier is the hash of its
    // label; a text is hashed, and a number is used directly.
    if (tokens.Accept(',') || !tokens.Done()) {
      Token id = tokens.Next();
      if (id.kind == Tok::String) {
        spelling = id.text;
        functionHashes_.emplace_back(label.text, NameId(id.text));
      } else {
        functionHashes_.emplace_back(label.text, HashOf(id));
      }
    } else {
      functionHashes_.emplace_back(label.text, NameId(spelling));
    }
  } else if (name == ".const") {
    Token label = tokens.Next();
    if (label.kind != Tok::Ident || constantByName_.contains(label.text)) {
      Throw(".const takes a new name and a value");
    }
    tokens.Accept(',');
    ValuePtr v = ParseValue(tokens);
    constants_.emplace_back(label.text, v);
    // Entered only after the value is parsed, so a constant cannot contain itself through `same`,
    // and LayoutValue meets no cycles.
    constantByName_[label.text] = v;
  } else if (name == ".string") {
    Token label = tokens.Next();
    tokens.Accept(',');
    Token text = tokens.Next();
    if (label.kind != Tok::Ident || text.kind != Tok::String) {
      Throw(".string takes a label and a text");
    }
    strings_.emplace_back(label.text, text.text);
  } else if (name == ".byte") {
    // Raw bytes take a place in the code like an instruction, so pending labels are bound to them
    // and codeSize_ advances in the same way.
    Instruction in{line_, nullptr, {}, {}, codeSize_, 0};
    do {
      in.raw.push_back(static_cast<u8>(Ranged(tokens.Next(), -128, 255)));
    } while (tokens.Accept(','));
    in.size = static_cast<u32>(in.raw.size());
    for (const std::string& label : pendingLabels_) {
      labels_[label] = codeSize_;
    }
    pendingLabels_.clear();
    codeSize_ += in.size;
    code_.push_back(std::move(in));
  } else {
    Throw(fmt::format("unknown directive '{}'", name));
  }
  tokens.End();
}

// Returns the offset of the text in the pool, adding it once only: "ab" goes to 0, "c" then to 3
// after the closing zero, and a second "ab" answers 0 again.
u32 Assembler::PlaceText(const std::string& text) {
  auto it = poolIndex_.find(text);
  if (it != poolIndex_.end()) {
    return it->second;
  }
  u32 at = static_cast<u32>(poolBytes_.size());
  poolBytes_ += text;
  poolBytes_ += '\0';
  poolIndex_[text] = at;
  return at;
}

// Reserves space without writing, since pool_ is still unknown. Plain and raw values need none,
// because they fit in the slot that holds them.
void Assembler::LayoutValue(const ValuePtr& v) {
  if (v->laidOut) {
    return;
  }
  v->laidOut = true;
  switch (v->kind) {
    case Value::Kind::Text:
      v->placed = PlaceText(v->text);
      break;
    case Value::Kind::Array:
    case Value::Kind::Table:
      v->placed = containerEnd_;
      // A 16-byte head and 8 bytes per element; a table with one entry has two elements, key and
      // value, and takes 32 bytes. The space is taken before visiting the elements, so nested
      // containers follow their parent.
      containerEnd_ += 16 + static_cast<u32>(v->elements.size()) * 8;
      containerOrder_.push_back(v.get());
      for (const ValuePtr& e : v->elements) {
        LayoutValue(e);
      }
      break;
    default:
      break;
  }
}

// Rounds up to a multiple of four: 45 becomes 48, and 48 stays.
u32 Align4(u32 v) { return (v + 3) & ~3u; }

// Fixes the order of the module: header, code, functions, values, imports, sources, containers,
// texts. It needs the final codeSize_ and complete declarations, so it runs after the last
// statement.
void Assembler::Layout() {
  codeOffset_ = ScriptModule::kHeaderSize;
  functionTable_ = Align4(codeOffset_ + codeSize_);
  // Each table starts where the one before ends, after its count word and entries: two functions
  // take 4 + 2 * 8 = 20 bytes.
  valueTable_ = functionTable_ + 4 + static_cast<u32>(functionHashes_.size()) * 8;
  importTable_ = valueTable_ + 4 + static_cast<u32>(constants_.size()) * 8;
  sourceTable_ = importTable_ + 4 + static_cast<u32>(imports_.size()) * 4;
  // The source table has no count word, so only its entries are added.
  containers_ = sourceTable_ + static_cast<u32>(sources_.size()) * 4;
  containerEnd_ = 0;
  for (auto& [name, v] : constants_) {
    LayoutValue(v);
  }
  for (const auto& [label, text] : strings_) {
    // Checked here and not when .string is read, because a code label of that name may come later
    // in the source.
    if (stringLabels_.contains(label) || labels_.contains(label)) {
      Throw(fmt::format("label '{}' is defined twice", label));
    }
    stringLabels_[label] = PlaceText(text);
  }
  // The offsets are not kept; Emit finds them again through poolIndex_.
  for (const SourceName& s : sources_) {
    PlaceText(s.text);
  }
  pool_ = containers_ + containerEnd_;
  // Filling with zeros also settles the padding after the code and the header words that Emit does
  // not write.
  bytes_.assign(pool_ + poolBytes_.size(), 0);
}

// Writes an 8-byte slot: the payload word, then the type word.
void Assembler::EmitValue(u32 at, const Value& v) {
  switch (v.kind) {
    case Value::Kind::Plain:
    case Value::Kind::Raw:
      Put32(at, v.payload);
      Put32(at + 4, v.type);
      break;
    case Value::Kind::Text:
      // The stored distance counts from the payload word itself: a slot at 100 whose text lies at
      // 140 stores 40. The flag on the type word marks such a payload.
      Put32(at, pool_ + v.placed - at);
      Put32(at + 4, v.type | ScriptType::FixUpFlag);
      break;
    case Value::Kind::Array:
    case Value::Kind::Table:
      Put32(at, containers_ + v.placed - at);
      Put32(at + 4, (v.kind == Value::Kind::Array ? ScriptType::Array : ScriptType::Table) | ScriptType::FixUpFlag);
      break;
  }
}

// Writes the head and the element slots in the space LayoutValue reserved. Nested containers only
// get a slot here; Emit writes their own bytes in its walk over containerOrder_.
void Assembler::EmitContainer(const Value& v) {
  u32 object = containers_ + v.placed;
  u32 items = object + 16;
  // Table elements alternate keys and values, so the entry count is half their number.
  u32 count = static_cast<u32>(v.kind == Value::Kind::Array ? v.elements.size() : v.elements.size() / 2);
  Put32(object, count);
  Put32(object + 4, v.kind == Value::Kind::Array ? count : 0);
  // The element vector as a stored offset from the items word, bit 0 set.
  Put32(object + 8, (items - (object + 8)) | 1);
  Put16(object + 12, 0xFFFF);
  for (size_t i = 0; i < v.elements.size(); ++i) {
    EmitValue(items + static_cast<u32>(i) * 8, *v.elements[i]);
  }
}

// Writes one instruction at the position counted in the first pass, and converts and checks its
// operands.
void Assembler::EmitInstruction(const Instruction& in) {
  u32 at = codeOffset_ + in.position;
  if (in.mnemonic == nullptr) {
    std::copy(in.raw.begin(), in.raw.end(), bytes_.begin() + at);
    return;
  }
  // Lets an operand error found in this later pass still name the source line of the instruction.
  line_ = in.line;
  u32 end = at + in.size;  // relative targets count from here
  Put8(at++, in.mnemonic->opcode);
  const auto& args = in.mnemonic->args;
  for (size_t i = 0; i < args.size(); ++i) {
    const Token& t = in.operands[i];
    switch (args[i]) {
      case Arg::U8:
        // Takes signed and unsigned spellings alike: -1 and 255 both store 0xFF.
        Put8(at, static_cast<u8>(Ranged(t, -128, 255)));
        break;
      case Arg::S8:
        Put8(at, static_cast<u8>(Ranged(t, -128, 127)));
        break;
      case Arg::U16:
        Put16(at, static_cast<u32>(Ranged(t, -32768, 65535)));
        break;
      case Arg::S16:
      case Arg::Line:
        Put16(at, static_cast<u32>(Ranged(t, -32768, 32767)));
        break;
      case Arg::U32:
        Put32(at, t.kind == Tok::Hash ? NameId(t.text)
                                      : static_cast<u32>(Ranged(t, std::numeric_limits<s32>::min(), 0xFFFFFFFFll)));
        break;
      case Arg::F32:
        Put32(at, std::bit_cast<u32>(ParseFloat(t)));
        break;
      case Arg::Text:
        std::copy(t.text.begin(), t.text.end(), bytes_.begin() + at);
        bytes_[at + t.text.size()] = 0;
        at += static_cast<u32>(t.text.size()) + 1;
        // `at` has already moved past the text, so the common step by ArgSize below must be
        // skipped.
        continue;
      case Arg::Rel16:
      case Arg::Rel32:
      case Arg::TextRel16: {
        s64 distance;
        if (t.kind == Tok::Number) {
          distance = ParseInteger(t);
        } else if (t.kind == Tok::Ident && labels_.contains(t.text)) {
          // With `jump` at position 0, 3 bytes long, a label at 10 stores 7 and a label at 0
          // stores -3. A number operand is taken as the distance itself.
          distance = s64{codeOffset_ + labels_.at(t.text)} - end;
        } else if (t.kind == Tok::Ident && args[i] == Arg::TextRel16 && stringLabels_.contains(t.text)) {
          distance = s64{pool_ + stringLabels_.at(t.text)} - end;
        } else {
          Throw(fmt::format("no label '{}'", t.text));
        }
        if (args[i] == Arg::Rel32) {
          if (distance < std::numeric_limits<s32>::min() || distance > std::numeric_limits<s32>::max()) {
            Throw("the target is out of reach");
          }
          Put32(at, static_cast<u32>(distance));
        } else {
          // Checked before the value is cut to 16 bits, so a far target is an error and not a jump
          // elsewhere.
          if (distance < -32768 || distance > 32767) {
            Throw(fmt::format("'{}' is out of reach of a 16-bit distance", t.text));
          }
          Put16(at, static_cast<u32>(distance));
        }
        break;
      }
      case Arg::Const8:
      case Arg::Const16: {
        s64 index;
        // Names are resolved after the whole source is read, so code may use a constant declared
        // below it. A number is taken as the index itself.
        if (t.kind == Tok::Ident) {
          auto it =
              std::find_if(constants_.begin(), constants_.end(), [&](const auto& c) { return c.first == t.text; });
          if (it == constants_.end()) {
            Throw(fmt::format("no constant '{}'", t.text));
          }
          index = it - constants_.begin();
        } else {
          index = ParseInteger(t);
        }
        s64 limit = args[i] == Arg::Const8 ? 255 : 65535;
        if (index < 0 || index > limit) {
          Throw(fmt::format("constant index {} does not fit the operand", index));
        }
        if (args[i] == Arg::Const8) {
          Put8(at, static_cast<u8>(index));
        } else {
          Put16(at, static_cast<u32>(index));
        }
        break;
      }
      case Arg::Source: {
        s64 index;
        if (t.kind == Tok::Ident) {
          auto it =
              std::find_if(sources_.begin(), sources_.end(), [&](const SourceName& s) { return s.name == t.text; });
          if (it == sources_.end()) {
            Throw(fmt::format("no source '{}'", t.text));
          }
          // The index is the place in the order of .source declarations.
          index = it - sources_.begin();
        } else {
          index = Ranged(t, -32768, 32767);
        }
        Put16(at, static_cast<u32>(index));
        break;
      }
      case Arg::Operator: {
        auto it = t.kind == Tok::Ident ? OperatorNames().find(t.text) : OperatorNames().end();
        // An unknown name reaches Ranged, which refuses it because it is not a number.
        Put8(at, it != OperatorNames().end() ? static_cast<u8>(it->second) : static_cast<u8>(Ranged(t, 0, 255)));
        break;
      }
      case Arg::Hash:
        Put32(at, HashOf(t));
        break;
      case Arg::Type:
        if (t.kind == Tok::Ident && (t.text == "array" || t.text == "table")) {
          Put8(at, t.text == "array" ? ScriptType::Array : ScriptType::Table);
        } else {
          Put8(at, static_cast<u8>(Ranged(t, 0, 255)));
        }
        break;
    }
    at += ArgSize(args[i]);
  }
}

// Fills the buffer sized by Layout. The writes go to fixed offsets, so the sections do not depend
// on the order in which they are written here.
void Assembler::Emit() {
  // Header.
  std::memcpy(bytes_.data(), signature_.data(), signature_.size());
  Put32(12, codeOffset_);
  Put32(16, codeSize_);
  Put32(20, functionTable_);
  Put32(24, valueTable_);
  Put32(28, importTable_);
  Put32(32, stackStep_);
  Put32(40, static_cast<u32>(variables_));
  Put32(44, sourceTable_);
  for (const Instruction& in : code_) {
    EmitInstruction(in);
  }
  // Errors in the function table belong to no single line, so they are reported without one.
  line_ = 0;
  // Functions, sorted by name identifier.
  std::vector<std::pair<u32, u32>> entries;
  std::set<u32> seen;
  for (const auto& [label, hash] : functionHashes_) {
    auto it = labels_.find(label);
    if (it == labels_.end()) {
      Throw(fmt::format(".function names no label '{}'", label));
    }
    // A code position is valid below the code size only: a function must
    // start at an instruction, and the loader refuses one that does not.
    if (it->second >= codeSize_) {
      Throw(fmt::format(".function '{}' names a label after the last instruction", label));
    }
    // Catches two names with the same hash as well as one name declared twice.
    if (!seen.insert(hash).second) {
      Throw(fmt::format("two functions share the name identifier {:08X}", hash));
    }
    entries.emplace_back(hash, it->second);
  }
  // The pairs sort by identifier first, and since identifiers are unique the code position does
  // not decide the order.
  std::sort(entries.begin(), entries.end());
  Put32(functionTable_, static_cast<u32>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    Put32(functionTable_ + 4 + static_cast<u32>(i) * 8, entries[i].first);
    Put32(functionTable_ + 8 + static_cast<u32>(i) * 8, entries[i].second);
  }
  // Values.
  Put32(valueTable_, static_cast<u32>(constants_.size()));
  for (size_t i = 0; i < constants_.size(); ++i) {
    EmitValue(valueTable_ + 4 + static_cast<u32>(i) * 8, *constants_[i].second);
  }
  for (const Value* v : containerOrder_) {
    EmitContainer(*v);
  }
  // Imports and source names.
  Put32(importTable_, static_cast<u32>(imports_.size()));
  for (size_t i = 0; i < imports_.size(); ++i) {
    Put32(importTable_ + 4 + static_cast<u32>(i) * 4, imports_[i]);
  }
  for (size_t i = 0; i < sources_.size(); ++i) {
    // Counts from the start of the module, unlike the text values above, which count from their
    // own slot.
    Put32(sourceTable_ + static_cast<u32>(i) * 4, pool_ + poolIndex_.at(sources_[i].text));
  }
  std::copy(poolBytes_.begin(), poolBytes_.end(), bytes_.begin() + pool_);
}

// Hands `visit` each character of the line that lies outside texts in
// double quotes (with their backslash escapes) until it answers false;
// answers where it stopped, the line's size when it never did.
template <typename Visit>
size_t ScanOutsideTexts(std::string_view line, Visit visit) {
  bool text = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (text) {
      if (c == '\\') {
        // Steps over the escaped character, so \" does not end the text.
        ++i;
      } else if (c == '"') {
        text = false;
      }
    } else if (c == '"') {
      text = true;
    } else if (!visit(c)) {
      return i;
    }
  }
  return line.size();
}

// The line up to its comment, if any.
std::string_view WithoutComment(std::string_view line) {
  return line.substr(0, ScanOutsideTexts(line, [](char c) { return c != ';'; }));
}

// How many brackets a line leaves open, outside texts and comments.
int OpenBrackets(std::string_view line) {
  int depth = 0;
  ScanOutsideTexts(line, [&depth](char c) {
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      --depth;
    }
    // Stops at the comment, so brackets in it are not counted.
    return c != ';';
  });
  return depth;
}

// Drives both passes, first statement by statement and then over the collected whole.
Module Assembler::Run(std::string_view source) {
  size_t start = 0;
  int next_line = 0;
  // The bound is inclusive so that what follows the last newline is still read, even when it is
  // empty.
  while (start <= source.size()) {
    // A statement runs on while it leaves a bracket open.
    std::string statement;
    int depth = 0;
    // A statement over several lines is reported by its first line.
    line_ = next_line + 1;
    do {
      size_t end = source.find('\n', start);
      if (end == std::string_view::npos) {
        end = source.size();
      }
      // The comment must go before the lines are joined, or it would swallow the lines that
      // follow.
      std::string_view line = WithoutComment(source.substr(start, end - start));
      statement += line;
      // Keeps the last token of one line apart from the first of the next.
      statement += ' ';
      depth += OpenBrackets(line);
      ++next_line;
      start = end + 1;
    } while (depth > 0 && start <= source.size());
    Line(statement);
  }
  // Labels at the very end name the position after the last instruction.
  for (const std::string& label : pendingLabels_) {
    labels_[label] = codeSize_;
  }
  // Failures in Layout concern the whole source and get no line number.
  line_ = 0;
  Layout();
  Emit();
  Module module;
  module.bytes = std::move(bytes_);
  module.codeOffset = codeOffset_;
  module.labels = labels_;
  // Hands out the same indexes that `const` operands use.
  for (size_t i = 0; i < constants_.size(); ++i) {
    module.constants[constants_[i].first] = static_cast<u32>(i);
  }
  for (const auto& [label, hash] : functionHashes_) {
    module.functions[label] = hash;
  }
  return module;
}

}  // namespace

// Runs a fresh Assembler and turns a Failure into the error text, so callers test `ok` instead of
// catching it.
Result Assemble(std::string_view source) {
  Result result;
  Assembler assembler;
  try {
    result.module = assembler.Run(source);
    result.ok = true;
  } catch (const Failure& failure) {
    // A line of 0 means the failure came from Layout or the function table, and the message stands
    // alone.
    result.error =
        assembler.line() > 0 ? fmt::format("line {}: {}", assembler.line(), failure.message) : failure.message;
  }
  return result;
}

}  // namespace orv::script_asm
