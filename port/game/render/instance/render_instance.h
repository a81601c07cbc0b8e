#pragma once

// Render instances: the instance a render resource is drawn through (its
// node matrices and states, emitters, cameras, parameters and oriented
// nodes), built from a loaded definition, with its transform passes, its
// preparation and draw, the walks over a loaded instance list that the
// identifier registries run, and what other subsystems read of them (the
// mesh's parameter count, the instance being drawn). The draws and some
// passes record their names in the call log, so that call orders can be
// checked.

#include <type_traits>

#include "port/game/render/lighting/instance_lighting.h"
#include "port/game/render/resources/mesh_geometry_query.h"
#include "port/game/render/resources/render_resource.h"
#include "port/generated/default/orvendrake_pch.h"

// A mesh's number of per-instance parameters, which the per-instance vertex
// pass computes for each instance that draws it.
inline constexpr u32 kMeshParameterCountOffset = 20;

// The render instance being drawn or built, 0 when none.
be<u32>& CurrentDrawObject();
inline be<u32>& CurrentRenderInstance() { return CurrentDrawObject(); }
// Drawing of model instances enabled (1 at start); showing an instance
// queues it for drawing only while it is set.
u8& DrawingSwitch();

// The render frame counter, which the per-frame lighting refresh compares
// with a batch's stamp; the switch that enables the vector kernel's
// coefficient update; and the address of the 27 floats it copies in, which
// the material draw repoints.
GuestGlobal<be<u32>>& RenderFrameCounter();
GuestGlobal<u8>& VectorKernelSwitch();
GuestGlobal<be<u32>>& VectorKernelArgument();
// Copies the 27 floats of a vector kernel block, first to last.
inline constexpr u32 kVectorKernelFloats = 27;
void FloatVectorKernel(u32 destination, u32 source);

// Hook entries {hook object, next} the frame passes push and pop; the hook
// object's second word is called with (entry, emitter, 0) for every emitter
// with particles of a prepared instance.
GuestGlobal<be<u32>>& EmitterHookList();

// The four time lanes the emitter updates hand to every render instance's
// particle emitters (ParticleTimeStep); racers overwrite it each frame of
// the alternate time mode. Least form: a port global, zero at start, that
// only the racers write until the scene update does.
struct GuestVector4;
GuestVector4& ParticleStepVector();
inline GuestVector4& ParticleTimeStep() { return ParticleStepVector(); }

// The fields of a render instance that the model objects and the draw code
// read; the other words are the render objects' own.
struct RenderInstance {
  be<u32> nextActive;      // +0: the active-instance list
  be<u32> previousActive;  // +4
  // +8: the mesh batch part. Its entries and count are the per-instance
  // table the batch draws read (an entry's second word is the instance's
  // vertex data); its item block holds the inverse node matrices that the
  // bone palette multiplies in.
  InstanceLighting meshBatch;
  be<u32> definition;       // +36: the RenderResource it instances
  be<u32> next;             // +40: the next instance of a model's chain
  be<u32> localMatrices;    // +44: one 64-byte matrix per definition node
  be<u32> worldMatrices;    // +48
  be<u32> parent;           // +52: the parent matrix, 0 for none
  be<u32> nodeStates;       // +56
  be<u32> rotationScale;    // +60: 48 bytes per rotation/scale entry, or 0
  be<u32> parts;            // +64: the emitter table, or 0
  be<u32> cameras;          // +68: the instance camera table, or 0
  be<u32> parameterValues;  // +72: one word per parameter, or 0
  be<u32> lockMask;         // +76: one bit per parameter, or 0
  be<u32> orientedNodes;    // +80: indices of the kind-1 nodes, or 0
  be<u32> orientationOff;   // +84
  u8 mark;                  // +88
  u8 bytes89[3];
  be<u32> id;             // +92
  be<u32> orientedCount;  // +96
  be<u32> reserved;       // +100
  u8 flags;               // +104: kRenderInstanceNoParentFlag
  u8 bytes105[3];

  static RenderInstance& At(u32 instance) { return *Translate<RenderInstance>(instance); }

