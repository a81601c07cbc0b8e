#pragma once

// The ray record of the beam code and its nearest-hit tests: a ray built
// from an origin, a direction and a length is tested against one render
// instance after another; each test asks the geometry query for one hit and
// keeps it when it is strictly nearer than the hit kept so far (the first
// hit is kept whatever its distance).

#include <type_traits>

#include "port/game/core/maths/quaternion.h"
#include "port/game/render/resources/mesh_geometry_query.h"
#include "port/generated/default/orvendrake_pch.h"

struct BoardField;

struct alignas(16) ModelRayQuery {
  GuestVector4 origin;     // +0: w is the pool's one
  GuestVector4 end;        // +16: origin + length * direction
  GuestVector4 direction;  // +32: not normalised, w is the pool's zero
  u8 hit;                  // +48: a hit is kept
  u8 byte49;               // +49
  u8 bytes50[14];
  GeometryHit closest;  // +64: its distance (+80) is the ray length until a hit is kept

  // Tests the segment against the instance's triangles; nothing for 0.
  static void TestModel(ModelRayQuery* query, u32 instance);
  // TestModel over every render instance of the model, in chain order.
  static void TestModelChain(ModelRayQuery* query, u32 model);
};
static_assert(sizeof(ModelRayQuery) == 128);
static_assert(offsetof(ModelRayQuery, end) == 16 && offsetof(ModelRayQuery, direction) == 32);
static_assert(offsetof(ModelRayQuery, hit) == 48 && offsetof(ModelRayQuery, closest) == 64);
static_assert(std::is_trivially_copyable_v<ModelRayQuery>);

void BuildRay(ModelRayQuery* query, const GuestVector4* origin, const GuestVector4* direction, f32 length);

// (b·a / a·a) · a over x, y and z, the reciprocal refined once.
GuestVector4 ProjectOnto(const GuestVector4& a, const GuestVector4& b);

// BoardField::TestRayModels is declared with the field (board_field.h).
