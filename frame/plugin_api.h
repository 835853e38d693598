/*
 * Texture plug-in interface: the one contract between every texture plug-in and every host. It compiles as C11
 * and as C++, and checks its own layout when it is compiled.
 *
 * A plug-in is a shared library (a .so, or a .dll on Windows) that exports exactly five C-linkage functions:
 *
 *   int  plugin_tex_getversion(void);                  always PLUGIN_API_VERSION (3)
 *   void plugin_getinfo(PluginDescriptor *info);       fills the caller's descriptor
 *   void plugin_init(void);                            does nothing
 *   void plugin_but_changed(void);                     the same empty function as plugin_init
 *   int  plugin_tex_doit(int subtype, ParamSlot *params,
 *                        Float3 *point, Float3 *dxt, Float3 *dyt);
 *
 * plugin_tex_doit returns TEX_DOIT_VALUE (0) when it wrote the value only, TEX_DOIT_VALUE_AND_NORMAL (2) when it
 * also wrote the normal ("Analytic BumpMp" on). `params` is the ParamBlock: the host's array of param_count slots.
 *
 * Call order: none is required. Loading or unloading a plug-in runs none of its code, getinfo reports static
 * values and tex_doit needs no preparation.
 *
 * THREADING RULE: every plug-in library owns ONE static ResultBlock that each plugin_tex_doit call overwrites.
 * Calls into one loaded library must never overlap, and the host reads the ResultBlock after each call and before
 * the next. Calls into different libraries (or separately loaded copies of one library file) are independent.
 * The plug-in starts no thread and takes no lock; the only other shared state it touches is the C library's
 * rand(), drawn from by the oversampling plug-ins and never seeded by them.
 *
 * Numbers: every stored value is a 32-bit IEEE float or a 32-bit signed integer.
 */
#ifndef TEXTURE_PLUGIN_API_H
#define TEXTURE_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>

#include "base/float3.h"

#ifdef __cplusplus
#define PLUGIN_EXTERN_C extern "C"
#else
#define PLUGIN_EXTERN_C
#endif

/* Marks one of the five entry points: C linkage, visible from the library. On Windows a DLL exports what is marked
 * dllexport and nothing else; elsewhere the library is built with hidden visibility and a version script that keeps
 * the five names. */
#if defined(_WIN32)
#define PLUGIN_EXPORT PLUGIN_EXTERN_C __declspec(dllexport)
#else
#define PLUGIN_EXPORT PLUGIN_EXTERN_C __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define PLUGIN_API_VERSION 3

/* ---- ParamSpec type codes --------------------------------------------------------------------------------------
 * The low byte of a type code (its storage byte) tells how the slot is stored: PARAM_STORAGE_INT, a 32-bit signed
 * integer, or PARAM_STORAGE_FLOAT, a 32-bit float. The other bits tell the host which control to show. */
#define PARAM_STORAGE_MASK 0xFFu
#define PARAM_STORAGE_INT 0x60u
#define PARAM_STORAGE_FLOAT 0x80u
#define PARAM_STORAGE(type_code) ((uint32_t)(type_code) & PARAM_STORAGE_MASK)

#define PARAM_TYPE_INT 0x0A60u    /* 32-bit signed integer */
#define PARAM_TYPE_SWITCH 0x0660u /* 32-bit integer switch, on when non-zero, limits 0 and 1 */
#define PARAM_TYPE_FLOAT 0x0A80u  /* 32-bit float */
#define PARAM_TYPE_BLANK 0x1480u  /* a spacer entry; its slot is never read */

#define PARAM_NAME_SIZE 16
#define PARAM_TIP_SIZE 80
#define PLUGIN_NAME_SIZE 24    /* display name array, zero-filled */
#define SUBTYPE_NAME_SIZE 16   /* each sub-type name field, zero-filled, back to back */

