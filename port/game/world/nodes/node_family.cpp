#include "port/game/world/nodes/node_family.h"

#include "kit/core/guest_globals.h"

#include "port/game/world/nodes/type_node_classes.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;
namespace slot = node_slot;

// The port's values until the image supplies its own.
constexpr NodeFamilyWords kInitialWords = {
    0.5f,                 // defaultRadius
    -1.0f,                // defaultReach
    0.5f,                 // fadeInDuration
    1.0f,                 // entryDuration
    8.0f,                 // idleGrace
    4.0f,                 // vitalityDrainDuration
    100.0f,               // defaultMeterLimit
    0.9f,                 // meterFractionHigh
    0.5f,                 // meterFractionLow
    0.5f,                 // gaugeRangeRate
    4.0f,                 // kind2RemovalRate
    4.0f,                 // kind3RemovalRate
    1.0f,                 // meterFullRemovalEnabled
    0.5f,                 // meterFullRemovalDelay
    2.0f,                 // meterFullFinishDelay
    1.0f,                 // timeUpRemovalEnabled
    0.5f,                 // timeUpRemovalDelay
    2.0f,                 // timeUpFinishDelay
    2.0f,                 // speedApproachRate
    2.0f,                 // slowRampRate
    2.0f,                 // activeRampRate
    {0.6f, 0.8f, 0.9f},   // startSlack
    {2.0f, 0.6f, 0.35f},  // maxRadius
    {0.5f, 0.75f, 1.0f},  // turnSpeed
    {0.1f, 0.2f, 0.3f},   // sideOffset
    0.25f,                // nearDistance
    0.01f,                // lateralDeadZone
    0.5f,                 // turnRateDecay
    0.5f,                 // aimSmoothing
    2.0f,                 // boostRate
    1.5f,                 // boostSpeedFactor
    0.5f,                 // edgeBlend
    1.0f,                 // startScale
};
const GuestGlobal<NodeFamilyWords> g_words("NodeFamilyWords", kInitialWords);

// The root's table: empty forms wherever the family gives the root nothing
// of its own; reading a node's own fields answers true and reads nothing.
constexpr NodeClassTable kRootSlots = {
    a::kNodeEmptyOperation,          // OnAreaValue
    a::kNodeEmptyOperation,          // Update
    a::kNodeAnswerZero,              // NeedsVisitOnRetire
    a::kNodeAnswerOne,               // ReadFromStream
    a::kNodeDoNothing,               // ReleaseResources
    a::kNodeRootDeletingDestructor,  // deleting destructor
    a::kNodeDoNothing,               // OnDetached
    a::kNodeDoNothing,               // OnPlaced
    a::kNodeDoNothing,               // Retire
    a::kNodeAnswerZero,              // AcceptsSeeker
    a::kNodeEmptyOperation,          // SetSource
    a::kNodeEmptyOperation,          // OnActivate
    a::kNodeEmptyOperation,          // OnDeactivate
};

constexpr NodeClassTable Derived(u32 deleting_destructor, u32 update = a::kNodeEmptyOperation) {
  NodeClassTable table = kRootSlots;
  table[slot::kUpdate] = update;
  table[slot::kDeletingDestructor] = deleting_destructor;
  return table;
}

// The level with behaviour and every class below it take their source
// through their own SetSource.
constexpr NodeClassTable MidDerived(u32 deleting_destructor, u32 update = a::kNodeEmptyOperation) {
  NodeClassTable table = Derived(deleting_destructor, update);
  table[slot::kSetSource] = a::kTypeNodeMidSetSource;
  table[slot::kRetire] = a::kTypeNodeMidRetire;
  return table;
}

// Roaming nodes can be found by seekers.
constexpr NodeClassTable Roaming(u32 deleting_destructor, u32 update) {
  NodeClassTable table = MidDerived(deleting_destructor, update);
  table[slot::kAcceptsSeeker] = a::kTypeNodeVariantAcceptsSeeker;
  table[slot::kOnPlaced] = a::kTypeNodeVariantOnPlaced;
  return table;
}

constexpr NodeClassTable LinkSlots() {
  NodeClassTable table = Derived(a::kTypeNodeLinkDeletingDestructor, a::kTypeNodeLinkUpdate);
  // A link taken out of its set lets go of both ends, so that the link and
  // the nodes it joins do not keep each other alive.
  table[slot::kOnDetached] = a::kTypeNodeLinkClearReferences;
  return table;
}

// The classes a world file places read their class data, and let go of
// the name it gave them when their last reference goes.
constexpr NodeClassTable FileClass(NodeClassTable table, u32 read_from_stream, u32 release_resources) {
  table[slot::kReadFromStream] = read_from_stream;
  table[slot::kReleaseResources] = release_resources;
  return table;
}

