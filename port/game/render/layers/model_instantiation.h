#pragma once

#include <functional>

#include "port/generated/default/orvendrake_pch.h"

// guest 0x8248D408: a model object from the definition the owner holds under
// the identifier (a given name is hashed instead). Least form: the owner is
// read as a node list; the model of its node with the identifier gets an
// animation player, and an owner without that node answers 0. Without an
// owner (no model library loaded yet) a bare model object whose name hash
// is the identifier stands in. Every request is recorded in the call log;
// 0 when no memory is left.
u32 InstantiateByName(u32 owner, u32 identifier, u32 name);

// The scene's child-entry table beside its node list {count, array}: an
// entry count and an array of 12-byte entries whose first word is the
// entry's name identifier (the port's places, +8 and +12).
namespace SceneChildEntries {
inline constexpr u32 kCountOffset = 8;
inline constexpr u32 kTableOffset = 12;
inline constexpr u32 kEntrySize = 12;
// The first entry with the identifier, or 0; a table that reaches outside
// its allocation finds nothing.
u32 Find(u32 scene, u32 identifier);
}  // namespace SceneChildEntries

namespace NodeList {
// For every 12-byte child record of `source` (count at +16, records from
// +20) a model object into the owner's model chain (an ObjectLists record),
// appended in record order. Least form: a record's first word is taken as
// the identifier InstantiateByName makes a bare model of; flag and vector
// are not read. A count past kMaxChildRecords is cut there.
void InstantiateAllChildren(u32 owner, u32 source, u32 flag, u32 vector);
inline constexpr u32 kChildCountOffset = 16;
inline constexpr u32 kChildRecordsOffset = 20;
inline constexpr u32 kChildRecordSize = 12;
inline constexpr u32 kMaxChildRecords = 4096;

// Instantiates the entry's child nodes into the owner's object lists
// unless its identifier is excluded; nothing for a null entry. Least form:
// records "NodeList::InstantiateChildByName <identifier>" and builds
// nothing.
void InstantiateChildByName(u32 owner, u32 entry, u32 scene, u8 flag, s32 exclude_count, u32 exclude);
}  // namespace NodeList

namespace model_instantiation_testing {
// While it lives, NodeList::InstantiateChildByName hands each call's owner,
// entry and library to `build` after recording it, so that tests of its
// callers can give the owner the children it would have made. One at a
// time; off outside tests.
class ScopedChildBuilder {
 public:
  using Builder = std::function<void(u32 owner, u32 entry, u32 library)>;
  explicit ScopedChildBuilder(Builder build);
  ~ScopedChildBuilder();
  ScopedChildBuilder(const ScopedChildBuilder&) = delete;
  ScopedChildBuilder& operator=(const ScopedChildBuilder&) = delete;
};
}  // namespace model_instantiation_testing
