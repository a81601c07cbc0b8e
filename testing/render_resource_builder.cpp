/*
 * Builds a render resource as its file stores it: main bytes in big-endian order with offsets in
 * place of addresses, and a separate physical part for indices, vertices and texels. The setters
 * only collect; Build lays everything out in a new Image, which also lists the words that hold
 * offsets into either part. Relocated adds the two load bases to those words. Stored, Physical and
 * Relocated each run Build afresh, so their results fit together only while nothing is added
 * between the calls.
 */
#include "testing/render_resource_builder.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace orv::testing {

using tol::u16;
using tol::u32;
using tol::u8;

RenderResourceBuilder& RenderResourceBuilder::AddNode(const Node& node) {
  nodes_.push_back(node);
  return *this;
}
RenderResourceBuilder& RenderResourceBuilder::AddUv(const UvEntry& entry) {
  uvs_.push_back(entry);
  return *this;
}
RenderResourceBuilder& RenderResourceBuilder::AddCollisionMesh(const CollisionMesh& mesh) {
  meshes_.push_back(mesh);
  return *this;
}
RenderResourceBuilder& RenderResourceBuilder::Drawables(u32 count) {
  drawables_ = count;
  return *this;
}
// Changes the count alone. Definitions given earlier stay, and Build uses as many as the count
// covers: Cameras(3) after two definitions gives two filled records and a zero one.
RenderResourceBuilder& RenderResourceBuilder::Cameras(u32 count) {
  cameras_ = count;
  return *this;
}
RenderResourceBuilder& RenderResourceBuilder::CameraIds(const std::vector<u32>& ids) {
  std::vector<Camera> cameras;
  for (u32 id : ids) cameras.push_back({.id = id});
  return CameraDefinitions(cameras);
}

// Replaces the earlier definitions and sets the count to match, so a Cameras call meant to differ
// from it must come afterwards.
RenderResourceBuilder& RenderResourceBuilder::CameraDefinitions(const std::vector<Camera>& cameras) {
  cameras_ = static_cast<u32>(cameras.size());
  camera_definitions_ = cameras;
  return *this;
}
RenderResourceBuilder& RenderResourceBuilder::Emitters(u32 count) {
  emitters_ = count;
  return *this;
}
// Adds to the list at each call, unlike Parameters, which replaces what was there.
RenderResourceBuilder& RenderResourceBuilder::Controller(u32 id) {
  controllers_.push_back(id);
  return *this;
}
RenderResourceBuilder& RenderResourceBuilder::Parameters(const std::vector<u32>& defaults) {
  parameters_ = defaults;
  return *this;
}
RenderResourceBuilder& RenderResourceBuilder::ResourceFixupTable(bool present) {
  fixup_ = present;
  return *this;
}

// Rounds the end up to the alignment and appends zeros: with 100 bytes and an alignment of 16 the
// space starts at 112. Fields that a caller leaves out therefore read 0. Growing can move the
// vector, so callers hold offsets and never pointers into it.
u32 RenderResourceBuilder::Image::Reserve(u32 size, u32 alignment) {
  const u32 at = (static_cast<u32>(bytes.size()) + alignment - 1) / alignment * alignment;
  bytes.resize(at + size, 0);
  return at;
}

u32 RenderResourceBuilder::Image::MeshNode(const std::optional<Mesh>& mesh) {
  // No bones; the relocation still rebases every table word.
  const u32 at = Reserve(kBatchSize);
  if (mesh) {
    U32(at + 0x10, 1);
    Address(at + 0x14, Table({Batch(*mesh)}));
  } else {
    // The count at +0x10 stays 0, while this word still becomes the main base when relocated.
    Address(at + 0x14, 0);
  }
  for (const u32 word : {0x1Cu, 0x20u, 0x24u}) Address(at + word, 0);
  return at;
}

// Offsets here count from the start of the physical part, not of the main bytes. With 20 bytes
// present and an alignment of 16 the data starts at 32.
u32 RenderResourceBuilder::Image::Data(const std::vector<u8>& data, u32 alignment) {
  const u32 at = static_cast<u32>((physical.size() + alignment - 1) / alignment * alignment);
  physical.resize(at, 0);
  physical.insert(physical.end(), data.begin(), data.end());
  return at;
}

u32 RenderResourceBuilder::Image::Text(const std::string& text) {
  // The extra byte is the terminating zero, which Reserve has already filled in.
  const u32 at = Reserve(static_cast<u32>(text.size()) + 1, 4);
  std::copy(text.begin(), text.end(), bytes.begin() + at);
  return at;
}

