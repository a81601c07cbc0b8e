/*
 * Serves calls made on guest addresses by forwarding them to the CRT routines, or by walking the
 * bytes itself where a terminator sets the length. Each GUEST_FUNCTION line ties a routine to its
 * guest address, so a call through a guest function pointer lands here. The three string walks
 * share one bound, taken from RoomFrom, and the default operations ignore their object and answer
 * 0.
 */
#include "port/game/sound/framework/runtime_routines.h"

#include "platform/crt/crt_random.h"
#include "platform/crt/crt_string.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

// The bytes left before the end of the address space: a text without a
// terminator stops there instead of wrapping to address 0.
u64 RoomFrom(u32 address) { return (u64{1} << 32) - address; }

}  // namespace

u32 RuntimeZero(u32 dest, u32 count) { return crt::memset(dest, 0, count); }
GUEST_FUNCTION(a::kRuntimeZero, RuntimeZero);

// The mask drops the upper bits before the search: 0x141 looks for 0x41.
u32 RuntimeFindByte(u32 pointer, u32 value, u32 count) { return crt::memchr(pointer, value & 0xFF, count); }
GUEST_FUNCTION(a::kRuntimeFindByte, RuntimeFindByte);

u32 RuntimeRandom() { return static_cast<u32>(crt::rand()); }
GUEST_FUNCTION(a::kRuntimeRandom, RuntimeRandom);

u32 RuntimeMove12(u32 dest, u32 source) { return crt::memmove(dest, source, 12); }
GUEST_FUNCTION(a::kRuntimeMove12, RuntimeMove12);

u32 RuntimeCopy(u32 dest, u32 source, u32 count) { return crt::memcpy(dest, source, count); }
GUEST_FUNCTION(a::kRuntimeCopy, RuntimeCopy);

u32 RuntimeCopyString(u32 dest, u32 source, u32 count) { return crt::strncpy(dest, source, count); }
GUEST_FUNCTION(a::kRuntimeCopyString, RuntimeCopyString);

u32 RuntimeStringCopy(u32 dest, u32 source) {
  // The smaller room wins, so neither address can wrap: with dest at 0xFFFFFFFE and source far
  // lower, at most 2 bytes are copied.
  const u64 room = RoomFrom(dest) < RoomFrom(source) ? RoomFrom(dest) : RoomFrom(source);
  for (u64 i = 0; i < room; ++i) {
    const u8 c = Load<u8>(source + static_cast<u32>(i));
    Store<u8>(dest + static_cast<u32>(i), c);
    // The test follows the store, so the terminator is copied before the loop ends.
    if (c == 0) {
      break;
    }
  }
  return dest;
}
GUEST_FUNCTION(a::kRuntimeStringCopy, RuntimeStringCopy);

u32 RuntimeStringLength(u32 text) {
  const u64 room = RoomFrom(text);
  u64 n = 0;
  while (n < room && Load<u8>(text + static_cast<u32>(n)) != 0) {
    ++n;
  }
  return static_cast<u32>(n);
}
GUEST_FUNCTION(a::kRuntimeStringLength, RuntimeStringLength);

s32 RuntimeStringCompare(u32 a_text, u32 b_text) {
  const u64 room = RoomFrom(a_text) < RoomFrom(b_text) ? RoomFrom(a_text) : RoomFrom(b_text);
  for (u64 i = 0; i < room; ++i) {
    const u8 x = Load<u8>(a_text + static_cast<u32>(i));
    const u8 y = Load<u8>(b_text + static_cast<u32>(i));
    // Equal bytes go on unless both are 0. For "ab" against "abc" the third pair is 0 and 'c',
    // which answers -99.
    if (x != y || x == 0) {
      return static_cast<s32>(x) - static_cast<s32>(y);
    }
  }
  return 0;
}
GUEST_FUNCTION(a::kRuntimeStringCompare, RuntimeStringCompare);

u32 FrameworkDefaultOperation::AnswerZeroA(u32) { return 0; }
GUEST_FUNCTION(a::kFrameworkDefaultOperationA, FrameworkDefaultOperation::AnswerZeroA);
u32 FrameworkDefaultOperation::AnswerZeroB(u32) { return 0; }
GUEST_FUNCTION(a::kFrameworkDefaultOperationB, FrameworkDefaultOperation::AnswerZeroB);
u32 FrameworkDefaultOperation::AnswerZeroC(u32) { return 0; }
GUEST_FUNCTION(a::kFrameworkDefaultOperationC, FrameworkDefaultOperation::AnswerZeroC);
