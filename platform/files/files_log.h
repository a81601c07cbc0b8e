#pragma once

#include "kit/host/logging.h"

// The log category of the platform's file calls and of committed files.
tol::LogCategoryId FilesLog();