/* ---- The ResultBlock: RESULT_BLOCK_SLOTS floats, zero at load --------------------------------------------------- */
#define RESULT_SLOT_VALUE 0           /* the value of the last call */
#define RESULT_SLOT_RESERVED_BEGIN 1  /* slots 1 to 4: always 0, never written */
#define RESULT_SLOT_RESERVED_END 5
#define RESULT_SLOT_NORMAL_X 5        /* slots 5 to 7: the normal of the last call made with "Analytic BumpMp" on */
#define RESULT_SLOT_NORMAL_Y 6
#define RESULT_SLOT_NORMAL_Z 7
#define RESULT_BLOCK_SLOTS 8

/* ---- Return codes of plugin_tex_doit ---------------------------------------------------------------------------- */
#define TEX_DOIT_VALUE 0            /* the value written; the normal slots left as they were */
#define TEX_DOIT_VALUE_AND_NORMAL 2 /* the value and the normal written */

/* Float3, the three 32-bit floats of texture coordinates, offset vectors and normals: base/float3.h. */

/* One user parameter as the plug-in describes it. Owned by the plug-in: static, constant, valid while the library
 * is loaded. Default, minimum and maximum are floats in every entry, integer slots included. The limits are advice
 * for the host's controls: the plug-in never clamps a value to them. */
typedef struct ParamSpec {
    uint32_t type_code;                /* PARAM_TYPE_* */
    char param_name[PARAM_NAME_SIZE];  /* NUL-terminated, zero-filled; a 15-character name fills all 16 bytes */
    float default_value;
    float min_value;
    float max_value;
    char tip[PARAM_TIP_SIZE];          /* one-line help text, NUL-terminated, zero-filled; often empty */
} ParamSpec;

/* One 4-byte slot of the ParamBlock: an integer or a float, as the entry's storage byte says. The ParamBlock is
 * the host's array of param_count slots, one per ParamSpec entry (slot i belongs to entry i). Owned by the host,
 * valid for the duration of a call; the plug-in reads it and never writes it. */
typedef union ParamSlot {
    int32_t i;
    float f;
} ParamSlot;

/* The empty hook (plugin_init / plugin_but_changed) and plugin_tex_doit. */
typedef void (*PluginHookFn)(void);
typedef int (*PluginDoitFn)(int subtype, ParamSlot *params, Float3 *point, Float3 *dxt, Float3 *dyt);

/* Filled by plugin_getinfo. Owned by the host; the plug-in writes all ten fields, the same values on every call.
 * Every pointer points into the plug-in's static storage and stays valid while the library is loaded. */
typedef struct PluginDescriptor {
    const char *display_name;      /* NUL-terminated, in a zero-filled PLUGIN_NAME_SIZE array */
    const char *subtype_names;     /* first of subtype_count SUBTYPE_NAME_SIZE fields; NULL when there are none */
    int32_t subtype_count;         /* 0, 2 or 3 */
    int32_t param_count;           /* entries in param_table, and slots in the ParamBlock (7, 11 or 12) */
    const ParamSpec *param_table;
    float *result_block;           /* the ResultBlock (RESULT_SLOT_*), read by the host after each call */
    int32_t *aux_cell;             /* a 4-byte cell for the host's own use; zero at load, never touched by the plug-in */
    PluginHookFn init_hook;        /* plugin_init: the empty hook */
    PluginHookFn changed_hook;     /* plugin_but_changed: the same empty hook */
    PluginDoitFn doit;             /* plugin_tex_doit */
} PluginDescriptor;

/* The function types of the exports, for hosts that resolve them by name. */
typedef int (*PluginGetVersionFn)(void);
typedef void (*PluginGetInfoFn)(PluginDescriptor *info);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- Layout checks, the same in C11 and C++ ------------------------------------------------------------------- */
#ifdef __cplusplus
#define PLUGIN_API_ASSERT(cond, what) static_assert(cond, what)
#else
#define PLUGIN_API_ASSERT(cond, what) _Static_assert(cond, what)
#endif

