#pragma once

// OpenGL 4.5 core entry points, linked straight from GLVND's libOpenGL (no
// loader: every function the back end calls is core 4.5).

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/glcorearb.h>

// Block-compressed formats of EXT_texture_compression_s3tc, which Mesa's
// software rasterizer offers; glcorearb.h leaves them out.
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