  // Marks the instance updated and rebuilds its world matrices: the root
  // from its local matrix and the parent matrix (the parent itself under
  // flag 0x40), every other node from its local matrix and its parent
  // node's world matrix. Zero node states spread from parents to children.
  static u32 UpdateTransforms(u32 instance);
  // Fresh cofactor matrices into the mesh batch part, then its per-vertex
  // pass (DrawMeshBatch).
  static void DrawBatch(u32 instance);
  // The same pass for models that ask for the other transform path: the
  // unscaled rebuild under the model update's name.
  static void UpdateTransformsAlt(u32 instance) { UpdateTransformsUnscaled(instance); }
  // The world matrices rebuilt with children that do not inherit their
  // parent's scale: each parent's rotation part is orthonormalised before
  // it is applied. Zero node states spread from parents to children.
  static void UpdateTransformsUnscaled(u32 instance);
  // Re-derives the subtrees from the instance's kind-1 nodes and hands
  // every node of a non-zero kind with the drawing camera to
  // OrientNodeToCamera before its children are derived. A walk that visits
  // more nodes than the hierarchy and its links hold ends with a log line.
  static void UpdateOrientedNodes(u32 instance);
  // The per-node hook of UpdateOrientedNodes: rebuilds the node matrix's
  // three axis rows, each keeping its length, from the override source's
  // rows when the instance has one, else by the node's kind: 1 takes the
  // camera's axes, 2 and 3 turn about the node's first or second column to
  // face the camera. The position row stays. A degenerate turn (a zero or
  // non-finite intermediate length) keeps the matrix. Recorded in the call
  // log with the node's identifier.
  static void OrientNodeToCamera(u32 instance, u32 camera, u32 node, u32 world_matrix);
  // Every emitter's per-frame step with the shared origin, then the
  // particle buffer's returned bytes folded into its free bytes.
  static void UpdateEmitters(u32 instance);
  // UpdateEmitters for every instance of the active list, in list order.
  static void UpdateAllEmitters();
  // Sets the visible byte of every emitter.
  static void ShowEmitters(u32 instance);
  // Builds the instance from a loaded definition: its data block, node
  // matrices and states, emitters, cameras, parameters and oriented nodes;
  // joins the active list when asked and it has emitters or oriented nodes;
  // registers its lights in the current view. A definition whose node
  // links do not hold together, or a block the allocator cannot give, is
  // refused with a log line before any instance state is written; the
  // answer says whether the instance was built.
  static bool InitFromDefinition(u32 instance, u32 definition, u32 identifier, u32 join_active_list);
  // Whether the definition's hierarchy is one the passes can walk: at most
  // 0xFFFF nodes, parents before children, every child, sibling and link
  // index below the count or 0xFFFF. Logs the first fault.
  static bool ValidateDefinition(u32 definition);
  // The data block's size for h nodes, o rotation/scale entries, m
  // parameters, g emitters and c cameras, padded to 16.
  static u64 DataBlockSize(u64 h, u64 o, u64 m, u64 g, u64 c);
  // Collects the indices of the kind-1 nodes in walk order (the root
  // first when it is one; nothing below a kind-1 node below the root) into
  // a new array (0 when none, or when it cannot be allocated) and their
  // count.
  static void CollectOrientedNodes(u32 instance);
  static void CollectSpecialNodes(u32 instance) { CollectOrientedNodes(instance); }
  // Out of the active list (EmitterInstanceList::Remove).
  static void UnlinkActive(u32 instance);
  // Copies min(count, parameter count) values, except the locked ones. Pose
  // evaluation takes a clip's value track in with it (ApplyValueTrack).
  static void ApplyParameterValues(u32 instance, u32 values, u32 count);
  // The geometry query of the definition against the world matrices.
  static u8 QueryGeometry(u32 instance, const GuestVector4* start, const GuestVector4* end,
                          GeometryQueryResult* result);
  static void RefreshTransformsAndCofactors(u32 target, u32 instance);