PLUGIN_API_ASSERT(PARAM_STORAGE(PARAM_TYPE_INT) == PARAM_STORAGE_INT, "an integer is stored as an integer");
PLUGIN_API_ASSERT(PARAM_STORAGE(PARAM_TYPE_SWITCH) == PARAM_STORAGE_INT, "a switch is stored as an integer");
PLUGIN_API_ASSERT(PARAM_STORAGE(PARAM_TYPE_FLOAT) == PARAM_STORAGE_FLOAT, "a float is stored as a float");
PLUGIN_API_ASSERT(PARAM_STORAGE(PARAM_TYPE_BLANK) == PARAM_STORAGE_FLOAT, "the spacer is stored as a float");
PLUGIN_API_ASSERT(RESULT_SLOT_NORMAL_Z + 1 == RESULT_BLOCK_SLOTS, "the normal ends the ResultBlock");
PLUGIN_API_ASSERT(RESULT_SLOT_RESERVED_END == RESULT_SLOT_NORMAL_X, "the reserved slots end at the normal");

PLUGIN_API_ASSERT(sizeof(Float3) == 12 && offsetof(Float3, y) == 4 && offsetof(Float3, z) == 8, "Float3");
PLUGIN_API_ASSERT(sizeof(ParamSlot) == 4, "ParamSlot");
PLUGIN_API_ASSERT(sizeof(ParamSpec) == 112, "ParamSpec size");
PLUGIN_API_ASSERT(offsetof(ParamSpec, type_code) == 0, "ParamSpec.type_code");
PLUGIN_API_ASSERT(offsetof(ParamSpec, param_name) == 4, "ParamSpec.param_name");
PLUGIN_API_ASSERT(offsetof(ParamSpec, default_value) == 20, "ParamSpec.default_value");
PLUGIN_API_ASSERT(offsetof(ParamSpec, min_value) == 24, "ParamSpec.min_value");
PLUGIN_API_ASSERT(offsetof(ParamSpec, max_value) == 28, "ParamSpec.max_value");
PLUGIN_API_ASSERT(offsetof(ParamSpec, tip) == 32, "ParamSpec.tip");

/* The descriptor: ten fields in order, pointers of the platform's width, 32-bit integers. */
#define PLUGIN_API_PTR sizeof(void *)
#define PLUGIN_API_ALIGN_UP(n) (((n) + PLUGIN_API_PTR - 1) / PLUGIN_API_PTR * PLUGIN_API_PTR)
#define PLUGIN_API_AFTER(field) (offsetof(PluginDescriptor, field) + PLUGIN_API_PTR)
PLUGIN_API_ASSERT(offsetof(PluginDescriptor, display_name) == 0, "display_name");
PLUGIN_API_ASSERT(offsetof(PluginDescriptor, subtype_names) == PLUGIN_API_PTR, "subtype_names");
PLUGIN_API_ASSERT(offsetof(PluginDescriptor, subtype_count) == 2 * PLUGIN_API_PTR, "subtype_count");
PLUGIN_API_ASSERT(offsetof(PluginDescriptor, param_count) == 2 * PLUGIN_API_PTR + 4, "param_count");
PLUGIN_API_ASSERT(offsetof(PluginDescriptor, param_table) == PLUGIN_API_ALIGN_UP(2 * PLUGIN_API_PTR + 8), "param_table");
PLUGIN_API_ASSERT(offsetof(PluginDescriptor, result_block) == PLUGIN_API_AFTER(param_table), "result_block");
PLUGIN_API_ASSERT(offsetof(PluginDescriptor, aux_cell) == PLUGIN_API_AFTER(result_block), "aux_cell");
PLUGIN_API_ASSERT(offsetof(PluginDescriptor, init_hook) == PLUGIN_API_AFTER(aux_cell), "init_hook");
PLUGIN_API_ASSERT(offsetof(PluginDescriptor, changed_hook) == PLUGIN_API_AFTER(init_hook), "changed_hook");
PLUGIN_API_ASSERT(offsetof(PluginDescriptor, doit) == PLUGIN_API_AFTER(changed_hook), "doit");
PLUGIN_API_ASSERT(sizeof(PluginDescriptor) == PLUGIN_API_AFTER(doit), "PluginDescriptor size");
#undef PLUGIN_API_AFTER
#undef PLUGIN_API_ALIGN_UP
#undef PLUGIN_API_PTR

#endif /* TEXTURE_PLUGIN_API_H */
