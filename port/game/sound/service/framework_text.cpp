#include "port/game/sound/service/framework_text.h"

#include "platform/crt/crt_stdio.h"
#include "platform/crt/crt_string.h"
#include "port/game/sound/service/sound_framework.h"

namespace framework_text {

namespace {

// The register values from r<first> to r10 as one list of 8-byte slots,
// as the routine's own save area holds them.
class RegisterList {
 public:
  RegisterList(const PPCContext& ctx, u32 first, u32 count) : frame_(count * 8) {
    for (u32 i = 0; i < count; ++i) {
      Store<u64>(frame_.address() + i * 8, ctx.r[first + i].u64);
    }
  }
  u32 address() const { return frame_.address(); }

 private:
  GuestStackFrame frame_;
};

}  // namespace

void FormatStringV(PPCContext& ctx, u8* /*base*/) {
  const u32 buffer = ctx.r[3].u32;
  const u32 size = ctx.r[4].u32;
  const u32 format = ctx.r[5].u32;
  const RegisterList list(ctx, 6, kBoundedValues);
  const s32 length = crt::vsnprintf(buffer, size, format, list.address());
  ctx.r[3].s64 = length;
}
GUEST_RAW_FUNCTION(0x823EBAB8, FormatStringV);

void FormatStringVUnbounded(PPCContext& ctx, u8* /*base*/) {
  const u32 buffer = ctx.r[3].u32;
  const u32 format = ctx.r[4].u32;
  const RegisterList list(ctx, 5, kUnboundedValues);
  const s32 length = crt::vsprintf(buffer, format, list.address());
  ctx.r[3].s64 = length;
}
GUEST_RAW_FUNCTION(0x823EBB00, FormatStringVUnbounded);

}  // namespace framework_text

// The run time's unbounded formatter over an argument list.
// guest 0x82116F88
GUEST_FUNCTION(0x82116F88, crt::vsprintf);

s32 CompareBytes(u32 a, u32 b, u32 count) {
  for (u32 i = 0; i < count; ++i) {
    const u8 x = Load<u8>(a + i);
    const u8 y = Load<u8>(b + i);
    if (x != y) {
      return s32{x} - s32{y};
    }
  }
  return 0;
}
GUEST_FUNCTION(0x823EB9D0, CompareBytes);

// guest 0x823EBA28
u32 ObjectSystem::UpperCaseText(u32 text) { return StringToUpperInPlace(text); }
GUEST_FUNCTION(0x823EBA28, ObjectSystem::UpperCaseText);

// guest 0x823EBA80
s32 ObjectSystem::CompareTextNoCase(u32 a, u32 b) { return CompareStringNoCase(a, b); }
GUEST_FUNCTION(0x823EBA80, ObjectSystem::CompareTextNoCase);
