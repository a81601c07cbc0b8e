/*
 * Forwards to the texture record's cube creator and registers the function under its guest
 * address.
 */
#include "port/game/render/renderer/small_cube_texture.h"

#include "port/game/render/renderer/render_target_set.h"

u32 CreateSmallCubeTexture() { return TextureRecord::CreateCube(); }
GUEST_FUNCTION(0x8240BEB0, CreateSmallCubeTexture);
