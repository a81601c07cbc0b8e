#pragma once

// Natives as the script machine reaches them, for tests: a table of native
// numbers laid out as the game image's (entries of two words by group, the
// first the address of the group's 256 native addresses), so that assembled
// scripts run by the real interpreter call natives by guest address; and a
// builder of the call record the interpreter hands a native, so that a test
// can call a native directly with chosen arguments.

#include <string_view>
#include <vector>

#include "kit/core/function_table.h"
#include "kit/core/types.h"
#include "testing/image_builder.h"

namespace orv::testing {

class NativeTable {
 public:
  static constexpr tol::u32 kEntrySize = 8;
  static constexpr tol::u32 kGroupSize = 256 * 4;

  // The table at `table`, the groups' arrays from `arrays` on, one array of
  // kGroupSize bytes per group at arrays + group * kGroupSize.
  NativeTable(ImageBuilder& image, tol::u32 table, tol::u32 arrays);

  // Native `number` (group in bits 8 to 15, index in bits 0 to 7) is the
  // function at that guest address.
  void Put(tol::u32 number, tol::u32 native);
  // The same for a host function, bound to an assigned address; answers it.
  tol::u32 Bind(tol::u32 number, tol::PPCFunc* function, const char* name = "");

 private:
  ImageBuilder& image_;
  tol::u32 table_;
  tol::u32 arrays_;
};

// The script value type codes a test gives its arguments.
namespace script_type {
inline constexpr tol::u8 kNil = 0;
inline constexpr tol::u8 kFloat = 1;
inline constexpr tol::u8 kInt = 2;
inline constexpr tol::u8 kId = 3;
inline constexpr tol::u8 kStaticText = 6;
}  // namespace script_type

// One call record {+0 number, +4 first-call flag, +8 address of the type
// bytes, +12 address of the payload words, +16 count, +20 result payload,
// +24 result type} with its argument arrays, in the builder's memory.
class NativeCallBuilder {
 public:
  static constexpr tol::u32 kRecordSize = 28;

  explicit NativeCallBuilder(ImageBuilder& image) : image_(image) {}

  NativeCallBuilder& Argument(tol::u32 payload, tol::u8 type);
  NativeCallBuilder& Int(tol::s32 value) { return Argument(static_cast<tol::u32>(value), script_type::kInt); }
  NativeCallBuilder& Id(tol::u32 value) { return Argument(value, script_type::kId); }
  NativeCallBuilder& Nil() { return Argument(0, script_type::kNil); }
  // A text the machine does not own, placed by the builder.
  NativeCallBuilder& Text(std::string_view text);
  // 0 when the native is called again after asking to be.
  NativeCallBuilder& FirstCall(bool first) {
    firstCall_ = first;
    return *this;
  }

  // Writes the record (a nil result) and answers its guest address.
  tol::u32 Build(tol::u32 number = 0);
  // Builds the record and calls the native at that guest address with the
  // machine and the record, as the interpreter does. Answers the record.
  tol::u32 Call(tol::u32 native, tol::u32 machine, tol::u32 number = 0);

  static tol::u32 ResultPayload(tol::u32 record);
  static tol::u32 ResultType(tol::u32 record);

 private:
  ImageBuilder& image_;
  std::vector<tol::u32> payloads_;
  std::vector<tol::u8> types_;
  bool firstCall_ = true;
};

}  // namespace orv::testing
