#pragma once

// The run time's formatter: the game's sprintf over guest memory, and the
// bounded form that keeps a text inside its area.
//
// Each conversion takes the next argument slot, 8 bytes as the caller's
// register or stack slot carries it: integer conversions read its low 32
// bits (the ll and I64 lengths all 64), e, f and g read it as the double a
// float is passed as, s reads its low 32 bits as the guest address of a
// text. Supported: d i u x X o c s e E f F g G and %%, with the flags
// - + space # 0, a width and a precision (either may be *), and the lengths
// hh h l ll I64 L. %n is refused: the call answers -1.

#include <bit>
#include <concepts>
#include <span>
#include <string_view>

#include "kit/core/ppc_context.h"
#include "kit/core/types.h"

namespace crt {

// One argument slot.
struct FormatArg {
  tol::u64 bits = 0;

  constexpr FormatArg() = default;
  template <std::integral T>
  constexpr FormatArg(T value)  // NOLINT: values read as the game passes them
      : bits(std::is_signed_v<T> ? static_cast<tol::u64>(static_cast<tol::s64>(value)) : static_cast<tol::u64>(value)) {
  }
  template <std::floating_point T>
  constexpr FormatArg(T value)  // NOLINT
      : bits(std::bit_cast<tol::u64>(static_cast<double>(value))) {}
};

// Where the conversions take their values from, in order.
class FormatArgs {
 public:
  virtual ~FormatArgs() = default;
  virtual tol::u64 Next() = 0;
};

// Values in a list; conversions past its end take 0.
class FormatArgList final : public FormatArgs {
 public:
  explicit FormatArgList(std::span<const FormatArg> values) : values_(values) {}
  tol::u64 Next() override { return next_ < values_.size() ? values_[next_++].bits : 0; }

 private:
  std::span<const FormatArg> values_;
  size_t next_ = 0;
};

// The variable arguments of a guest call, from argument slot `first` on
// (slot 0 is r3; slots past r10 lie in the caller's argument area).
class GuestVarArgs final : public FormatArgs {
 public:
  GuestVarArgs(tol::PPCContext& context, tol::u32 first) : context_(context), next_(first) {}
  tol::u64 Next() override;

 private:
  tol::PPCContext& context_;
  tol::u32 next_;
};

struct FormatRules {
  // Bytes the text may take with its terminating zero.
  tol::u32 size = 0;
  // The conversion letters converted; any other is copied as it stands.
  std::string_view conversions = "diouxXcseEfFgG";
  // A %s of address 0 writes nothing instead of "(null)".
  bool nullTextEmpty = false;
};

// Formats into `buffer`, always terminated when the size is not 0. Answers
// the characters written without the zero, or -1 when the text did not fit
// (it is cut at the end of the buffer), the size is 0 or the format asks
// for %n (the text before it is kept).
tol::s32 Format(tol::u32 buffer, const FormatRules& rules, tol::u32 format, FormatArgs& args);

// The game's sprintf (guest 0x82118738): no length limit but the end of the
// address space.
tol::s32 sprintf(tol::u32 buffer, tol::u32 format, std::span<const FormatArg> values);
// The bounded form: `size` bytes with the terminating zero.
tol::s32 snprintf(tol::u32 buffer, tol::u32 size, tol::u32 format, std::span<const FormatArg> values);

}  // namespace crt