  // guest 0x82400260
  // Builds a 52-byte render object in `block` (one that follows another
  // instance): least form, a class table whose operations record their
  // names; its first frees the block when asked to.
  static u32 Construct(u32 block);
  // Makes the render instance of a render resource (a node list's item)
  // and a name identifier: a 108-byte record from allocator A built by
  // InitFromDefinition; recorded in the call log. 0 for a null resource,
  // one InitFromDefinition refuses, or without memory.
  static u32 Create(u32 resource, u32 name_hash, u32 join_active_list);
  // guest 0x82402098
  // Tears the instance's owned data down; the caller frees the record.
  static void ReleaseResources(u32 instance);
  // guest 0x82402718
  // Makes the instance the drawn one, refreshes its kernel data once per
  // render frame, re-derives the facing nodes of its linked instance and
  // its own when their matrices changed, calls the emitter hooks for every
  // emitter with particles, resets the material state cache and draws the
  // visible nodes.
  static void PrepareFrame(u32 instance);
  // The hierarchy draw without the preparation.
  static void DrawSimple(u32 instance);
  // The facing-node update of a prepared instance.
  static void UpdateFacingNodes(u32 instance) { UpdateOrientedNodes(instance); }
  // guest 0x82401FE0
  // Sets the emitters' shown byte and, while instances may be shown, puts
  // an instance with drawables into the current view once.
  static void Show(u32 instance);
  // guest 0x82400CA8
  // Clears both visibility bytes of the emitters and takes the instance
  // out of every view it is in.
  static void Hide(u32 instance);
  // The emitters' half of Hide alone.
  static void HideEmitters(u32 instance);
  // Overrides one parameter value (its bit in the override words); an
  // index past the resource's parameters is ignored with a log line.
  static void SetParameter(u32 instance, u32 index, f32 value);
  // guest 0x824006F0
  // Switches one node's state byte by mode (render_node_mode); an index the
  // definition does not hold, or another mode, changes nothing.
  static void SetNodeState(u32 instance, u32 index, u32 mode);
  // The per-node operation of WalkNodes, by its other name.
  static void ApplyNodeOperation(u32 instance, u32 index, u32 mode) { SetNodeState(instance, index, mode); }
  // guest 0x82400A48
  // SetNodeState on the node and its subtree, where a node with link
  // entries stands for the nodes its links name. Loaded hierarchies are
  // not trusted: the walk's stack and its number of visits are bounded.
  static void WalkNodes(u32 instance, u32 start, u32 mode);
  // The first node index whose identifier (node +8) is `id`, or -1 (also
  // without a definition or nodes).
  static s32 FindNodeById(u32 instance, u32 id);
  // The definition's node table (node addresses) and its count; 0 and
  // count 0 without a definition or nodes, or when the table reaches
  // outside the allocation that holds it.
  static u32 NodeTable(u32 instance, u32* count);
};

static_assert(sizeof(RenderInstance) == 108);
static_assert(offsetof(RenderInstance, meshBatch) == 8 && offsetof(RenderInstance, definition) == 36);
static_assert(offsetof(RenderInstance, next) == 40 && offsetof(RenderInstance, localMatrices) == 44);
static_assert(offsetof(RenderInstance, worldMatrices) == 48 && offsetof(RenderInstance, parent) == 52);
static_assert(offsetof(RenderInstance, nodeStates) == 56 && offsetof(RenderInstance, parts) == 64);
static_assert(offsetof(RenderInstance, id) == 92 && offsetof(RenderInstance, flags) == 104);
static_assert(offsetof(RenderInstance, rotationScale) == 60 && offsetof(RenderInstance, cameras) == 68);
static_assert(offsetof(RenderInstance, lockMask) == 76 && offsetof(RenderInstance, orientationOff) == 84);
static_assert(offsetof(RenderInstance, mark) == 88 && offsetof(RenderInstance, orientedCount) == 96);
static_assert(offsetof(RenderInstance, reserved) == 100);
static_assert(std::is_trivially_copyable_v<RenderInstance>);

// Instance flags beside the creator's bits 0-4: its lights are in a render
// view; the world matrices were rebuilt since the last oriented pass.
inline constexpr u8 kRenderInstanceCreatorFlags = 0x1F;
inline constexpr u8 kRenderInstanceLightsFlag = 0x20;
inline constexpr u8 kRenderInstanceRebuiltFlag = 0x80;
// Node kinds (flag bits 0-1); kind 1 starts an oriented walk.
inline constexpr u16 kNodeKindMask = 0x0003;
inline constexpr u16 kNodeKindOriented = 1;
// An emitter block and an instance camera, as the instance allocates them.
inline constexpr u32 kParticleEmitterSize = 224;

