#pragma once

namespace tol::system {

// Ends the process at once with `exit_code` after flushing the log, without
// destructors: for failures that leave the title nothing to go on with.
[[noreturn]] void ExitProcessNow(int exit_code);

}  // namespace tol::system
