#pragma once

// The viewer's hierarchy dump: indented lines, three columns per level,
// on the run time's standard output.

#include "port/generated/default/orvendrake_pch.h"

void DumpInstanceHierarchy(u32 instance);
