#pragma once

// Where the match's drawing reads the node set's items. Position, facing,
// angle and radius are the family's own fields, and so is a unit's growth:
// the placed node's gate, which rises to one as the unit comes into play
// (one from the start for a node without a timing record); and a row-4
// item's two alphas, the agent's fade-in and fade-out. The unit kind and
// side are the match's places of match_node_set.h. The other members (a
// unit's highlight, vertex source and halo; the wave, fades and opacities
// of row 3; the discs switch) are not laid out by the family yet and sit at
// the port's places inside every node's first 128 bytes.

#include <cstddef>

#include "port/game/world/match/attached_component.h"
#include "port/game/world/match/match_node_set.h"
#include "port/game/world/nodes/type_node.h"
#include "port/game/world/nodes/type_node_classes.h"
#include "port/generated/default/orvendrake_pch.h"

namespace match_item {
inline constexpr u32 kX = offsetof(TypeNodeRoot, posX);
inline constexpr u32 kY = offsetof(TypeNodeRoot, posY);
inline constexpr u32 kAngle = offsetof(TypeNodeRoot, angle);
inline constexpr u32 kDirX = offsetof(TypeNodeRoot, angleSin);
inline constexpr u32 kDirY = offsetof(TypeNodeRoot, angleCos);
inline constexpr u32 kRadius = offsetof(TypeNodeRoot, radius);
inline constexpr u32 kKind = match_unit::kKind;
inline constexpr u32 kSide = match_unit::kSide;

// Units (row 2): the definition's first float is the unit's radius.
inline constexpr u32 kDefinition = offsetof(TypeNodeMid, record);
inline constexpr u32 kHighlight = 92;
inline constexpr u32 kVertexSource = 112;
inline constexpr u32 kGrowth = offsetof(TypeNodeBase, gate);
inline constexpr u32 kHalo = 116;
// Row 3.
inline constexpr u32 kWave = 92;
inline constexpr u32 kFade = 116;
inline constexpr u32 kOpacityB = 120;
inline constexpr u32 kOpacityA = 124;
// Row 4: the wandering agents.
inline constexpr u32 kAlphaA = offsetof(AttachedComponent, fadeIn);
inline constexpr u32 kAlphaB = offsetof(AttachedComponent, fadeOut);

// Row 1: the shape (the style byte), and for a node with a link its icon
// cache and the linked spawn marker. Shape 2 is the meter gauge, whose
// value is its disc's intensity.
inline constexpr u32 kShape = offsetof(MarkerLinkedNode, style);
inline constexpr u32 kCachedHighlight = offsetof(MarkerLinkedNode, styleByte);
inline constexpr u32 kCachedValue = offsetof(MarkerLinkedNode, ownValue);
inline constexpr u32 kLink = offsetof(MarkerLinkedNode, marker);
inline constexpr u32 kIntensity = offsetof(MeterGaugeNode, gaugeValue);
inline constexpr u8 kDiscShape = 2;

inline f32 F(u32 item, u32 offset) { return Load<f32>(item + offset); }
inline u8 B(u32 item, u32 offset) { return Load<u8>(item + offset); }
}  // namespace match_item

namespace match_set {
// Whether row-1 items of shape 2 darken the field, at the port's place.
inline u8& DiscsEnabled(u32 set) { return NodeSet(set).pad465[1]; }
}  // namespace match_set