// Placed leaves answer whether they may act on the node that asks.
constexpr NodeClassTable PlacedLeaf(u32 update, u32 read_from_stream = a::kTypeNodeBaseReadFromStream) {
  NodeClassTable table =
      FileClass(MidDerived(a::kTypeNodeLeafDeletingDestructor, update), read_from_stream, a::kTypeNodeBaseReleaseLinks);
  table[slot::kAcceptsSeeker] = a::kTypeNodeBaseCanAffect;
  return table;
}

using Table = GuestGlobal<NodeClassTable>;

// A leaf's table where the image keeps it, which the port's image carries
// there; the other classes' tables lie in the port's globals block.
class LeafTable {
 public:
  LeafTable(const char* name, const NodeClassTable& slots) : address_(Table(name, slots).address()) {}
  LeafTable(u32 image_address, const NodeClassTable& slots) : address_(image_address) {
    tol::memory::RegisterGlobalInitializer(image_address, slots.data(), sizeof(slots));
  }
  u32 address() const { return address_; }

 private:
  u32 address_;
};

const Table g_root("TypeNode class table", kRootSlots);
const Table g_spawn_marker("SpawnMarker class table", FileClass(Derived(a::kNodePlainDeletingDestructor),
                                                                a::kSpawnMarkerReadFromStream, a::kNodeFreeBuffer));
const Table g_marker_linked("MarkerLinkedNode class table",
                            FileClass(Derived(a::kMarkerLinkedNodeDeletingDestructor),
                                      a::kMarkerLinkedNodeReadFromStream, a::kNodeFreeBuffer));
const Table g_meter_gauge("MeterGaugeNode class table",
                          FileClass(Derived(a::kMeterGaugeNodeDeletingDestructor, a::kMeterGaugeNodeUpdate),
                                    a::kMeterGaugeNodeReadFromStream, a::kNodeFreeBuffer));
const Table g_mid("TypeNodeMid class table", MidDerived(a::kTypeNodeMidDeletingDestructor));
const Table g_base("TypeNodeBase class table", FileClass(MidDerived(a::kTypeNodeLevelDeletingDestructor),
                                                         a::kTypeNodeBaseReadFromStream, a::kTypeNodeBaseReleaseLinks));
// A roaming node of no leaf class only roams.
const Table g_variant("TypeNodeVariant class table",
                      Roaming(a::kTypeNodeLevelDeletingDestructor, a::kTypeNodeVariantUpdate));
// The seeker's, the spinner's and the fixed seeker's tables are at the
// image's addresses.
const LeafTable g_param[4] = {
    LeafTable(0x820EFC7C, PlacedLeaf(ParamObjectKind0::kUpdateAddress)),
    LeafTable("ParamObjectKind1 class table", PlacedLeaf(ParamObjectKind1::kUpdateAddress)),
    LeafTable(0x820EFCE4, PlacedLeaf(ParamObjectKind2::kUpdateAddress)),
    LeafTable("ParamObjectKind3 class table",
              PlacedLeaf(ParamObjectKind3::kUpdateAddress, a::kParamObjectKind3ReadFromStream)),
};
const LeafTable g_variant_leaf[4] = {
    LeafTable(0x820EFE30, Roaming(a::kTypeNodeLeafDeletingDestructor, VariantObjectKind0::kUpdateAddress)),
    LeafTable("VariantObjectKind1 class table",
              Roaming(a::kTypeNodeLeafDeletingDestructor, VariantObjectKind1::kUpdateAddress)),
    LeafTable("VariantObjectKind2 class table",
              Roaming(a::kTypeNodeLeafDeletingDestructor, VariantObjectKind2::kUpdateAddress)),
    LeafTable("VariantObjectKind3 class table",
              Roaming(a::kTypeNodeLeafDeletingDestructor, VariantObjectKind3::kUpdateAddress)),
};
const Table g_link("TypeNodeLink class table", LinkSlots());

// After the tables above, which are placed first in this file.
TypeNodeClassTables InitialTableWords() {
  TypeNodeClassTables words{};
  words.root = g_root.address();
  words.spawnMarker = g_spawn_marker.address();
  words.markerLinkedNode = g_marker_linked.address();
  words.meterGaugeNode = g_meter_gauge.address();
  words.mid = g_mid.address();
  words.base = g_base.address();
  words.variant = g_variant.address();
  for (int i = 0; i < 4; ++i) {
    words.paramObject[i] = g_param[i].address();
    words.variantObject[i] = g_variant_leaf[i].address();
  }
  words.link = g_link.address();
  return words;
}

const GuestGlobal<TypeNodeClassTables> g_table_words("TypeNodeClassTables", InitialTableWords());

// The records themselves are game data, where the image keeps them; they
// start zeroed.
const GuestGlobal<NodeRecordTables> g_records(kNodeRecordTablesAddress);

}  // namespace

NodeFamilyWords& FamilyWords() { return g_words.get(); }
TypeNodeClassTables& TypeNodeClassTableWords() { return g_table_words.get(); }
NodeRecordTables& RecordTables() { return g_records.get(); }
