#include "port/game/render/resources/render_resource.h"

#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "kit/core/state_reset.h"
#include "kit/system/call_log.h"
#include "port/game/anim/controllers/anim_controller.h"
#include "port/game/render/hierarchy/mesh_node.h"
#include "port/game/render/mesh/mesh_batch.h"
#include "port/game/render/mesh/mesh_part.h"
#include "port/game/render/particles/particle_emitters.h"
#include "port/game/render/particles/particle_modifier.h"
#include "port/game/render/renderer/resource_fixups.h"
#include "port/game/render/resources/mesh_geometry_query.h"
#include "port/generated/default/port_addresses.h"

namespace {

// Resources whose last fix-up refused them. A block freed and loaded again
// at the same address is fixed up again, which settles its entry.
std::unordered_set<u32>& FailedResources() {
  static std::unordered_set<u32> failed;
  return failed;
}
const tol::StateResetRegistrar g_reset_failed("failed render resources", [] { FailedResources().clear(); });

constexpr u32 kWord = 4;
// A node's batch record as the walks read it.
constexpr u32 kBatchExtent = sizeof(MeshNode);
constexpr u32 kControllerExtent = sizeof(AnimController);
// Node links are 16 bits, 0xFFFF none.
constexpr u32 kMaxNodes = 0xFFFF;

// One pass over a resource, a node or its levels: the first checks every
// extent and link against the blocks without writing, the second relocates
// and calls the preparations. Both meet the records in the same order, so a
// word or a record reached a second time is passed over in both. The check
// claims every record it reaches (LoadedRecords), so that no record lies
// over another: a preparation would otherwise write words the other pass
// has checked or relocates.
class Fixer {
 public:
  struct Blocks {
    u32 main;
    u32 physical;
    const HoldingAllocation& mainBlock;
    const HoldingAllocation& physicalBlock;
  };
  // `records` collects the check's claims (the caller's, shared with the
  // rest of its load, or the Fixer's own); `notes` logs what is passed over.
  Fixer(u32 subject, const Blocks& blocks, bool apply, LoadedRecords* records, bool notes)
      : subject_(subject),
        main_(blocks.main),
        physical_(blocks.physical),
        main_block_(blocks.mainBlock),
        physical_block_(blocks.physicalBlock),
        apply_(apply),
        notes_(notes && !apply),
        records_(records != nullptr ? records : &own_records_) {}

  bool ok() const { return ok_; }
  // What refused the subject, with the offset in the main block.
  const std::string& reason() const { return reason_; }

  void Resource(u32 resource);
  void Node(u32 node, u32 index, u32 node_count);
  void LodEntries(u32 node, u32 index, u32 node_count);
  void NodeBatch(u32 node);