// The instances with emitters or oriented nodes whose creator asked for it.
struct ActiveInstanceList {
  be<u32> head;
  be<u32> tail;
};
static_assert(sizeof(ActiveInstanceList) == 8);
ActiveInstanceList& ActiveInstances();
// The same list under the emitters' name: Append links at the tail.
namespace EmitterInstanceList {
void Append(u32 instance);
// Unlinks the instance; one in no list (both links 0 and not the head) is
// left alone, so removing twice is harmless.
void Remove(u32 instance);
}  // namespace EmitterInstanceList
inline void RenderInstance::UnlinkActive(u32 instance) { EmitterInstanceList::Remove(instance); }

// Modes of SetNodeState on bits 1 and 2 of a node's state byte.
namespace render_node_mode {
inline constexpr u32 kEnable = 0;   // bit 1 set, bit 2 clear
inline constexpr u32 kBoth = 1;     // bits 1 and 2 set
inline constexpr u32 kDisable = 2;  // bits 1 and 2 clear
}  // namespace render_node_mode

// The instance's node state bytes: the word +56 is their address, one byte
// per node of the definition.
inline constexpr u32 kRenderInstanceNodeStatesOffset = 56;
// Of a definition node: its 16-bit flag word and identifier.
inline constexpr u32 kNodeFlagsOffset = 6;
inline constexpr u32 kNodeIdOffset = 8;
// Most nodes a definition can index (node links are 16-bit).
inline constexpr u32 kMaxDefinitionNodes = 0xFFFF;

// A render instance made from a definition list: 108 bytes, its definition
// at +36 and the next instance of its chain at +40.
inline constexpr u32 kRenderInstanceSize = 108;
inline constexpr u32 kRenderInstanceDefinitionOffset = 36;
inline constexpr u32 kRenderInstanceNextOffset = 40;
// The parent instance's matrix, the part pointer table and the flag byte;
// flag 0x40: the instance has no parent matrix of its own yet.
inline constexpr u32 kRenderInstanceParentOffset = 52;
inline constexpr u32 kRenderInstancePartTableOffset = 64;
inline constexpr u32 kRenderInstanceFlagOffset = 104;
inline constexpr u8 kRenderInstanceNoParentFlag = 0x40;
// The definition's part count.
inline constexpr u32 kDefinitionPartCountOffset = 56;
// The attachments: the instance's cameras, as many as the definition has;
// their eighth operation takes a pointer to a 16-byte vector.
inline constexpr u32 kDefinitionAttachmentCountOffset = offsetof(RenderResource, cameraCount);
inline constexpr u32 kRenderInstanceAttachmentTableOffset = offsetof(RenderInstance, cameras);
inline constexpr u32 kAttachmentVectorSlot = 28;
// Of a part: its flag byte, its block size and block pointer, and its two
// visibility bytes (the first is the shown byte).
inline constexpr u32 kPartLengthOffset = 20;
inline constexpr u32 kPartFlagOffset = 32;
inline constexpr u32 kPartBlockSizeOffset = 52;
inline constexpr u32 kPartBlockOffset = 56;
inline constexpr u32 kPartShownOffset = 92;
inline constexpr u32 kPartVisibleOffset = 93;
// The render object that RenderInstance::Construct builds, and where it
// keeps the instance it follows.
inline constexpr u32 kRenderObjectSize = 52;
inline constexpr u32 kRenderObjectClassTable = 0x82000CF0;
inline constexpr u32 kRenderObjectInstanceOffset = 36;
namespace render_object_slot {
inline constexpr u32 kDestroy = 0;  // (object, flags): bit 0 frees it
inline constexpr u32 kUpdate = 8;
inline constexpr u32 kInit = 16;  // (object, name hash, -, -, count; three floats)
}  // namespace render_object_slot

