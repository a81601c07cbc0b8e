#pragma once

// Widgets by identifier, as scripts and game objects address them: each
// finds the widget in the keyed registry, tests its kind where it must,
// and reads a byte or forwards to one of its operations. Every one answers
// 0 (or does nothing) when no widget has the identifier or its kind is not
// the one named.

#include "port/generated/default/orvendrake_pch.h"

// The static initialiser of the keyed registry's root word.
void InitKeyedRegistryRoot();

u32 FindWidgetById(u32 id);
u32 FindPointerWidgetById(u32 id);
u32 FindTextureWidgetById(u32 id);
u32 FindTextWidgetById(u32 id);
u32 IsWidgetStateSetById(u32 id);
u32 IsWidgetStateClearById(u32 id);
u32 StopTextWidgetAttachmentById(u32 id);
u32 SetTextWidgetAttachmentById(u32 id, u32 source);
void NotifyWidgetById(u32 id);
u32 QueryWidgetById(u32 id);
u32 InvokeWidgetById(u32 id, u32 a, u32 b, u32 c, u32 d, f32 f);
u32 EditWidgetPropertiesById(u32 id);
u32 UpdatePointerWidgetById(u32 a, u32 b, u32 id);
// guest 0x8242FD98: moves the widget to a screen position given in the
// coordinates of its outermost parent.
u32 MoveWidgetToScreenPositionById(u32 id, u32 mode, f32 x, f32 y);