 private:
  u32 Offset(u32 address) const { return address - main_block_.start; }
  bool Refuse(const std::string& why) {
    if (ok_) {
      ok_ = false;
      reason_ = why;
    }
    return false;
  }
  // An extent that must lie in the main block, its start on the record's
  // boundary (every record holds words).
  bool Require(u32 address, u64 length, const char* what, u32 index, u32 alignment = kWord) {
    if (!ok_) {
      return false;
    }
    if ((address & (alignment - 1)) != 0) {
      return Refuse(
          fmt::format("{} {} at offset {:08X} is not on a {}-byte boundary", what, index, Offset(address), alignment));
    }
    if (length <= main_block_.size && main_block_.Holds(address, static_cast<u32>(length))) {
      return true;
    }
    const u64 room = address >= main_block_.start && address <= main_block_.end() ? main_block_.end() - address : 0;
    return Refuse(
        fmt::format("{} {} at offset {:08X} needs {} bytes, the block of {} bytes at {:08X} has {} from "
                    "there",
                    what, index, Offset(address), length, main_block_.size, main_block_.start, room));
  }
  // A record the check reaches: inside the block and over no other record
  // (met again as itself it is the same record). `kind` names it among the
  // claims, `what` by default.
  bool Claim(u32 address, u64 length, const char* what, u32 index, u32 alignment = kWord, const char* kind = nullptr) {
    if (!Require(address, length, what, index, alignment)) {
      return false;
    }
    if (apply_ || records_->Add(address, static_cast<u32>(length), kind != nullptr ? kind : what, subject_) !=
                      LoadedRecords::Claim::kOverlap) {
      return true;
    }
    return Refuse(fmt::format("{} {} at offset {:08X} lies over {}", what, index, Offset(address),
                              records_->Describe(main_block_.start)));
  }
  // A node link: none, or a later node of the table. `record` holds it.
  bool Link(u32 link, u32 index, u32 node_count, const char* what, u32 record) {
    if (node_count == 0 || link == kNoHierarchyNode || (link < node_count && link > index)) {
      return true;
    }
    return Refuse(fmt::format("the {} of node {} at offset {:08X} is node {} of {} (links lead to later nodes only)",
                              what, index, Offset(record), link, node_count));
  }
  // The word's value plus `base`, written in the second pass; a word met
  // again keeps the value it has.
  u32 Relocate(u32 word, u32 base) {
    if (!Require(word, kWord, "word", 0)) {
      return 0;
    }
    if (!words_.insert(word).second) {
      if (!apply_) {
        Twice(word);
        return Load<u32>(word) + base;
      }
      return Load<u32>(word);
    }
    const u32 value = Load<u32>(word) + base;
    if (apply_) {
      Store<u32>(word, value);
    }
    return value;
  }
  u32 RelocateNonZero(u32 word, u32 base) {
    if (!Require(word, kWord, "word", 0) || Load<u32>(word) == 0) {
      return 0;
    }
    return Relocate(word, base);
  }
  void Twice(u32 word) {
    if (notes_ && !reported_twice_) {
      reported_twice_ = true;
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Render resource {:08X}: the word at offset {:08X} is reached twice; it is relocated once", subject_,
                   Offset(word));
    }
  }
  // True the first time a preparation of this kind meets the record.
  bool FirstCall(u32 kind, u32 record) { return calls_.insert({kind, record}).second; }

  void FixupTable(u32 table);
  void Batch(u32 batch, const char* what, u32 index);
  // What an emitter definition's offsets lead to: its force records, its
  // lifetime tables (entries for every age a particle reaches), its path
  // and its material.
  bool EmitterRecords(u32 emitter, u32 index);

  u32 subject_;
  u32 main_;
  u32 physical_;
  const HoldingAllocation& main_block_;
  const HoldingAllocation& physical_block_;
  bool apply_;
  bool notes_;
  bool ok_ = true;
  bool reported_twice_ = false;
  std::string reason_;
  LoadedRecords own_records_;
  LoadedRecords* records_;
  std::unordered_set<u32> words_;
  std::set<std::pair<u32, u32>> calls_;
};

enum CallKind : u32 { kTableCall, kNodeCall, kBatchCall, kEmitterCall, kControllerCall };

// A lifetime table's header: the shift of the age (at most 31), then one
// entry per shifted age up to the oldest. A path: its point count at +8,
// 16-byte points from +16.
constexpr u32 kLifetimeShiftMask = 31;
constexpr u32 kLifetimeAgeLimit = 0x7FFF;
constexpr u32 kPathCountOffset = 8;
constexpr u32 kPathPointsOffset = 16;
constexpr u32 kPathPointSize = 16;

void Fixer::FixupTable(u32 table) {
  if (!apply_) {
    // What ResourceFixups checks, so that it cannot refuse half-way.
    if (!ok_) {
      return;
    }
    if (const std::string why = ResourceFixups::StoredFault(table, main_, main_block_, main_block_); !why.empty()) {
      Refuse(fmt::format("fix-up table at offset {:08X}: {}", Offset(table), why));
      return;
    }
    if (Claim(table, ResourceFixups::StoredSize(table), "fix-up table", 0)) {
      FirstCall(kTableCall, table);
    }
    return;
  }
  if (FirstCall(kTableCall, table)) {
    ResourceFixups::ApplyWithin(table, main_, physical_, main_block_, main_block_);
  }
}