namespace {

void Append32(std::vector<u8>& b, u32 v) {
  for (u32 i = 0; i < 4; ++i) b.push_back(static_cast<u8>(v >> (24 - 8 * i)));
}

}  // namespace

// The batch's bounds are fitted around the positions as the game fits a
// made batch: a box of the full size about the centre, a sphere of the
// diagonal plus one.
u32 RenderResourceBuilder::Image::Batch(const Mesh& mesh) {
  const u32 at = Reserve(176, 16);
  std::array<float, 3> lo{0, 0, 0}, hi{0, 0, 0};
  for (size_t i = 0; i < mesh.vertices.size(); ++i) {
    for (u32 c = 0; c < 3; ++c) {
      const float v = mesh.vertices[i].position[c];
      // The first vertex sets both bounds; starting from the zeros would stretch the box to the
      // origin. A mesh without vertices keeps a box of size zero there.
      lo[c] = i == 0 ? v : std::min(lo[c], v);
      hi[c] = i == 0 ? v : std::max(hi[c], v);
    }
  }
  // The one is added under the root, not to the diagonal: extents of 2, 2 and 0 give a radius of
  // sqrt(1 + 4 + 4) = 3.
  float sum = 1.0f;
  for (u32 c = 0; c < 3; ++c) {
    // Steps of 20 bytes walk the diagonal of a matrix with 16-byte rows. With the centre at +48
    // and the 1 at +60 this makes an unrotated transform that moves to the box's centre.
    F32(at + 20 * c, 1.0f);
    F32(at + 48 + 4 * c, 0.5f * (lo[c] + hi[c]));
    F32(at + 64 + 4 * c, hi[c] - lo[c]);
    // The sphere has the same centre as the box; its radius follows at +92.
    F32(at + 80 + 4 * c, 0.5f * (lo[c] + hi[c]));
    sum += (hi[c] - lo[c]) * (hi[c] - lo[c]);
  }
  F32(at + 60, 1.0f);
  F32(at + 76, 1.0f);
  F32(at + 92, std::sqrt(sum));
  U32(at + 140, static_cast<u32>(mesh.indices.size()));
  std::vector<u8> indices;
  for (const u16 index : mesh.indices) {
    // Indices are 16-bit and stored high byte first, like the words of the main part.
    indices.push_back(static_cast<u8>(index >> 8));
    indices.push_back(static_cast<u8>(index));
  }
  DataAddress(at + 144, Data(indices, 16));
  // The vertex record: its elements, stride, size and data; the words
  // the relocation rebases whether used or not.
  const u32 record = Reserve(80, 16);
  const u32 elements = Reserve(48, 4);
  // Each row is an element's offset in the vertex, its type and the byte stored at +9. The offsets
  // follow from the data written below: three floats up to 12, three more up to 24, then two up to
  // 32. A change to the vertex loop has to be repeated here and in kVertexStride.
  const u32 element_types[3][3] = {{0, kFloat3Type, 0}, {12, kFloat3Type, 3}, {24, kFloat2Type, 5}};
  for (u32 e = 0; e < 3; ++e) {
    U16(elements + 12 * e + 2, static_cast<u16>(element_types[e][0]));
    U32(elements + 12 * e + 4, element_types[e][1]);
    bytes[elements + 12 * e + 9] = static_cast<u8>(element_types[e][2]);
  }
  // The fourth 12-byte entry closes the element list.
  U16(elements + 36, 0x00FF);
  U32(elements + 40, 0xFFFFFFFFu);
  Address(record + 0, elements);
  U32(record + 8, kVertexStride);
  U32(record + 12, kVertexStride * static_cast<u32>(mesh.vertices.size()));
  std::vector<u8> vertices;
  for (const Vertex& v : mesh.vertices) {
    for (const float f : v.position) Append32(vertices, std::bit_cast<u32>(f));
    for (const float f : v.normal) Append32(vertices, std::bit_cast<u32>(f));
    for (const float f : v.uv) Append32(vertices, std::bit_cast<u32>(f));
  }
  DataAddress(record + 16, Data(vertices, 16));
  Address(record + 24, 0);
  U32(record + 60, kVertexAttributes);
  for (const u32 word : {64u, 72u, 76u}) Address(record + word, 0);
  Address(at + 152, record);
  U32(at + 164, 0xFFFFFFFFu);
  // Part appends to the same image, which is harmless to `at`, as it is an offset.
  Address(at + 136, Part(mesh.material));
  return at;
}

