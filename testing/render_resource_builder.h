#pragma once

// Builds a render resource's main block as its file stores it (every
// address an offset from the block's start, the resource at offset 0) and
// the same block as the load fix-up leaves it, for a given main base: each
// address word the resource's layout names plus the base. Nodes, levels,
// bind pose, UV entries, collision meshes, drawables, camera and emitter
// definitions, controllers and parameter defaults; a fix-up table of its own
// whose types have no routine. A mesh node may draw a mesh: one batch over a
// vertex stream and 16-bit indices, shaded by a material part with one
// texture stage. Its vertex, index and texture data go into a second block
// that the model file's data base addresses; the texture records are the
// model file's to list.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kit/core/types.h"

namespace orv::testing {

class RenderResourceBuilder {
 public:
  struct Level {
    float threshold = 0.0f;
    bool batch = true;
    tol::u16 node = 0xFFFF;
  };
  // A vertex of the mesh stream: position, normal, one texture coordinate.
  struct Vertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{0, 0, 1};
    std::array<float, 2> uv{};
  };
  // The material part: its shader set name, its description block's float
  // table and parameter arrays, blend and face modes, and its one texture
  // stage's flags and texture.
  struct Material {
    std::string name = "ModelMaterial";
    std::vector<float> floats = {};
    std::array<std::vector<tol::u32>, 6> arrays = {};
    tol::u32 blendMode = 0;
    tol::u8 faceMode = 0;
    tol::u32 stageFlags = 0;
    std::string textureName = "ModelTexture";
    tol::u32 textureWidth = 4;
    tol::u32 textureHeight = 4;
  };
  struct Mesh {
    std::vector<Vertex> vertices = {};
    std::vector<tol::u16> indices = {};
    Material material = {};
  };
  struct Node {
    tol::u16 parent = 0;
    tol::u16 firstChild = 0xFFFF;
    tol::u16 nextSibling = 0xFFFF;
    tol::u16 flags = 0;  // 0x0008 mesh node, 0x0010 level-of-detail node (links); bits 0-1 the kind
    tol::u32 id = 0;
    std::vector<Level> levels = {};
    std::array<float, 16> box{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::array<float, 3> halfExtents{1, 1, 1};
    std::array<float, 3> translation{0, 0, 0};
    std::array<float, 4> rotation{0, 0, 0, 1};  // x, y, z, w
    std::array<float, 3> scale{1, 1, 1};
    bool fixupTable = false;        // a table of its own with one entry
    std::optional<Mesh> mesh = {};  // with flag 0x0008: the mesh node's one batch
  };
  struct Triangle {
    std::array<float, 9> corners{};
  };
  struct CollisionMesh {
    tol::u16 node = 0;
    tol::u16 kind = 0;
    std::vector<Triangle> triangles = {};
  };
  struct UvEntry {
    float a = 0, b = 0, angle = 0, u = 1, v = 1;
  };

  // The type identifier of every fix-up table entry the builder writes.
  static constexpr tol::u32 kFixupType = 0x5EED0001;
  static constexpr tol::u32 kEmitterSize = 244;
  static constexpr tol::u32 kBatchSize = 40;
  // The stream's elements: float3 position, float3 normal, float2
  // texture coordinate, 32 bytes a vertex.
  static constexpr tol::u32 kVertexStride = 32;
  static constexpr tol::u32 kFloat3Type = 0x2A23B9;
  static constexpr tol::u32 kFloat2Type = 0x2C23A5;
  // The mesh's attribute mask: position, normal, texture coordinate 0.
  static constexpr tol::u32 kVertexAttributes = 0x013;
  static constexpr tol::u32 kTextureRecordSize = 60;
  // Texture data starts on a 4 KiB boundary of the data block, where the
  // texture header's address field can name it.
  static constexpr tol::u32 kTextureDataAlignment = 4096;

