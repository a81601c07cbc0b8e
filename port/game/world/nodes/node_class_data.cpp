// The class data of the nodes a world file places: each class's
// ReadFromStream (slot 3 of its table), run once every node record has been
// read, so node references may point forward.
#include <cmath>

#include "platform/crt/crt_random.h"
#include "port/game/core/classes/ref_ptr.h"
#include "port/game/world/nodes/byte_stream.h"
#include "port/game/world/nodes/node_set_reader.h"
#include "port/game/world/nodes/type_node_classes.h"

namespace {

u32 Field(u32 node, u32 offset) { return node + offset; }

// The byte of a placed leaf's timing part that asks for a random angle.
constexpr u32 kRandomOrientationOffset = 4;

}  // namespace

u32 SpawnMarker::ReadFromStream(u32 node, u32 reader) {
  return ByteStream::ReadBool(reader, Field(node, offsetof(SpawnMarker, facing)));
}

u32 MarkerLinkedNode::ReadFromStream(u32 node, u32 reader) {
  if (NodeAs<MarkerLinkedNode>(node).style != 0) {
    return 1;
  }
  GuestStackFrame frame(4);
  const bool ok = NodeSetReader::ReadNodeRef(reader, frame.address(), 0);
  const u32 marker = Load<u32>(frame.address());
  // Only a spawn marker is kept; a reference to another node reads fine and
  // links nothing.
  if (ok && marker != 0 && NodeRoot(marker).kind == 0) {
    RefPtr::Reset(Field(node, offsetof(MarkerLinkedNode, marker)), marker);
  }
  return ok ? 1 : 0;
}

u32 MeterGaugeNode::ReadFromStream(u32 node, u32 reader) {
  // The marker-linked part reads nothing for the gauge's style.
  if (MarkerLinkedNode::ReadFromStream(node, reader) == 0) {
    return 0;
  }
  for (u32 offset :
       {offsetof(MeterGaugeNode, gaugeFrom), offsetof(MeterGaugeNode, gaugeTo), offsetof(MeterGaugeNode, gaugeRate)}) {
    if (ByteStream::ReadU32(reader, Field(node, offset)) == 0) {
      return 0;
    }
  }
  return 1;
}

u32 TypeNodeBase::ReadFromStream(u32 node, u32 reader) {
  TypeNodeBase& n = NodeAs<TypeNodeBase>(node);
  n.gate = PoolFloatB;
  if (n.subParams != 0 && Load<u8>(n.subParams + kRandomOrientationOffset) != 0) {
    const f32 r = static_cast<f32>(crt::rand());
    const f32 unit = RandomUnitScale * r;
    const f32 angle = FullTurn * unit;
    n.mid.root.angle = angle;
    n.mid.root.angleSin = std::sin(angle);
    n.mid.root.angleCos = std::cos(angle);
  }
  // The root's own data is empty.
  if (ByteStream::ReadBool(reader, Field(node, offsetof(TypeNodeBase, occupiesCell))) == 0) {
    return 0;
  }
  if (n.occupiesCell != 0) {
    NodeSetReader::AddLink(reader, node);
  }
  return 1;
}

u32 ParamObjectKind3::ReadFromStream(u32 node, u32 reader) {
  if (TypeNodeBase::ReadFromStream(node, reader) == 0 ||
      ByteStream::ReadBool(reader, Field(node, offsetof(ParamObjectKind3, extraPresent))) == 0) {
    return 0;
  }
  if (NodeAs<ParamObjectKind3>(node).extraPresent != 0 &&
      ByteStream::ReadU32Array(reader, Field(node, offsetof(ParamObjectKind3, extraWords)), 4) == 0) {
    return 0;
  }
  // The file keeps the fifth word third.
  for (u32 word : {0u, 1u, 4u, 2u, 3u}) {
    if (ByteStream::ReadU32(reader, Field(node, offsetof(ParamObjectKind3, furtherWords) + word * 4)) == 0) {
      return 0;
    }
  }
  return 1;
}
