/*
 * Turns a framed world file into a node set, with one object serving as the byte stream and as the
 * holder of what the load builds up. Load clears what an earlier load left, checks the frame,
 * version and magic, then runs the header, cell, node and settings sections in that order. The
 * unfinished set sits in the reader and leaves it for the caller on success or for its destructor
 * on failure. The node and link tables stay until the next load or Destruct.
 */
#include "port/game/world/nodes/node_set_reader.h"

#include "port/game/core/classes/fatal_error.h"
#include "port/game/world/nodes/node_memory.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_set.h"

namespace {

constexpr u32 kFrameBytes = 12;

u32 NodeTableEntry(const NodeSetReader& r, s32 index) { return Load<u32>(r.nodeTable + static_cast<u32>(index) * 4); }

// What a load leaves in the reader besides the set: the link table, the
// node table with its references, and the stream's copy of the file.
void ReleaseTables(u32 reader) {
  NodeSetReader& r = Reader(reader);
  r.nodesComplete = 0;
  // Link entries hold no reference, so that table is simply freed, while each node entry gives one
  // back. nodeCount has to keep its value until that loop is done.
  if (r.linkTable != 0) {
    FreeNodeMemory(r.linkTable);
    r.linkTable = 0;
  }
  r.linkCount = 0;
  r.linkCapacity = 0;
  if (r.nodeTable != 0) {
    for (s32 i = 0; i < r.nodeCount; ++i) {
      const u32 node = NodeTableEntry(r, i);
      if (node != 0) {
        RefCountedObject::Release(node);
      }
    }
    FreeNodeMemory(r.nodeTable);
    r.nodeTable = 0;
  }
  r.nodeCount = 0;
}

void DestroyHeldSet(u32 reader) {
  NodeSetReader& r = Reader(reader);
  if (r.set != 0) {
    const u32 set = r.set;
    r.set = 0;
    TypeNodeSet::DeletingDestructor(set, 1);
  }
}

void LogFailure(std::string_view step) { TOL_LOG_WARN(GetCoreLogCategory(), "World file: {}", step); }

// Logs a section that failed because the stream ran short; a section that
// failed a check of its own has said so already.
bool Section(u32 reader, bool ok, std::string_view name) {
  if (!ok && ByteStream::HasFailed(reader) != 0) {
    LogFailure(fmt::format("the {} section is cut short or damaged", name));
  }
  return ok;
}

}  // namespace

u32 NodeSetReader::Construct(u32 reader) {
  ByteStream::Construct(reader);
  NodeSetReader& r = Reader(reader);
  r.set = 0;
  r.nodeTable = 0;
  r.linkTable = 0;
  r.nodeCount = 0;
  r.linkCount = 0;
  r.linkCapacity = 0;
  r.nodesComplete = 0;
  r.loadFlag = 1;
  return reader;
}

u32 NodeSetReader::Load(u32 reader, u32 data, u32 size, u32 event_sink, u8 load_flag) {
  NodeSetReader& r = Reader(reader);
  r.loadFlag = load_flag;
  DestroyHeldSet(reader);
  // A reader used a second time lets go of the first load's tables and
  // copy first; left in place they would be overwritten and leak.
  ReleaseTables(reader);
  ByteStream::FreeBuffer(reader);

  bool ok = ByteStream::OpenFramed(reader, data, size, reader) != 0;
  if (!ok) {
    // Fewer than 12 bytes cannot hold the frame's two tags and length; from 12 up, a missing
    // buffer is reported as a failed allocation.
    if (size >= kFrameBytes && r.stream.buffer == 0) {
      LogFailure(fmt::format("no memory for a copy of {} bytes", size));
    } else {
      LogFailure(
          fmt::format("the frame of {} bytes does not check out (\"TurD\", length, \"EOFM\", nothing after)", size));
    }
  }
  if (ok) {
    GuestStackFrame frame(4);
    const u32 version = frame.address();
    const u32 magic = frame.address() + 2;
    ok = ByteStream::ReadByte(reader, version) != 0 && ByteStream::ReadU16(reader, magic) != 0;
    if (!ok) {
      LogFailure("the payload ends before its version and magic");
    } else if (::Load<u8>(version) != world_file::kVersion || ::Load<u16>(magic) != world_file::kMagic) {
      LogFailure(fmt::format("version {} with magic {:04X} (expected {} with {:04X})", ::Load<u8>(version),
                             ::Load<u16>(magic), world_file::kVersion, world_file::kMagic));
      ok = false;
    }
  }
  if (ok) {
    ok = ReadBody(reader, event_sink);
  }
  // Taken out of the reader on success and failure alike, so neither the next Load nor Destruct
  // deletes a set the caller now owns.
  const u32 result = r.set;
  r.set = 0;
  if (ok && ByteStream::HasFailed(reader) == 0) {
    return result;
  }
  if (result != 0) {
    TypeNodeSet::DeletingDestructor(result, 1);
  }
  // Leaves the stream marked as failed even when the cause was no short read, such as a wrong
  // version.
  ByteStream::Fail(reader);
  return 0;
}

