/*
 * Keeps one error word per thread, 0 until that thread sets it.
 */
#include "platform/os/last_error.h"

namespace {
thread_local tol::u32 t_last_error = 0;
}  // namespace

tol::u32 PlatformGetLastError() { return t_last_error; }

void PlatformSetLastError(tol::u32 error) { t_last_error = error; }
