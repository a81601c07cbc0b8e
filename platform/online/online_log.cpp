/*
 * Registers the "online" log category on the first call and returns that same id afterwards.
 */
#include "platform/online/online_log.h"

tol::LogCategoryId OnlineLog() {
  static const tol::LogCategoryId id = tol::RegisterLogCategory("online");
  return id;
}
