/*
 * Sets up natives and their call records in guest memory. NativeTable fills a two-level table, and
 * NativeCallBuilder gathers arguments on the host until Build copies them out; Call then runs a
 * native on the new record, whose result is read back by its address.
 */
#include "testing/native_calls.h"

#include "kit/core/guest_abi.h"
#include "kit/core/guest_memory.h"

namespace orv::testing {

using tol::u32;

NativeTable::NativeTable(ImageBuilder& image, u32 table, u32 arrays) : image_(image), table_(table), arrays_(arrays) {}

void NativeTable::Put(u32 number, u32 native) {
  const u32 group = (number >> 8) & 0xFF;
  // Number 0x0203 is group 2, index 3: its entry is at table + 0x10, its array at arrays + 0x800,
  // its slot 0xC into that. Writing the entry again for a later native of the group stores the
  // same address.
  const u32 array = arrays_ + group * kGroupSize;
  image_.WordAt(table_ + group * kEntrySize, array);
  image_.WordAt(array + (number & 0xFF) * 4, native);
}

u32 NativeTable::Bind(u32 number, tol::PPCFunc* function, const char* name) {
  const u32 native = ImageBuilder::Bind(function, name);
  Put(number, native);
  return native;
}

NativeCallBuilder& NativeCallBuilder::Argument(u32 payload, tol::u8 type) {
  payloads_.push_back(payload);
  types_.push_back(type);
  return *this;
}

NativeCallBuilder& NativeCallBuilder::Text(std::string_view text) {
  return Argument(image_.Text(text), script_type::kStaticText);
}

u32 NativeCallBuilder::Build(u32 number) {
  const u32 count = static_cast<u32>(payloads_.size());
  // Room for at least one argument, so the arrays' addresses are real even
  // for a call without arguments.
  const u32 types = image_.Reserve(count + 1, 4);
  const u32 payloads = image_.Reserve((count + 1) * 4, 4);
  for (u32 i = 0; i < count; ++i) {
    tol::memory::Store<tol::u8>(types + i, types_[i]);
    tol::memory::Store<u32>(payloads + i * 4, payloads_[i]);
  }
  const u32 record = image_.Reserve(kRecordSize, 8);
  tol::memory::Store<u32>(record + 0, number);
  // The flag sits in the word's most significant byte.
  tol::memory::Store<u32>(record + 4, firstCall_ ? 0x01000000u : 0u);
  tol::memory::Store<u32>(record + 8, types);
  tol::memory::Store<u32>(record + 12, payloads);
  tol::memory::Store<u32>(record + 16, count);
  tol::memory::Store<u32>(record + 20, 0);
  // Until a native stores a result, the record reads as nil with payload 0.
  tol::memory::Store<u32>(record + 24, script_type::kNil);
  return record;
}

// The arguments stay in the builder, so a second call passes them again in a new record.
u32 NativeCallBuilder::Call(u32 native, u32 machine, u32 number) {
  const u32 record = Build(number);
  tol::abi::GuestCall<void>(native, machine, record);
  return record;
}

u32 NativeCallBuilder::ResultPayload(u32 record) { return tol::memory::Load<u32>(record + 20); }
u32 NativeCallBuilder::ResultType(u32 record) { return tol::memory::Load<u32>(record + 24); }

}  // namespace orv::testing
