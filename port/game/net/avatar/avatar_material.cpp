/*
 * Fills in a mesh part from the avatar result: draw state, texture references and shader values,
 * chosen by the mesh's kind. The component's slots lend their first-image references to the part,
 * so they must be filled before this runs. Shader values are written front to back, each looked up
 * by id in the mesh or replaced by the shared default. The range word and the hash come last
 * because they depend on what was written before.
 */
#include <cstring>

#include "port/game/core/memory/allocation_wrappers.h"
#include "port/game/core/memory/global_allocator.h"
#include "port/game/net/avatar/avatar_assets.h"
#include "port/game/net/avatar/avatar_data.h"
#include "port/game/net/avatar/avatar_model.h"
#include "port/game/render/mesh/mesh_part.h"

namespace {

struct KindRow {
  u32 mode;
  u32 secondMode;
  u8 modeByte;
};
constexpr KindRow kKindRows[kAvatarLastMeshKind + 1] = {
    {0x10021A02, 1, 0x80}, {0x10021A02, 2, 0x01}, {0x20021A02, 1, 0x80}, {0x20021A02, 2, 0x01}, {0x40021A02, 1, 0x80}};

// The head's sixteen groups of three values, by parameter id; 0 for none.
constexpr u32 kHeadGroups[16] = {20, 21, 13, 19, 0, 13, 17, 0, 13, 16, 0, 13, 15, 0, 13, 18};
constexpr u32 kBodyGroups[3] = {22, 23, 24};
constexpr u32 kSecondColourId = 26;
constexpr u32 kRangeId = 27;
// All five rows have this bit (0x1A02 contains 0x800), so each kind ends with the four range
// values.
constexpr u32 kModeHasRange = 0x800;

class ValueWriter {
 public:
  ValueWriter(u32 mesh, u32 values) : mesh_(mesh), values_(values) {}

  // `count` values of the entry with the id; the default for an id no
  // entry carries.
  void Copy(u32 id, u32 count) {
    // Id 0 means no parameter and skips the search, so an entry whose id is 0 is not taken for a
    // match.
    const u32 entry = id != 0 ? AvatarMesh::FindParameter(mesh_, id) : 0u;
    for (u32 i = 0; i < count; ++i) {
      Put(entry != 0 ? Load<f32>(entry + i * 4) : f32{AvatarData().defaultValue});
    }
  }
  void Put(f32 value) {
    Store<f32>(values_ + at_ * 4, value);
    ++at_;
  }
  u32 at() const { return at_; }

 private:
  u32 mesh_;
  u32 values_;
  u32 at_ = 0;
};

}  // namespace

// Returns the guest address of the values of the first entry with the id, or 0. Where an id occurs
// twice, the earlier entry wins.
u32 AvatarMesh::FindParameter(u32 mesh, u32 id) {
  const AvatarMesh& m = *Translate<AvatarMesh>(mesh);
  for (u32 i = 0; i < kAvatarMeshParameters; ++i) {
    if (m.parameters[i].id == id) {
      return mesh + offsetof(AvatarMesh, parameters) + i * sizeof(AvatarMeshParameter) +
             offsetof(AvatarMeshParameter, values);
    }
  }
  return 0;
}

u32 AvatarModel::SetupPartMaterial(u32 model, u32 part, u32 component_index, u32 component, u32 mesh) {
  const u32 kind = Translate<AvatarMesh>(mesh)->kind;
  if (kind > kAvatarLastMeshKind) {
    // No row for it: the build refuses such results before it gets here.
    return 1;
  }
  const KindRow& row = kKindRows[kind];
  MeshPart& p = *Translate<MeshPart>(part);
  // The flag word is the part's word 0, the mode word its request flags,
  // the second mode word its blend mode, the mode byte its alpha reference
  // and the byte after it its face mode.
  p.blendVariant = 1;
  p.flags0 = 0x80;
  p.flags = row.mode;
  p.blendMode = row.secondMode;
  p.alphaRef = row.modeByte;
  p.faceMode = 1;
  p.floatParameterCount = 0;

  const u32 texture_count = Translate<AvatarComponent>(component)->textureCount;
  p.textureCount = texture_count;
  p.textures =
      texture_count != 0 ? AllocatorA().Allocate(texture_count >= 0x40000000 ? 0xFFFFFFFFu : texture_count * 4, 0) : 0u;

  GeometryBlock& block = p.block;
  // Cleared before anything is set, so counts and arrays not assigned below read as zero, as with
  // two textures or fewer.
  std::memset(&block, 0, sizeof(block));
  if (texture_count > 2) {
    block.counts[0] = 1;
    const u32 owned = AllocateMemoryAlt(4);
    if (owned != 0) {
      Store<u32>(owned, 0);
    }
    block.arrays[0] = owned;
  }

  const AvatarModel& m = *Translate<AvatarModel>(model);
  if (p.textures != 0) {
    for (u32 j = 0; j < texture_count; ++j) {
      u32 ref = component_index < kAvatarComponents && j < kAvatarTexturesPerComponent
                    ? u32{m.textureSlots[component_index][j][0]}
                    : 0u;
      if (kind == kAvatarLastMeshKind && ref != 0) {
        AvatarTextureRef& r = *Translate<AvatarTextureRef>(ref);
        // Drops the top four bits in the shared reference itself, so other parts of the component
        // see the change too.
        r.kind = r.kind & 0x0FFFFFFFu;
      }
      Store<u32>(p.textures + j * 4, ref);
    }
  }

  const bool head = kind == kAvatarLastMeshKind;
  const u32 groups = head ? 48 : 10;
  // 10 + 4 = 14 values for a body or hair part, 48 + 4 = 52 for the head.
  const u32 count = groups + ((row.mode & kModeHasRange) != 0 ? 4 : 0);
  const u32 values = AllocatorA().Allocate(count * 4, 0);
  block.count0 = count;
  block.array0 = values;
  if (values != 0) {
    ValueWriter w(mesh, values);
    if (head) {
      for (u32 id : kHeadGroups) {
        w.Copy(id, 3);
      }
    } else {
      for (u32 id : kBodyGroups) {
        w.Copy(id, 3);
      }
      // One value, either id 26 for kinds 1 and 3 or the default through id 0. It is written in
      // both cases so that the range starts at position 10.
      w.Copy(kind == 1 || kind == 3 ? kSecondColourId : 0, 1);
    }
    if (w.at() < count) {
      w.Copy(kRangeId, 4);
    }
  }
  const u32 first = groups;
  const u32 last = first + 3;
  block.words[0] = 0xD0006006u | (last << 16) | (first << 4);
  // Computed after the counts, arrays and words are in place; a later change to the block would
  // leave it stale.
  block.hash = GeometryBlock::ComputeHash(part + offsetof(MeshPart, block));
  return 1;
}