// guest 0x823F3AE8
// Draws each item of a mesh batch part ({items, count}) as points with the
// built-in shader pair: the item's vector in vertex register 0 and its
// mesh's parameters (the instance's values where overridden) in registers
// 1 on, at most to 255. An item whose shaders are not built yet is skipped.
void DrawMeshBatch(u32 target, u32 instance);

namespace SceneNode {
// guest 0x8240CE70
// The node walk of a render resource (node_hierarchy.h) with the simple
// draw path of mesh nodes.
void DrawSimple(u32 resource, u32 node_matrices, u32 visibility);
}  // namespace SceneNode

// One inverse (cofactor) matrix per node of the instance into the target's
// item block.
void ComputeMatrixCofactorsBatch(u32 target, u32 instance);

// The mesh batch part embedded in a render instance after its two list
// links: what the cofactor pass and DrawMeshBatch are given as their target.
inline u32 MeshBatchPart(u32 instance) { return instance + 8; }

// The instance's entry list is its attachment table: the cameras its
// definition lists. The first supplies a stage's camera view.
namespace InstanceEntries {
// The first camera, or 0 when the definition lists none.
u32 First(u32 instance);
}  // namespace InstanceEntries

// A loaded instance list (a definition list of render instances).
namespace InstanceList {
// Relocating a loaded list is the model-file fix-up: ModelFile::FixupIfPresent
// (render/resources/model_file.h).
// guest 0x82407888
// For every entry (a render resource) of the {count, array} list, walks its
// node table with walk A: the visitor's Visit (class slot 1) gets every
// texture stage of the material part of every mesh batch reached, and an
// answer of 0 ends that entry's walk. Answers 1.
u32 ApplyWalkA(u32 list, u32 visitor);
// The same with walk B: Visit gets every mesh batch reached.
u32 ApplyWalkB(u32 list, u32 visitor);
// guest 0x82407948
// Runs the item-tree walker C over every entry of the list.
void ApplyWalkC(u32 list);
// guest 0x824079A0
// One instance per entry of a {count, entry addresses} definition list
// (InitFromDefinition with identifier 0, joining the active list), chained
// through +40: each new one links the one made for the entry before it, 0
// when that entry got none. Answers the last entry's instance, or 0;
// recorded in the call log.
u32 CreateInstances(u32 list);
}  // namespace InstanceList

// A node list: {count, address of an array of item addresses}. An item is
// a render resource; it is bound when its node count (+8) is not 0, and
// then its node table (+12, the binding) leads to the root node, the named
// record, whose word +8 is its name identifier.
namespace NodeList {
inline constexpr u32 kItemBoundOffset = 8;
inline constexpr u32 kItemBindingOffset = 12;
inline constexpr u32 kRecordNameOffset = 8;
// The first item whose name identifier is `name_hash` (unbound items count
// as 0), or 0. A list whose array lies outside its allocation, or an item,
// binding or record off its words' alignment or not whole inside the
// allocation that holds it (each checked before a word of it is read),
// finds nothing, with a log line.
u32 FindByNameHash(u32 list, u32 name_hash);
// The named record of a bound item; 0 for an unbound one, one without a
// binding, or one whose words lie off their alignment.
u32 NamedRecord(u32 item);
}  // namespace NodeList

// The same search under the name the definition-node handles use: the
// node's linked identifier is its named record's name identifier.
namespace ItemList {
inline u32 FindByLinkedId(u32 list, u32 identifier) { return NodeList::FindByNameHash(list, identifier); }
}  // namespace ItemList

// guest 0x8246FFD0: draws a model's render instances (each one's
// PrepareFrame) unless the model is hidden or its component drew it; the
// call is recorded in the call log.
void DrawNodeChildren(u32 model);
// The light-weight draw of a shown model's render instances (the shadow
// casters, the simple layer draws): each instance of the chain made the
// drawn instance around its SceneNode::DrawSimple, without materials.
// Unless the model's flags say otherwise, an animator whose veto answers 1
// has drawn the model itself.
void DrawNodeChildrenSimple(u32 model);

// The frame loop's name for the emitter update of every active instance.
namespace ParticleEmitters {
inline void UpdateAll() { RenderInstance::UpdateAllEmitters(); }
}  // namespace ParticleEmitters