bool Fixer::EmitterRecords(u32 emitter, u32 index) {
  const ParticleEmitterDef& d = *Translate<ParticleEmitterDef>(emitter);
  auto target = [this](u32 offset) { return offset + main_; };
  // Force records are read, each checked where it is used. A stored 0 is
  // no offset (the fix-up leaves it 0): records it counts would be read at
  // guest address 0.
  if (d.forceCount != 0u) {
    if (d.forces == 0u) {
      Refuse(fmt::format("emitter {} at offset {:08X} counts {} force records but has none", index, Offset(emitter),
                         u32{d.forceCount}));
    } else {
      Require(target(d.forces), u64{sizeof(ParticleModifier)} * d.forceCount, "force records of emitter", index,
              alignof(GuestVector4));
    }
  }
  for (const u32 table : {u32{d.colourTable}, u32{d.sizeTableA}, u32{d.sizeTableB}}) {
    if (table != 0 && Require(target(table), kWord, "lifetime table of emitter", index)) {
      const u32 shift = Load<u32>(target(table)) & kLifetimeShiftMask;
      Claim(target(table), kWord + u64{kWord} * ((kLifetimeAgeLimit >> shift) + 1), "lifetime table of emitter", index);
    }
  }
  if (d.path != 0u && Require(target(d.path), kPathPointsOffset, "path of emitter", index, alignof(GuestVector4))) {
    Claim(target(d.path), kPathPointsOffset + u64{kPathPointSize} * Load<u32>(target(d.path) + kPathCountOffset),
          "path of emitter", index, alignof(GuestVector4));
  }
  // The material is read, not written, and may be a part a batch shades
  // with as well.
  if (d.material != 0u) {
    Require(target(d.material), kMeshPartSize, "material of emitter", index);
  }
  return ok_;
}

void Fixer::Batch(u32 batch, const char* what, u32 index) {
  if (batch == 0 || !Require(batch, kBatchExtent, what, index) || !FirstCall(kBatchCall, batch)) {
    return;
  }
  if (!apply_) {
    // The mesh node's relocation must take the node whole: whatever it
    // would leave out refuses the resource before a word is written.
    if (const std::string why =
            MeshNode::StoredFault(batch, main_, physical_, main_block_, physical_block_, records_, subject_);
        !why.empty()) {
      Refuse(fmt::format("{} {} at offset {:08X}: {}", what, index, Offset(batch), why));
    }
    return;
  }
  if (MeshNode::RelocateWithin(batch, main_, physical_, main_block_, physical_block_) == 0) {
    Refuse(fmt::format("{} {} at offset {:08X} was refused by its relocation", what, index, Offset(batch)));
  }
}

void Fixer::NodeBatch(u32 node) {
  if (Require(node, kRenderNodeSize, "node", 0)) {
    Batch(Relocate(node + offsetof(HierarchyNode, objectOrCount), main_), "mesh batch of node", 0);
  }
}

void Fixer::LodEntries(u32 node, u32 index, u32 node_count) {
  if (!Require(node, kRenderNodeSize, "node", index)) {
    return;
  }
  const u32 levels = Relocate(node + offsetof(HierarchyNode, branches), main_);
  const u32 count = Load<u32>(node + offsetof(HierarchyNode, objectOrCount));
  if (count == 0) {
    Refuse(fmt::format("level-of-detail node {} at offset {:08X} has no levels", index, Offset(node)));
    return;
  }
  if (!Claim(levels, u64{sizeof(RenderLevelEntry)} * count, "levels of node", index)) {
    return;
  }
  for (u32 k = 0; k < count && ok_; ++k) {
    const u32 entry = levels + sizeof(RenderLevelEntry) * k;
    if (!Link(Load<u16>(entry + offsetof(RenderLevelEntry, child)), index, node_count, "level node", entry)) {
      return;
    }
    Batch(RelocateNonZero(entry + offsetof(RenderLevelEntry, object), main_), "batch of a level of node", index);
  }
}