bool NodeSetReader::ReadBody(u32 reader, u32 event_sink) {
  if (!Section(reader, ReadHeaderSection(reader, event_sink), "header") ||
      !Section(reader, ReadCellSection(reader), "cell") || !Section(reader, ReadObjectSection(reader), "node") ||
      !Section(reader, ReadSettings(reader), "settings")) {
    return false;
  }
  if (ByteStream::IsEmpty(reader) == 0) {
    LogFailure(fmt::format("{} bytes follow the settings section", u32{Reader(reader).stream.remaining}));
    return false;
  }
  return true;
}

bool NodeSetReader::ReadSettings(u32 reader) {
  const u32 set = Reader(reader).set;
  const u32 settings = set + offsetof(TypeNodeSet, settings);
  const u32 pair = set + offsetof(TypeNodeSet, pairBlock);
  ByteStream::ReadU32(reader, settings);
  // The time limit is stored as a whole number and kept as a float.
  Store<f32>(settings, static_cast<f32>(::Load<s32>(settings)));
  // The fields come in file order, not memory order: the word at 0, bytes 16 to 23, then the words
  // at 4 to 12 and 24 to 44. Single results go unchecked; the stream's failure flag decides at the
  // end.
  for (u32 i = 16; i <= 22; ++i) {
    ByteStream::ReadByte(reader, settings + i);
  }
  ByteStream::ReadBool(reader, settings + 23);
  for (u32 word : {1u, 2u, 3u, 6u, 7u, 8u, 9u, 10u, 11u}) {
    ByteStream::ReadU32(reader, settings + word * 4);
  }
  for (u32 first : {0u, 3u}) {
    // Two bytes come from the file and the third is their OR: 1 and 4 give 5.
    ByteStream::ReadByte(reader, pair + first);
    ByteStream::ReadByte(reader, pair + first + 1);
    Store<u8>(pair + first + 2, ::Load<u8>(pair + first) | ::Load<u8>(pair + first + 1));
  }
  return ByteStream::HasFailed(reader) == 0;
}

bool NodeSetReader::ReadNodeRef(u32 reader, u32 out, u8 add_ref) {
  GuestStackFrame frame(4);
  if (ByteStream::ReadByte(reader, frame.address()) == 0) {
    Store<u32>(out, 0);
    return false;
  }
  const u8 index = ::Load<u8>(frame.address());
  // An out of 0 is ambiguous: with true the file names no node, with false the index is bad.
  // Callers need the result as well.
  Store<u32>(out, 0);
  if (index == world_file::kNoNode) {
    return true;
  }
  const u32 node = LookupNode(reader, index);
  if (node == 0) {
    LogFailure(fmt::format("node reference {} names no node of {}", index, s32{Reader(reader).nodeCount}));
    return false;
  }
  Store<u32>(out, node);
  if (add_ref != 0) {
    RefCountedObject::AddRef(node);
  }
  return true;
}

u32 NodeSetReader::LookupNode(u32 reader, s32 index) {
  const NodeSetReader& r = Reader(reader);
  // Answers 0 until nodesComplete is set, so a half-filled table is not consulted. The node
  // returned carries no added reference.
  if (r.nodesComplete == 0 || r.nodeTable == 0 || index < 0 || index >= r.nodeCount) {
    return 0;
  }
  return NodeTableEntry(r, index);
}

void NodeSetReader::AddLink(u32 reader, u32 node) {
  NodeSetReader& r = Reader(reader);
  // A full table does not grow: with a capacity of 2, the third node is left out and loses
  // occupiesCell instead.
  if (r.linkCount < r.linkCapacity) {
    Store<u32>(r.linkTable + static_cast<u32>(s32{r.linkCount}) * 4, node);
    r.linkCount = r.linkCount + 1;
    return;
  }
  NodeAs<TypeNodeBase>(node).occupiesCell = 0;
}

void NodeSetReader::Destruct(u32 reader) {
  ReleaseTables(reader);
  DestroyHeldSet(reader);
  ByteStream::FreeBuffer(reader);
}
