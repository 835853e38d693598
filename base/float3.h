/* Three 32-bit floats: texture coordinates, offset vectors, noise vectors and normals.
 *
 * The one type that the plug-in interface (frame/plugin_api.h), the vector noise (noise/) and the host all pass
 * around, kept below all of them so that none reaches up into another for it. Plain C: it compiles as C11 and
 * C++ alike, with the same layout (checked in frame/plugin_api.h). */
#ifndef PROCTEX_BASE_FLOAT3_H
#define PROCTEX_BASE_FLOAT3_H

typedef struct Float3 {
    float x, y, z;
} Float3;

#endif