void Fixer::Node(u32 node, u32 index, u32 node_count) {
  if (!Claim(node, kRenderNodeSize, "node", index)) {
    return;
  }
  if (!FirstCall(kNodeCall, node)) {
    if (notes_) {
      TOL_LOG_WARN(GetCoreLogCategory(),
                   "Render resource {:08X}: node {} is a node record met before (offset {:08X}); it is prepared once",
                   subject_, index, Offset(node));
    }
    return;
  }
  const HierarchyNode& n = *Translate<HierarchyNode>(node);
  if (!Link(n.firstChild, index, node_count, "first child", node) ||
      !Link(n.nextSibling, index, node_count, "sibling", node)) {
    return;
  }
  Relocate(node + offsetof(HierarchyNode, word0C), main_);
  if (const u32 table = RelocateNonZero(node + offsetof(HierarchyNode, fixupTable), main_); table != 0) {
    FixupTable(table);
  }
  const u16 flags = n.flags;
  if ((flags & kRenderNodeMesh) != 0) {
    Batch(Relocate(node + offsetof(HierarchyNode, objectOrCount), main_), "mesh batch of node", index);
  } else if ((flags & kRenderNodeLevelOfDetail) != 0) {
    LodEntries(node, index, node_count);
  }
}

void Fixer::Resource(u32 resource) {
  if (!Claim(resource, kRenderResourceSize, "header", 0, kWord, "render resource header")) {
    return;
  }
  // The counts as the block holds them before any word is written.
  const RenderResource r = *Translate<RenderResource>(resource);
  const u32 node_count = r.nodeCount;
  if (node_count > kMaxNodes) {
    Refuse(fmt::format("the header at offset {:08X} counts {} nodes, more than 16-bit links name", Offset(resource),
                       node_count));
    return;
  }
  auto field = [resource](u32 offset) { return resource + offset; };
  const u32 nodes = Relocate(field(offsetof(RenderResource, nodeTable)), main_);
  if (node_count != 0 && !Claim(nodes, u64{kWord} * node_count, "node table of", node_count, kWord, "node table")) {
    return;
  }
  for (u32 i = 0; i < node_count && ok_; ++i) {
    if (const u32 node = Relocate(nodes + kWord * i, main_); node != 0) {
      Node(node, i, node_count);
    }
  }
  if (const u32 table = RelocateNonZero(field(offsetof(RenderResource, fixupTable)), main_); table != 0) {
    FixupTable(table);
  }

  // The single offsets, with the extents their counts give.
  struct Single {
    u32 offset;
    u32 count;
    u32 size;
    const char* what;
    const char* kind;
  };
  const Single singles[] = {
      {offsetof(RenderResource, bindTranslations), node_count, 16, "bind translations of", "bind translations"},
      {offsetof(RenderResource, bindRotations), node_count, 16, "bind rotations of", "bind rotations"},
      {offsetof(RenderResource, bindScales), node_count, 16, "bind scales of", "bind scales"},
      {offsetof(RenderResource, collisionMeshes), r.collisionMeshCount, kWord, "collision mesh list of",
       "collision mesh list"},
      {offsetof(RenderResource, drawables), r.drawableCount, kWord, "drawable list of", "drawable list"},
      {offsetof(RenderResource, cameras), r.cameraCount, kWord, "camera list of", "camera list"},
      {offsetof(RenderResource, emitters), r.emitterCount, kWord, "emitter list of", "emitter list"},
      {offsetof(RenderResource, furtherList), r.furtherCount, kWord, "list at +0x44 of", "list at +0x44"},
      {offsetof(RenderResource, uvTransforms), r.uvTransformCount, sizeof(UvTransformEntry), "UV transforms,",
       "UV transforms"},
      {offsetof(RenderResource, controllers), r.controllerCount, sizeof(ControllerTableEntry), "controllers,",
       "controller table"},
      {offsetof(RenderResource, parameterDefaults), r.parameterCount, kWord, "parameter defaults,",
       "parameter defaults"},
      {offsetof(RenderResource, furtherBlock), 0, 0, "", ""},
  };
  u32 address[sizeof(singles) / sizeof(singles[0])] = {};
  for (u32 s = 0; s < std::size(singles) && ok_; ++s) {
    address[s] = Relocate(field(singles[s].offset), main_);
    if (singles[s].count != 0) {
      Claim(address[s], u64{singles[s].size} * singles[s].count, singles[s].what, singles[s].count, kWord,
            singles[s].kind);
    }
  }
  if (!ok_) {
    return;
  }
  const u32 meshes = address[3];
  for (u32 m = 0; m < r.collisionMeshCount && ok_; ++m) {
    const u32 mesh = Relocate(meshes + kWord * m, main_);
    if (mesh != 0 && Claim(mesh, kCollisionMeshExtent, "collision mesh", m, alignof(CollisionMesh))) {
      Relocate(mesh + kCollisionAttributesOffset, main_);
      Relocate(mesh + kCollisionTrianglesOffset, main_);
    }
  }
  const u32 drawables = address[4];
  for (u32 d = 0; d < r.drawableCount && ok_; ++d) {
    const u32 drawable = Relocate(drawables + kWord * d, main_);
    if (drawable == 0 || !Claim(drawable, kDrawableMeshOffset + kWord, "drawable", d)) {
      continue;
    }
    if (const u32 mesh = RelocateNonZero(drawable + kDrawableMeshOffset, main_); mesh != 0) {
      if (Claim(mesh, kDrawableMeshDataOffset + kWord, "mesh of drawable", d)) {
        RelocateNonZero(mesh + kDrawableMeshDataOffset, main_);
      }
    }
  }
  // Instances read each camera definition when they are built and at every
  // refresh: every entry names one inside the block.
  const u32 cameras = address[5];
  for (u32 c = 0; c < r.cameraCount && ok_; ++c) {
    Claim(Relocate(cameras + kWord * c, main_), kCameraDefinitionSize, "camera definition", c);
  }
  const u32 emitters = address[6];
  for (u32 e = 0; e < r.emitterCount && ok_; ++e) {
    const u32 emitter = Relocate(emitters + kWord * e, main_);
    if (emitter != 0 && Claim(emitter, kParticleEmitterDefSize, "emitter definition", e, alignof(ParticleEmitterDef)) &&
        FirstCall(kEmitterCall, emitter) && EmitterRecords(emitter, e) && apply_) {
      ParticleEmitterDef::Fixup(emitter, main_);
    }
  }
  const u32 further = address[7];
  for (u32 f = 0; f < r.furtherCount && ok_; ++f) {
    Relocate(further + kWord * f, main_);
  }
  const u32 controllers = address[9];
  for (u32 c = 0; c < r.controllerCount && ok_; ++c) {
    const u32 entry = controllers + sizeof(ControllerTableEntry) * c;
    Relocate(entry + offsetof(ControllerTableEntry, second), main_);
    const u32 controller = Relocate(entry + offsetof(ControllerTableEntry, controller), main_);
    if (Claim(controller, kControllerExtent, "controller", c) && FirstCall(kControllerCall, controller) && apply_) {
      AnimController::FixupInBlock(controller, main_, main_block_.start, static_cast<u32>(main_block_.end()));
    }
  }
}