// The part: its description block (float table and parameter arrays), one
// stage naming a texture record, and its name. The texture record's name
// and data words are the model file's to relocate.
u32 RenderResourceBuilder::Image::Part(const Material& m) {
  const u32 at = Reserve(128, 4);
  U32(at + 12, static_cast<u32>(m.floats.size()));
  // Without floats the address word stays a plain 0 that relocation does not touch, unlike the
  // words given to Address with offset 0, which become the base.
  if (!m.floats.empty()) {
    const u32 table = Reserve(4 * static_cast<u32>(m.floats.size()), 16);
    for (size_t i = 0; i < m.floats.size(); ++i) F32(table + 4 * static_cast<u32>(i), m.floats[i]);
    Address(at + 16, table);
  }
  // Six counts from +20 are followed by six addresses from +44, so array 2 has its count at +28
  // and its address at +52.
  for (u32 k = 0; k < 6; ++k) {
    U32(at + 20 + 4 * k, static_cast<u32>(m.arrays[k].size()));
    if (!m.arrays[k].empty()) {
      const u32 array = Reserve(4 * static_cast<u32>(m.arrays[k].size()), 4);
      for (size_t i = 0; i < m.arrays[k].size(); ++i) U32(array + 4 * static_cast<u32>(i), m.arrays[k][i]);
      Address(at + 44 + 4 * k, array);
    }
  }
  Address(at + 96, 0);
  U32(at + 100, m.blendMode);
  bytes[at + 107] = m.faceMode;
  const u32 texture = Reserve(kTextureRecordSize, 4);
  Address(texture, Text(m.textureName));
  // The header: a texture of one reference, its fetch words' size field
  // (width - 1, height - 1 << 13); the address field is the data's.
  U32(texture + 4, 3);
  U32(texture + 8, 1);
  U32(texture + 4 + 28, 2);
  // A width of 64 and a height of 32 give 63 | 31 << 13 = 0x3E03F. Both sizes must be at least 1,
  // as 0 - 1 would wrap, and a width above 8192 would run into the height's bits.
  U32(texture + 4 + 36, (m.textureWidth - 1) | ((m.textureHeight - 1) << 13));
  std::vector<u8> texels(4 * m.textureWidth * m.textureHeight);
  // Four bytes per texel, starting 7, 36, 65. As 29 is odd, any 256 bytes in a row are all
  // different, so data read from a slightly wrong place shows up.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<u8>(i * 29 + 7);
  DataAddress(texture + 56, Data(texels, kTextureDataAlignment));
  // Build hands this list on as the offsets of the texture records, in the order the parts were
  // made.
  textures.push_back(texture);
  const u32 stage = Reserve(12, 4);
  U32(stage, m.stageFlags);
  Address(stage + 4, texture);
  U32(at + 116, 1);
  Address(at + 120, Table({stage}));
  Address(at + 124, Text(m.name));
  return at;
}
void RenderResourceBuilder::Image::U32(u32 at, u32 v) {
  for (u32 i = 0; i < 4; ++i) bytes[at + i] = static_cast<u8>(v >> (24 - 8 * i));
}
void RenderResourceBuilder::Image::U16(u32 at, u16 v) {
  bytes[at] = static_cast<u8>(v >> 8);
  bytes[at + 1] = static_cast<u8>(v);
}
void RenderResourceBuilder::Image::F32(u32 at, float v) { U32(at, std::bit_cast<u32>(v)); }
u32 RenderResourceBuilder::Image::Table(const std::vector<u32>& offsets) {
  // One zero word follows the entries. It also gives an empty table a place of its own.
  const u32 at = Reserve(4 * static_cast<u32>(offsets.size()) + 4, 4);
  for (size_t i = 0; i < offsets.size(); ++i) Address(at + 4 * static_cast<u32>(i), offsets[i]);
  return at;
}
// A table {count 1, entry {0, type, target}}: the walk relocates the target
// word, whose routine is none.
u32 RenderResourceBuilder::Image::FixupTable(u32 target) {
  const u32 at = Reserve(16, 4);
  U32(at, 1);
  U32(at + 8, kFixupType);
  Address(at + 12, target);
  return at;
}

