/*
 * Logs the title's stop code, flushes the logs and aborts, and puts that stop in the export table
 * for the guest to call.
 */
#include "kit/system/kernel_debug.h"

#include <cstdlib>

#include "kit/core/guest_abi.h"
#include "kit/host/logging.h"
#include "kit/system/exports.h"

namespace tol::kernel {

void KeBugCheck(u32 code) {
  TOL_LOG_CRITICAL(GetKitLogCategory(), "[FATAL] KeBugCheck(0x{:08X}): the title stopped the system", code);
  // abort runs no destructors or exit handlers, so log lines still buffered here could be lost.
  GetLogger()->flush();
  FlushLogging();
  std::abort();
}

void RegisterKernelDebugExports() {
  ExportTable::Get().RegisterFunction(kKernelLibrary, kOrdinalKeBugCheck, "KeBugCheck", abi::GuestEntry<&KeBugCheck>);
}

}  // namespace tol::kernel
