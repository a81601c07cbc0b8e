/*
 * Logs the exit code and flushes before std::_Exit, which runs no destructors or atexit handlers.
 */
#include "kit/system/process_exit.h"

#include <cstdlib>

#include "kit/host/logging.h"

namespace tol::system {

void ExitProcessNow(int exit_code) {
  TOL_LOG_INFO(GetKitLogCategory(), "Process ends with exit code {}", exit_code);
  FlushLogging();
  std::_Exit(exit_code);
}

}  // namespace tol::system