HoldingAllocation BlockOf(u32 address) {
  HoldingAllocation block;
  if (!FindHoldingAllocation(address, &block)) {
    return {address, 0};
  }
  return block;
}

// Checks, then applies: the reason the check refused (nothing written), or
// empty. The apply pass runs over what the check passed and cannot refuse;
// should it all the same, the subject is refused too (never accepted), as
// far as the pass got.
template <typename Walk>
std::string CheckThenApply(u32 subject, const Fixer::Blocks& blocks, LoadedRecords* records, Walk walk) {
  Fixer check(subject, blocks, false, records, true);
  walk(check);
  if (!check.ok()) {
    return check.reason();
  }
  // Mesh batches shared by nodes are set up once.
  MeshBatchSetupScope load;
  Fixer apply(subject, blocks, true, nullptr, false);
  walk(apply);
  if (!apply.ok()) {
    return fmt::format("{} (during the relocation, which stopped there)", apply.reason());
  }
  return {};
}

}  // namespace

u32 RenderResource::FixupWithin(u32 resource, u32 main_base, u32 physical_base, const HoldingAllocation& main_block,
                                const HoldingAllocation& physical_block) {
  tol::system::CallLog::Record("RenderResource::FixupAfterLoad");
  const std::string why = CheckThenApply(resource, {main_base, physical_base, main_block, physical_block}, nullptr,
                                         [resource](Fixer& f) { f.Resource(resource); });
  if (!why.empty()) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Render resource {:08X} refused: {}", resource, why);
    FailedResources().insert(resource);
    return 0;
  }
  FailedResources().erase(resource);
  return resource;
}