RenderResourceBuilder::Image RenderResourceBuilder::Build() const {
  Image im;
  // The root record is reserved first and so lies at offset 0. Its words are filled in as each
  // section below gets its place; the order of the Reserve calls is the layout, and moving a
  // section shifts the offsets of those behind it.
  const u32 r = im.Reserve(0x64);
  const u32 n = static_cast<u32>(nodes_.size());
  im.U32(r + 0x08, n);
  // Each node's +0x0C word addresses the node's own record.
  node_offsets_.clear();
  std::vector<u32> node_offsets;
  for (const Node& node : nodes_) {
    const u32 at = im.Reserve(0x70);
    node_offsets.push_back(at);
    im.U16(at + 0, node.parent);
    im.U16(at + 2, node.firstChild);
    im.U16(at + 4, node.nextSibling);
    im.U16(at + 6, node.flags);
    im.U32(at + 8, node.id);
    im.Address(at + 0x0C, at);
    for (u32 k = 0; k < 16; ++k) im.F32(at + 0x20 + 4 * k, node.box[k]);
    for (u32 k = 0; k < 3; ++k) im.F32(at + 0x60 + 4 * k, node.halfExtents[k]);
    if (node.fixupTable) {
      // The target is the node's own word at +0x1C, so relocation also changes that word's
      // contents if the walk is run.
      im.Address(at + 0x10, im.FixupTable(at + 0x1C));
    }
    // The mesh flag goes first: a node with both 0x0008 and 0x0010 gets a mesh and no levels. With
    // neither flag the words at +0x14 and +0x18 stay 0 and are not relocated.
    if ((node.flags & 0x0008) != 0) {
      im.Address(at + 0x14, im.MeshNode(node.mesh));
    } else if ((node.flags & 0x0010) != 0) {
      im.U32(at + 0x14, static_cast<u32>(node.levels.size()));
      // A level takes 12 bytes: the threshold, the address of a mesh node and a 16-bit node
      // number. A level without a batch keeps 0 in its address word.
      const u32 levels = im.Reserve(12 * static_cast<u32>(node.levels.size()), 4);
      im.Address(at + 0x18, levels);
      for (size_t k = 0; k < node.levels.size(); ++k) {
        const u32 e = levels + 12 * static_cast<u32>(k);
        im.F32(e, node.levels[k].threshold);
        if (node.levels[k].batch) im.Address(e + 4, im.MeshNode());
        im.U16(e + 8, node.levels[k].node);
      }
    }
  }
  // Kept for the caller; these offsets belong to the latest Build.
  node_offsets_ = node_offsets;
  im.Address(r + 0x0C, im.Table(node_offsets));
  if (fixup_) {
    fixup_table_ = im.FixupTable(r + 0x5C);
    im.Address(r + 0x00, fixup_table_);
  }
  // Bind pose.
  const u32 t = im.Reserve(16 * n), q = im.Reserve(16 * n), s = im.Reserve(16 * n);
  // Each array has 16 bytes per node. Translation and scale fill three floats and leave the fourth
  // 0, while the rotation uses all four.
  for (u32 i = 0; i < n; ++i) {
    for (u32 k = 0; k < 3; ++k) {
      im.F32(t + 16 * i + 4 * k, nodes_[i].translation[k]);
      im.F32(s + 16 * i + 4 * k, nodes_[i].scale[k]);
    }
    for (u32 k = 0; k < 4; ++k) im.F32(q + 16 * i + 4 * k, nodes_[i].rotation[k]);
  }
  im.Address(r + 0x10, t);
  im.Address(r + 0x14, q);
  im.Address(r + 0x18, s);
  // UV transforms.
  im.U32(r + 0x1C, static_cast<u32>(uvs_.size()));
  const u32 uv = im.Reserve(20 * static_cast<u32>(uvs_.size()), 4);
  for (size_t i = 0; i < uvs_.size(); ++i) {
    const u32 e = uv + 20 * static_cast<u32>(i);
    // This order is the stored order of the five floats, 20 bytes per entry.
    const float f[5] = {uvs_[i].a, uvs_[i].b, uvs_[i].angle, uvs_[i].u, uvs_[i].v};
    for (u32 k = 0; k < 5; ++k) im.F32(e + 4 * k, f[k]);
  }
  im.Address(r + 0x48, uv);
  // Collision meshes.
  std::vector<u32> meshes;
  for (const CollisionMesh& mesh : meshes_) {
    const u32 at = im.Reserve(0x80);
    const u32 count = static_cast<u32>(mesh.triangles.size());
    im.F32(at + 0x5C, 1000.0f);  // a bounding sphere about the origin that holds every corner
    im.U16(at + 0x64, mesh.kind);
    im.U16(at + 0x66, mesh.node);
    im.U32(at + 0x68, count);
    const u32 attributes = im.Reserve(4 * count, 4);
    const u32 triangles = im.Reserve(48 * count);
    for (u32 i = 0; i < count; ++i) {
      // A different value for each triangle, 0xA2 for the third, lets a test tell which one was
      // hit.
      im.U32(attributes + 4 * i, 0xA0 + i);
      for (u32 c = 0; c < 3; ++c) {
        // A triangle takes 48 bytes, 16 for each corner with a 1 as the fourth float. In triangle
        // 1 the z of corner 2 comes from corners[8] and lies at 48 + 32 + 8 = 88.
        for (u32 k = 0; k < 3; ++k) im.F32(triangles + 48 * i + 16 * c + 4 * k, mesh.triangles[i].corners[3 * c + k]);
        im.F32(triangles + 48 * i + 16 * c + 12, 1.0f);
      }
    }
    im.Address(at + 0x6C, attributes);
    im.Address(at + 0x70, triangles);
    meshes.push_back(at);
  }
  im.U32(r + 0x20, static_cast<u32>(meshes.size()));
  collision_list_ = im.Table(meshes);
  im.Address(r + 0x24, collision_list_);
  // Drawables: a 0x30-byte record whose +0x28 addresses a mesh record, whose
  // +4 addresses its data.
  std::vector<u32> drawables;
  for (u32 i = 0; i < drawables_; ++i) {
    const u32 at = im.Reserve(0x30);
    const u32 mesh = im.Reserve(16);
    im.Address(mesh + 4, im.Reserve(16));
    im.Address(at + 0x28, mesh);
    drawables.push_back(at);
  }
  im.U32(r + 0x28, drawables_);
  im.Address(r + 0x2C, im.Table(drawables));
  std::vector<u32> cameras;
  for (u32 i = 0; i < cameras_; ++i) {
    cameras.push_back(im.Reserve(0x40));
    // Cameras beyond the definitions keep a record of zeros, though the table still addresses
    // them.
    if (i < camera_definitions_.size()) {
      const Camera& c = camera_definitions_[i];
      im.U32(cameras.back(), c.node);
      im.U32(cameras.back() + 4, c.id);
      im.U32(cameras.back() + 16, std::bit_cast<u32>(c.fieldOfView));
    }
  }
  im.U32(r + 0x30, cameras_);
  im.Address(r + 0x34, im.Table(cameras));
  std::vector<u32> emitters;
  for (u32 i = 0; i < emitters_; ++i) emitters.push_back(im.Reserve(kEmitterSize));
  im.U32(r + 0x38, emitters_);
  im.Address(r + 0x3C, im.Table(emitters));
  im.U32(r + 0x40, 0);
  im.Address(r + 0x44, 0);  // an empty list: its word becomes the base
  // Controllers.
  const u32 c = static_cast<u32>(controllers_.size());
  im.U32(r + 0x4C, c);
  // Entries of {first record, second record, id}, 12 bytes each. With no controllers nothing is
  // reserved, and the offset is merely where the next section may begin; the count of 0 tells
  // readers to leave it alone.
  controller_table_ = im.Reserve(12 * c, 4);
  for (u32 i = 0; i < c; ++i) {
    const u32 controller = im.Reserve(24);
    im.U32(controller, 5);
    const u32 second = im.Reserve(16);
    im.Address(controller_table_ + 12 * i, controller);
    im.Address(controller_table_ + 12 * i + 4, second);
    im.U32(controller_table_ + 12 * i + 8, controllers_[i]);
  }
  im.Address(r + 0x50, controller_table_);
  im.U32(r + 0x54, static_cast<u32>(parameters_.size()));
  const u32 p = im.Reserve(4 * static_cast<u32>(parameters_.size()), 4);
  for (size_t i = 0; i < parameters_.size(); ++i) im.U32(p + 4 * static_cast<u32>(i), parameters_[i]);
  im.Address(r + 0x58, p);
  im.Address(r + 0x60, im.Reserve(16));
  // Reserves nothing but pads the main part to a multiple of 16.
  im.Reserve(0, 16);
  texture_offsets_ = im.textures;
  return im;
}

std::vector<u8> RenderResourceBuilder::Stored() const { return Build().bytes; }

std::vector<u8> RenderResourceBuilder::Physical() const { return Build().physical; }

std::vector<u8> RenderResourceBuilder::Relocated(u32 main_base, u32 physical_base) const {
  Image im = Build();
  auto add = [&im](u32 at, u32 base) {
    // Reads the stored offset as a big-endian word and adds the base: 0x40 with a base of
    // 0x82000000 becomes 0x82000040, and an offset of 0 becomes the base itself.
    const u32 v =
        (u32{im.bytes[at]} << 24 | u32{im.bytes[at + 1]} << 16 | u32{im.bytes[at + 2]} << 8 | u32{im.bytes[at + 3]}) +
        base;
    im.U32(at, v);
  };
  // A word must be listed only once and in one of the two lists, or it would have a base added
  // twice. The physical bytes hold no addresses and need no such pass.
  for (u32 at : im.words) add(at, main_base);
  for (u32 at : im.physical_words) add(at, physical_base);
  return im.bytes;
}

}  // namespace orv::testing
