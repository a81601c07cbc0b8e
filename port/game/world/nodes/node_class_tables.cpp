// The operations the family's class tables (node_family.cpp) reach, under
// the port's addresses for them.
#include "port/game/world/nodes/type_node_classes.h"
#include "port/game/world/nodes/type_node_link.h"
#include "port/game/world/nodes/type_node_members.h"
#include "port/generated/default/port_addresses.h"

namespace {

namespace a = orv::addr;

// Binds node functions to guest addresses, so that a class table slot holding such an address
// leads to the C++ function. node_family.cpp puts the same named constants into its tables, and a
// slot reaches its function only while both sides use the same address. Several bindings serve
// many classes at once, so changing one function can alter a whole branch of the family.
GUEST_FUNCTION(a::kNodeEmptyOperation, TypeNode::EmptyOperation);
GUEST_FUNCTION(a::kNodeAnswerZero, TypeNode::AnswerZero);
// The root's ReadFromStream slot: one means success, so a class without data of its own does not
// report a failed read.
GUEST_FUNCTION(a::kNodeAnswerOne, TypeNode::AnswerOne);
GUEST_FUNCTION(a::kNodeDoNothing, TypeNode::DoNothing);

GUEST_FUNCTION(a::kNodeRootDeletingDestructor, TypeNode::DeletingDestructor);
GUEST_FUNCTION(a::kNodePlainDeletingDestructor, TypeNodeDestructors::PlainDerived);
GUEST_FUNCTION(a::kMarkerLinkedNodeDeletingDestructor, MarkerLinkedNode::DeletingDestructor);
GUEST_FUNCTION(a::kMeterGaugeNodeDeletingDestructor, MeterGaugeNode::DeletingDestructor);
GUEST_FUNCTION(a::kTypeNodeMidDeletingDestructor, TypeNodeDestructors::TwoReferences);
// Shared by the tables of TypeNodeBase and TypeNodeVariant.
GUEST_FUNCTION(a::kTypeNodeLevelDeletingDestructor, TypeNodeDestructors::TwoReferencesFirstChild);
// Shared by the placed and the roaming leaves alike.
GUEST_FUNCTION(a::kTypeNodeLeafDeletingDestructor, TypeNodeDestructors::TwoReferencesSecondChild);
GUEST_FUNCTION(a::kTypeNodeLinkDeletingDestructor, TypeNodeLink::DeletingDestructor);

GUEST_FUNCTION(a::kTypeNodeLinkUpdate, TypeNodeLink::Update);
GUEST_FUNCTION(a::kTypeNodeLinkClearReferences, TypeNodeLink::ClearReferences);
GUEST_FUNCTION(a::kTypeNodeStepTimer, TypeNode::StepTimer);
// TypeNodeBase::StepVirtual
GUEST_FUNCTION(0x82417DD0, TypeNodeBase::StepTimer);
GUEST_FUNCTION(a::kTypeNodePostEvent11, TypeNode::PostEvent11);
GUEST_FUNCTION(a::kTypeNodePostEvent12, TypeNode::PostEvent12);

GUEST_FUNCTION(a::kTypeNodeMidSetSource, TypeNodeMid::SetSource);
// Fills ReleaseResources for the markers and the gauge; TypeNodeBase and the placed leaves use
// ReleaseLinks there.
GUEST_FUNCTION(a::kNodeFreeBuffer, TypeNode::FreeBuffer);
GUEST_FUNCTION(a::kTypeNodeBaseReleaseLinks, TypeNodeBase::ReleaseLinks);

GUEST_FUNCTION(a::kSpawnMarkerReadFromStream, SpawnMarker::ReadFromStream);
GUEST_FUNCTION(a::kMarkerLinkedNodeReadFromStream, MarkerLinkedNode::ReadFromStream);
GUEST_FUNCTION(a::kMeterGaugeNodeReadFromStream, MeterGaugeNode::ReadFromStream);
// Also serves the placed leaves except ParamObjectKind3, whose own reader calls this one first.
GUEST_FUNCTION(a::kTypeNodeBaseReadFromStream, TypeNodeBase::ReadFromStream);
GUEST_FUNCTION(a::kParamObjectKind3ReadFromStream, ParamObjectKind3::ReadFromStream);

// The leaf tables take their Update entry from each class's kUpdateAddress, so these literals have
// to equal those constants.
GUEST_FUNCTION(0x824D6CD8, ParamObjectKind0::Update);
GUEST_FUNCTION(0x824D6A40, ParamObjectKind1::Update);
GUEST_FUNCTION(0x824D7270, ParamObjectKind3::Update);
GUEST_FUNCTION(0x824D8CF0, VariantObjectKind0::Update);
GUEST_FUNCTION(0x824D8F58, VariantObjectKind1::Update);
GUEST_FUNCTION(0x824D9148, VariantObjectKind2::Update);
GUEST_FUNCTION(0x824D68A0, VariantObjectKind3::Update);

GUEST_FUNCTION(a::kMeterGaugeNodeUpdate, MeterGaugeNode::Update);
GUEST_FUNCTION(a::kTypeNodeMidRetire, TypeNodeMid::Retire);
// Only a TypeNodeVariant of no leaf class has this in its table; each roaming leaf puts its own
// Update in the slot.
GUEST_FUNCTION(a::kTypeNodeVariantUpdate, TypeNodeVariant::Update);
GUEST_FUNCTION(a::kTypeNodeVariantAcceptsSeeker, TypeNodeVariant::AcceptsSeeker);

}  // namespace