std::string RenderResource::CheckWithin(u32 resource, u32 main_base, u32 physical_base,
                                        const HoldingAllocation& main_block, const HoldingAllocation& physical_block,
                                        LoadedRecords* records) {
  Fixer check(resource, {main_base, physical_base, main_block, physical_block}, false, records, false);
  check.Resource(resource);
  return check.ok() ? std::string() : check.reason();
}

u32 RenderResource::FixupAfterLoad(u32 resource, u32 main_base, u32 physical_base) {
  const HoldingAllocation main_block = BlockOf(main_base);
  if (main_block.size == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Render resource {:08X} refused: no allocation holds its base {:08X}", resource,
                 main_base);
    FailedResources().insert(resource);
    return 0;
  }
  return FixupWithin(resource, main_base, physical_base, main_block, BlockOf(physical_base));
}
GUEST_FUNCTION(0x8240D390, RenderResource::FixupAfterLoad);

u32 RenderResource::FixupIfPresent(u32 resource, u32 main_base, u32 physical_base) {
  return resource == 0 ? 0u : FixupAfterLoad(resource, main_base, physical_base);
}
GUEST_FUNCTION(orv::addr::kRenderResourceFixupIfPresent, RenderResource::FixupIfPresent);

bool RenderResource::Failed(u32 resource) { return FailedResources().contains(resource); }

namespace {

template <typename Walk>
u32 FixupNodePart(u32 node, u32 main_base, u32 physical_base, Walk walk) {
  const HoldingAllocation main_block = BlockOf(main_base);
  if (main_block.size == 0) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Render node {:08X} refused: no allocation holds its base {:08X}", node,
                 main_base);
    return 0;
  }
  const HoldingAllocation physical_block = BlockOf(physical_base);
  if (const std::string why =
          CheckThenApply(node, {main_base, physical_base, main_block, physical_block}, nullptr, walk);
      !why.empty()) {
    TOL_LOG_WARN(GetCoreLogCategory(), "Render node {:08X} refused: {}", node, why);
    return 0;
  }
  return node;
}

}  // namespace

// Called for a node outside a resource's table: its links are not checked
// against a node count it does not know.
u32 RenderNode::Fixup(u32 node, u32 main_base, u32 physical_base) {
  return FixupNodePart(node, main_base, physical_base, [node](Fixer& f) { f.Node(node, 0, 0); });
}
GUEST_FUNCTION(orv::addr::kRenderNodeFixup, RenderNode::Fixup);

