#pragma once

#include "port/generated/default/orvendrake_pch.h"

// guest 0x8248D408: a model object from the definition the owner holds under
// the identifier (a given name is hashed instead). Least form: no model
// definitions are loaded yet, so every request makes a bare model object
// whose name hash is the identifier; the request is recorded in the call
// log. 0 when no memory is left.
u32 InstantiateByName(u32 owner, u32 identifier, u32 name);
