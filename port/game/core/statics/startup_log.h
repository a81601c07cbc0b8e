#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The log category of the run-time and title start-up and of the static initialisers.
tol::LogCategoryId StartupLog();