u32 RenderNode::FixupIfPresent(u32 node, u32 main_base, u32 physical_base) {
  return node == 0 ? 0u : Fixup(node, main_base, physical_base);
}
GUEST_FUNCTION(orv::addr::kRenderNodeFixupIfPresent, RenderNode::FixupIfPresent);

u32 RenderNode::FixupLodEntries(u32 node, u32 main_base, u32 physical_base) {
  return FixupNodePart(node, main_base, physical_base, [node](Fixer& f) { f.LodEntries(node, 0, 0); });
}
GUEST_FUNCTION(orv::addr::kRenderNodeFixupLodEntries, RenderNode::FixupLodEntries);

u32 RenderNode::FixupMeshBatch(u32 node, u32 main_base, u32 physical_base) {
  return FixupNodePart(node, main_base, physical_base, [node](Fixer& f) { f.NodeBatch(node); });
}
GUEST_FUNCTION(orv::addr::kRenderNodeFixupMeshBatch, RenderNode::FixupMeshBatch);

namespace {

// The controller table's entries, 0 when the table reaches outside its
// allocation (with a log line).
u32 TableEntries(u32 owner, u32* count) {
  *count = 0;
  if (owner == 0) {
    return 0;
  }
  const u32 n = Load<u32>(owner + ResourceTable::kCountOffset);
  const u32 entries = Load<u32>(owner + ResourceTable::kEntriesOffset);
  if (n == 0 || entries == 0) {
    return 0;
  }
  if (HoldingAllocation block;
      !FindHoldingAllocation(entries, &block) || u64{ResourceTable::kEntrySize} * n > block.end() - entries) {
    TOL_LOG_WARN(GetCoreLogCategory(), "resource {:08X}: its {} table entries reach outside their allocation", owner,
                 n);
    return 0;
  }
  *count = n;
  return entries;
}

}  // namespace

// guest 0x8240C158
u32 ResourceTable::FindById(u32 owner, u32 id) {
  u32 count = 0;
  const u32 entries = TableEntries(owner, &count);
  for (u32 i = 0; i < count; ++i) {
    const u32 entry = entries + kEntrySize * i;
    if (Load<u32>(entry + kEntryIdOffset) == id) {
      return Load<u32>(entry + offsetof(ControllerTableEntry, controller));
    }
  }
  return 0;
}
GUEST_FUNCTION(0x8240C158, ResourceTable::FindById);

u32 ResourceTable::GetSecondAt(u32 owner, u32 index) {
  u32 count = 0;
  const u32 entries = TableEntries(owner, &count);
  return index < count ? Load<u32>(entries + kEntrySize * index + offsetof(ControllerTableEntry, second)) : 0u;
}

u32 ResourceTable::GetFirst(u32 owner) {
  u32 count = 0;
  const u32 entries = TableEntries(owner, &count);
  return count != 0 ? Load<u32>(entries + offsetof(ControllerTableEntry, controller)) : 0u;
}

s32 ResourceTable::GetIdAt(u32 owner, u32 index) {
  u32 count = 0;
  const u32 entries = TableEntries(owner, &count);
  return index < count ? static_cast<s32>(Load<u32>(entries + kEntrySize * index + kEntryIdOffset)) : -1;
}

s32 IdList::IndexOfId(u32 list, u32 id) {
  if (list == 0) {
    return -1;
  }
  const u32 count = Load<u32>(list + 8);
  const u32 records = Load<u32>(list + 12);
  if (count == 0) {
    return -1;
  }
  if (HoldingAllocation block; !FindHoldingAllocation(records, &block) || u64{kWord} * count > block.end() - records) {
    TOL_LOG_WARN(GetCoreLogCategory(), "identifier list {:08X}: its {} records reach outside their allocation", list,
                 count);
    return -1;
  }
  for (u32 i = 0; i < count; ++i) {
    const u32 record = Load<u32>(records + kWord * i);
    if (record != 0 && Load<u32>(record + 8) == id) {
      return static_cast<s32>(i);
    }
  }
  return -1;
}
