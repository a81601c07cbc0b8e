#pragma once

// Selecting a vertex shader's features: the two generation paths fill a
// vertex feature record from the description by a fixed sequence of
// passes, hand its lists to the vertex generator and keep list 1 with the
// shader. Path A serves the two special kinds, path B the material
// shaders. The paths themselves are declared with the other generation
// paths (shader_generators.h).

#include "port/generated/default/orvendrake_pch.h"

// guest 0x823C57A8: the format's elements as inputs, outputs and list-4
// entries. A description without a format adds nothing (logged).
void SelectVertexFormatFeatures(u32 record, u32 description);
// guest 0x823C4F58
void SelectVertexFeature35(u32 record, u32 description);
// guest 0x823C51C8
void SelectVertexModeWordFeatures(u32 record, u32 description);
// guest 0x823C50A0
void SelectVertexFeature17(u32 record, u32 description);
// guest 0x823C5BD0
void SelectVertexKind4StageFeatures(u32 record, u32 description);
// guest 0x823C4CC8
void SelectVertexStageFeatures(u32 record, u32 description);
