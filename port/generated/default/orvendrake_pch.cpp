/*
 * Run-time support that guest code leans on: log categories, trap handling and long jumps. Traps
 * are sorted by type in ppc_trap, which takes a service trap's text from the registers of the
 * context it is given. Jump buffers sit in a map owned by each thread and keyed by guest address,
 * so a long jump finds only buffers set on its own thread.
 */
#include "port/generated/default/orvendrake_pch.h"

#include <memory>
#include <string>
#include <string_view>

tol::LogCategoryId GetCoreLogCategory() {
  // Registered once, on the first call, so it can be used from other files' static initialisers as
  // well.
  static const tol::LogCategoryId id = tol::RegisterLogCategory("core");
  return id;
}

tol::LogCategoryId GetCpuLogCategory() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("cpu");
  return id;
}

namespace {

// A service trap's text comes from the guest: keep it inside the address
// space and make control bytes visible rather than letting them reach the
// log verbatim.
std::string ServiceTrapText(u8* base, u32 address, u32 length) {
  u64 offset = tol::memory::HostOffset(address);
  u64 end = tol::layout::kReserveSize;
  if (offset >= end) {
    return {};
  }
  // The offset is known to be below the end here, so the subtraction cannot wrap.
  if (length > end - offset) {
    length = static_cast<u32>(end - offset);
  }
  std::string_view raw(reinterpret_cast<const char*>(base + offset), length);
  std::string text;
  text.reserve(raw.size());
  for (char ch : raw) {
    // Without the cast, bytes from 0x80 up could be negative and would be escaped as control
    // bytes. A line feed becomes \x0A.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      text += fmt::format("\\x{:02X}", c);
    } else {
      text += ch;
    }
  }
  return text;
}

}  // namespace

void ppc_trap(PPCContext& context, u8* base, u16 type) {
  switch (type) {
    case 0:
    case 22:
      TOL_LOG_WARN(GetCpuLogCategory(), "tw/td trap hit (type {})", type);
      break;
    case 20:
    case 26: {
      spdlog::logger* logger = tol::GetLoggerRaw(GetCpuLogCategory());
      // Checked first so that guest memory is read and escaped only when the text will be logged.
      if (logger != nullptr && logger->should_log(spdlog::level::debug)) {
        // Only the low 16 bits count as length: 0x10005 reads 5 bytes.
        std::string text = ServiceTrapText(base, context.r[3].u32, context.r[4].u32 & 0xFFFF);
        logger->log(spdlog::source_loc{__FILE__, __LINE__, __func__}, spdlog::level::debug, "(service trap) {}", text);
      }
      break;
    }
    case 25:
      break;
    default:
      TOL_LOG_WARN(GetCpuLogCategory(), "Unknown trap type {}", type);
      break;
  }
}

void ReportUnresolvedTarget(bool is_call, u32 from, u32 to) { tol::abi::ReportUnresolvedTransfer(is_call, from, to); }

void GuestAssertionTrap() {
  if (tol::cpu::GuestThreadState* thread = tol::cpu::CurrentThread()) {
    ppc_trap(thread->context, tol::memory::Base(), 22);
  } else {
    // An empty context will do, since a type-22 trap reads no registers.
    PPCContext scratch{};
    ppc_trap(scratch, tol::memory::Base(), 22);
  }
}

namespace {

struct ThreadJumpBufferSlot {
  std::unique_ptr<GuestJumpBufferMap> map;
  // DestroyGuestJumpBufferMap: the thread-exit routine frees every entry.
  ~ThreadJumpBufferSlot() { map.reset(); }
};

thread_local ThreadJumpBufferSlot t_jump_buffers;

}  // namespace

GuestJumpBufferMap& ThreadJumpBuffers() {
  if (!t_jump_buffers.map) {
    t_jump_buffers.map = std::make_unique<GuestJumpBufferMap>();
  }
  return *t_jump_buffers.map;
}

void GuestLongJump(u32 guest_address, s32 value) {
  // On a thread that never set a buffer this creates an empty map, so the lookup fails and the
  // process aborts.
  HostJumpBuffer* entry = ThreadJumpBuffers().Find(guest_address);
  if (entry == nullptr) {
    std::abort();
  }
  // A host longjmp with 0 arrives as 1, and so does the guest's.
  entry->value = value == 0 ? 1 : value;
  // The guest's value travels in the entry. The host's argument only has to be non-zero.
  std::longjmp(entry->buf, 1);
}
