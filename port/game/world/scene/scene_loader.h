#pragma once

// The part of scene loading that works on a loaded scene image in place
// (Scene::LoadFromFile runs it between acquiring and releasing the file).
// The image must start an allocation of the global allocators, or lie in
// one: its size is checked against what that allocation holds.

#include <string>

#include "port/generated/default/orvendrake_pch.h"

// Applies the header's settings, then, for a version-4 image whose tables
// fit, builds its objects into the scene (which the caller has reset),
// links the link shapes and widens the bounds. False when the image was
// refused (one log line names the file and the reason); the scene then
// holds no objects.
bool LoadSceneImage(u32 scene, u32 image, const std::string& name);
