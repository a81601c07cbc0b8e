#include "port/generated/default/guest_assert.h"

#include <string>

#include <fmt/format.h>

namespace {

// A wide text as multibyte text, read no further than `most` characters;
// characters past ASCII become '?', as the conversion of the platform's
// default code page leaves them.
std::string Narrow(u32 text, u32 most) {
  std::string out;
  if (text == 0) {
    return out;
  }
  for (u32 i = 0; i < most; ++i) {
    const u16 c = Load<u16>(text + 2 * i);
    if (c == 0) {
      break;
    }
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

}  // namespace

// guest 0x823B5EE0
void _wassert(u32 expression, u32 file, u32 line) {
  std::string report = fmt::format("Assertion failed: {}, file {}, line {}", Narrow(expression, kAssertionReportSize),
                                   Narrow(file, kAssertionReportSize), line);
  if (report.size() >= kAssertionReportSize) {
    report.resize(kAssertionReportSize - 1);
  }
  tol::cpu::GuestThreadState* thread = tol::cpu::CurrentThread();
  if (thread == nullptr) {
    // No guest stack to hand the text over on.
    GuestAssertionTrap();
    return;
  }
  GuestStackFrame frame(kAssertionReportSize);
  tol::memory::Write(frame.address(), report.data(), static_cast<u32>(report.size()));
  Store<u8>(frame.address() + static_cast<u32>(report.size()), 0);
  PPCContext& context = thread->context;
  const u64 saved_r3 = context.r[3].u64;
  const u64 saved_r4 = context.r[4].u64;
  context.r[3].u64 = frame.address();
  context.r[4].u64 = report.size();
  ppc_trap(context, tol::memory::Base(), 26);
  context.r[3].u64 = saved_r3;
  context.r[4].u64 = saved_r4;
  ppc_trap(context, tol::memory::Base(), 22);
}
GUEST_FUNCTION(0x823B5EE0, _wassert);
