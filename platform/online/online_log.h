#pragma once

#include "kit/host/logging.h"

// The log category of the platform's online layers and requests.
tol::LogCategoryId OnlineLog();
