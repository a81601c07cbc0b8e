#pragma once

// The viewer's wire overlays, drawn into the debug line lists: reference
// grids, the bounding volumes of instances and their node tripods. A
// group's overlays take the address of its object lists.

#include <array>

#include "port/generated/default/orvendrake_pch.h"

using ViewerVector = std::array<f32, 4>;

void DrawGridPlane(u32 colour_u, u32 colour_v, const ViewerVector& axis_u, const ViewerVector& axis_v,
                   const ViewerVector& half_extent, const ViewerVector& step);
void DrawInstanceBounds(u32 instance);
void DrawGroupBounds(u32 lists);
void DrawInstanceHierarchy(u32 instance);
void DrawGroupHierarchy(u32 lists);

namespace viewer_overlay {
inline constexpr ViewerVector kGridHalfExtent = {10.0f, 10.0f, 10.0f, 10.0f};
inline constexpr ViewerVector kGridStep = {1.0f, 1.0f, 1.0f, 1.0f};
// Every lane steps forward, so a grid plane's loop ends.
static_assert(kGridStep[0] > 0.0f && kGridStep[1] > 0.0f && kGridStep[2] > 0.0f && kGridStep[3] > 0.0f);
inline constexpr f32 kSelectedAxisLength = 4.0f;
inline constexpr f32 kAxisLength = 1.0f;
inline constexpr u32 kSphereColour = 0xFFFFFFFF;
inline constexpr u32 kBoxColour = 0xFFFF0000;
inline constexpr u32 kSecondBoxColour = 0xFF0000FF;
inline constexpr u32 kMarkerColour = 0x3F00FF00;
inline constexpr char kMarkerNodeNameA[] = "marker_root_";
inline constexpr char kMarkerNodeNameB[] = "root";
static_assert(sizeof(kMarkerNodeNameA) == 13 && sizeof(kMarkerNodeNameB) == 5);
}  // namespace viewer_overlay
