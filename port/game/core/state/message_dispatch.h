#pragma once

#include "port/generated/default/orvendrake_pch.h"

// The hashed-message dispatch record the sign-out reset rebuilds (the record
// after the option block's first word). What the record holds and how it is
// rebuilt are not described yet: this least form keeps the call in its place
// and changes nothing.
void InitMessageDispatch(u32 record);
