#pragma once

// The debug viewer's entry makers: each allocates one entry of the property
// menu, binds it, adds it to a page and answers what the viewer keeps of
// it. Names and labels are kept by pointer, so they must outlive the entry.
// Without memory nothing is added and the answer is 0.

#include "port/generated/default/orvendrake_pch.h"

// A choice entry bound to the global value of the name, set to integer 0.
u32 AddIntMenuEntry(u32 parent, u32 name);
// A choice entry with label0 = 0 and label1 = 1; answers the bound value.
u32 AddSwitchMenuEntry(u32 parent, u32 name, u32 label0, u32 label1);
// The same with a third, fixed choice = 2.
u32 AddChoiceMenuEntry(u32 parent, u32 name, u32 label0, u32 label1);
// A number entry; a global value that exists already keeps its value.
// Answers the bound value.
u32 AddFloatMenuEntry(u32 parent, u32 name, f32 value, f32 first_bound, f32 second_bound);
// A vector entry from three floats at `floats`; answers the entry's vector.
u32 AddVectorMenuEntry(u32 parent, u32 name, u32 floats);

// The fixed label of every three-way entry's third choice.
u32 ViewerThirdChoiceLabel();
