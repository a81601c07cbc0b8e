#pragma once

// The world loader: turns the bytes of a world file into a TypeNodeSet with
// its grid, cell data and nodes. The reader owns the stream over its copy of
// the file while the sections are read, the set until Load hands it out,
// and a table of every node the file made (one reference each) until it is
// destroyed.
//
// World file payload, little-endian, after the "TurD" frame: version 20,
// u16 magic 0x1234, then the header, cell, node and settings sections, and
// not one byte more.

#include <cstddef>
#include <type_traits>

#include "port/game/world/nodes/byte_stream.h"
#include "port/generated/default/orvendrake_pch.h"

// The payload's leading words and limits.
namespace world_file {
inline constexpr u8 kVersion = 20;
inline constexpr u16 kMagic = 0x1234;
inline constexpr s32 kMaxNodes = 65536;
// A node reference that names no node.
inline constexpr u8 kNoNode = 255;
// The parameter classes' tables hold two records; the class byte's variant
// bits allow four.
inline constexpr u8 kParamVariants = 2;
}  // namespace world_file

struct NodeSetReader {
  ByteStream stream;     // +0
  be<u32> set;           // +20: the set being built, until Load hands it out
  be<u32> nodeTable;     // +24: every node of the file, in file order, one reference each
  be<u32> linkTable;     // +28: the kind-2 nodes that asked to be held by the set
  be<s32> nodeCount;     // +32
  be<s32> linkCount;     // +36
  be<s32> linkCapacity;  // +40
  u8 nodesComplete;      // +44: node references resolve only once set
  u8 loadFlag;           // +45: passed to the set's constructor
  u8 pad46[2];

  static u32 Construct(u32 reader);
  // Loads a world from `size` bytes at `data` (the exact file size). The set
  // on success, none on any failure, with one log line naming the step. A
  // reader used before first releases what the earlier load left.
  static u32 Load(u32 reader, u32 data, u32 size, u32 event_sink, u8 load_flag);
  // The header, cell, node and settings sections, each only after the one
  // before succeeded, then not one byte left.
  static bool ReadBody(u32 reader, u32 event_sink);

  // The three sections that build the set (world_file_sections.cpp).
  static bool ReadHeaderSection(u32 reader, u32 event_sink);
  static bool ReadCellSection(u32 reader);
  static bool ReadObjectSection(u32 reader);
  // Into the set's settings and pair block; the reads run one after another
  // and the answer is whether the stream still holds.
  static bool ReadSettings(u32 reader);

  // One node reference: 255 gives none and succeeds; an index naming no
  // node (or any index before every record was read) fails. `add_ref` adds
  // a reference to the node found.
  static bool ReadNodeRef(u32 reader, u32 out, u8 add_ref);
  static u32 LookupNode(u32 reader, s32 index);
  // Lists a kind-2 node for the set to hold; past the capacity the node's
  // `occupiesCell` is cleared instead.
  static void AddLink(u32 reader, u32 node);
  // Releases the node table's references and the tables, destroys a set
  // still held, frees the stream's copy. Safe twice, and on a reader that
  // never loaded.
  static void Destruct(u32 reader);
};
static_assert(sizeof(NodeSetReader) == 48);
static_assert(offsetof(NodeSetReader, set) == 20 && offsetof(NodeSetReader, nodeTable) == 24);
static_assert(offsetof(NodeSetReader, linkTable) == 28 && offsetof(NodeSetReader, nodeCount) == 32);
static_assert(offsetof(NodeSetReader, linkCapacity) == 40 && offsetof(NodeSetReader, nodesComplete) == 44);
static_assert(offsetof(NodeSetReader, loadFlag) == 45);
static_assert(std::is_trivially_copyable_v<NodeSetReader>);

inline NodeSetReader& Reader(u32 reader) { return *Translate<NodeSetReader>(reader); }
