/*
 * Logs an unresolved guest call or branch, then ends the process.
 */
#include "kit/core/guest_abi.h"

#include "kit/host/logging.h"

namespace tol::abi {

void ReportUnresolvedTransfer(bool is_call, u32 from, u32 to) {
  static const LogCategoryId core = RegisterLogCategory("core");
  TOL_LOG_CRITICAL(core, "[FATAL] Unresolved {} from 0x{:08X} to 0x{:08X}", is_call ? "call" : "branch", from, to);
  // Abort skips normal clean-up, so buffered messages must be flushed first.
  GetLogger()->flush();
  FlushLogging();
  std::abort();
}

}  // namespace tol::abi
