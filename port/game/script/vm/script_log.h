#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The script machine's log category, "script": refused modules, stopped
// scripts and, at debug level, the machine's own diagnostics.
tol::LogCategoryId GetScriptLogCategory();