  RenderResourceBuilder& AddNode(const Node& node);
  RenderResourceBuilder& AddUv(const UvEntry& entry);
  RenderResourceBuilder& AddCollisionMesh(const CollisionMesh& mesh);
  RenderResourceBuilder& Drawables(tol::u32 count);
  RenderResourceBuilder& Cameras(tol::u32 count);
  // Camera definitions with these identifiers (word +4).
  RenderResourceBuilder& CameraIds(const std::vector<tol::u32>& ids);
  // A camera definition: its identifier, the node it follows and its
  // fixed field of view (degrees).
  struct Camera {
    tol::u32 id = 0;
    tol::u32 node = 0;
    float fieldOfView = 0.0f;
  };
  RenderResourceBuilder& CameraDefinitions(const std::vector<Camera>& cameras);
  RenderResourceBuilder& Emitters(tol::u32 count);
  // Controllers {id}: each a 24-byte controller of type code 5, which the
  // class fix-up leaves as stored.
  RenderResourceBuilder& Controller(tol::u32 id);
  RenderResourceBuilder& Parameters(const std::vector<tol::u32>& defaults);
  RenderResourceBuilder& ResourceFixupTable(bool present);

  // The block as stored, and as relocated by `main_base` (data words by
  // `physical_base`). The relocated form leaves what the runtime makes of a
  // mesh (its layout, buffer and index headers, the part's derived bytes
  // and the texture headers' address fields) as stored.
  std::vector<tol::u8> Stored() const;
  std::vector<tol::u8> Relocated(tol::u32 main_base, tol::u32 physical_base = 0) const;
  // The data block the meshes' data words are offsets into, and the
  // offsets of the texture records in the main block (after Stored()).
  std::vector<tol::u8> Physical() const;
  const std::vector<tol::u32>& TextureOffsets() const { return texture_offsets_; }

  // Offsets of records in the stored block (after Stored()).
  tol::u32 NodeOffset(tol::u32 index) const { return node_offsets_.at(index); }
  tol::u32 ControllerTableOffset() const { return controller_table_; }
  tol::u32 FixupTableOffset() const { return fixup_table_; }
  tol::u32 CollisionListOffset() const { return collision_list_; }

 private:
  struct Image {
    std::vector<tol::u8> bytes;
    std::vector<tol::u32> words;  // the address words, as offsets
    std::vector<tol::u8> physical;
    std::vector<tol::u32> physical_words;  // main-block words that are data offsets
    std::vector<tol::u32> textures;
    tol::u32 Reserve(tol::u32 size, tol::u32 alignment = 16);
    tol::u32 Data(const std::vector<tol::u8>& bytes, tol::u32 alignment);
    void DataAddress(tol::u32 at, tol::u32 offset) {
      U32(at, offset);
      physical_words.push_back(at);
    }
    tol::u32 Text(const std::string& text);
    void U32(tol::u32 at, tol::u32 v);
    void U16(tol::u32 at, tol::u16 v);
    void F32(tol::u32 at, float v);
    void Address(tol::u32 at, tol::u32 offset) {
      U32(at, offset);
      words.push_back(at);
    }
    tol::u32 Table(const std::vector<tol::u32>& offsets);
    // An empty mesh node record, or one drawing the mesh.
    tol::u32 MeshNode(const std::optional<Mesh>& mesh = std::nullopt);
    tol::u32 Batch(const Mesh& mesh);
    tol::u32 Part(const Material& material);
    tol::u32 FixupTable(tol::u32 target);
  };
  Image Build() const;

  std::vector<Node> nodes_;
  std::vector<UvEntry> uvs_;
  std::vector<CollisionMesh> meshes_;
  tol::u32 drawables_ = 0;
  tol::u32 cameras_ = 0;
  std::vector<Camera> camera_definitions_;
  tol::u32 emitters_ = 0;
  std::vector<tol::u32> controllers_;
  std::vector<tol::u32> parameters_;
  bool fixup_ = false;
  mutable std::vector<tol::u32> node_offsets_;
  mutable tol::u32 controller_table_ = 0;
  mutable tol::u32 fixup_table_ = 0;
  mutable tol::u32 collision_list_ = 0;
  mutable std::vector<tol::u32> texture_offsets_;
};

}  // namespace orv::testing
