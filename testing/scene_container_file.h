#pragma once

// A scene container as a flat file: a 4-byte big-endian word giving the
// container's offset, then the container with its nodes, name records,
// name texts and group table, every pointer word an offset from the file's
// start (0 for none). The file's pointer words are those the container's
// readers follow: the node array (+4) and its entries (render resources),
// each bound node's node table (+12), its root node (the table's first
// word) and the root's name text (+12), the group table (+20) and each
// group's member array (+8).

#include <functional>

#include "kit/core/types.h"

namespace orv::testing {

// Calls `visit` with the guest address of every pointer word of the
// container at `container`, in file order, and the bytes its readers read
// at the place it names (1 for an array, whose count they check), then
// follows the value the visit answers (so a visit that rewrites the word
// changes what later steps follow). Only words for which `holds(address,
// 4)` answers true are read or visited, and counts are bounded by `limit`.
void ForEachContainerPointer(tol::u32 container, tol::u32 limit, const std::function<bool(tol::u32, tol::u32)>& holds,
                             const std::function<tol::u32(tol::u32, tol::u32)>& visit);

}  // namespace orv::testing
