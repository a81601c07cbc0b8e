#pragma once

// Filling object chains from a node container (a {count, node pointers}
// list with, at the port's places, a group table: count +16, 12-byte group
// entries from the address at +20, as IdTable reads them). A node's model
// field (+4) says whether it becomes a model object or a bare render
// instance; its name record (the named record of a bound item, its root
// node) holds the address of its name text at +12.

#include "port/generated/default/orvendrake_pch.h"

namespace scene_container {
inline constexpr u32 kNodeModelOffset = 4;
inline constexpr u32 kNameTextOffset = 12;
// The node's name text, or 0 when it has no name record.
u32 NodeNameText(u32 node);
// The record's 24 bytes lie in an allocation in use, and so do its node
// table and its group table for the counts it gives (a table of 0 entries
// need not be anywhere). A container a script hands over is read only
// when this holds.
bool IsSound(u32 container);
}  // namespace scene_container

// guest 0x8248D408: a model object of the container's node with the
// identifier, its render instance named by the hash of `name` (0 without a
// name) and an instance group as its component; 0 for no container, no
// node or no memory. The model is linked nowhere, neither shown nor updated.
u32 InstantiateByName(u32 container, u32 identifier, u32 name);

// A bare render instance of the node with the identifier, complete before
// its first draw (transforms under the identity matrix, emitters, cofactor
// matrices, mesh batch); 0 without a node or memory.
u32 CreateInstanceByName(u32 container, u32 identifier, u32 instance_name);

// The fixed four-character track a group's models start when asked to.
u32 GroupTrackIdentifier();
