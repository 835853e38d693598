/*
 * Texture plug-in interface: the records and entry points shared by every texture plug-in and every host.
 *
 * A plug-in is a shared library that exports exactly five C-linkage functions:
 *
 *   int  plugin_tex_getversion(void);                  always PLUGIN_API_VERSION (3)
 *   void plugin_getinfo(PluginDescriptor *info);       fills the caller's descriptor
 *   void plugin_init(void);                            does nothing
 *   void plugin_but_changed(void);                     the same empty function as plugin_init
 *   int  plugin_tex_doit(int subtype, ParamBlock *params,
 *                        Float3 *point, Float3 *dxt, Float3 *dyt);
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

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLUGIN_API_VERSION 3

/* Type codes of a ParamSpec entry. The low byte tells how the slot is stored: 0x60 integer, 0x80 float. */
#define PARAM_TYPE_INT 0x0A60u    /* 32-bit signed integer */
#define PARAM_TYPE_SWITCH 0x0660u /* 32-bit integer switch, on when non-zero, limits 0 and 1 */
#define PARAM_TYPE_FLOAT 0x0A80u  /* 32-bit float */
#define PARAM_TYPE_BLANK 0x1480u  /* a spacer entry; its slot is never read */

#define PARAM_NAME_SIZE 16
#define PARAM_TIP_SIZE 80
#define PLUGIN_NAME_SIZE 24    /* display name array, zero-filled */
#define SUBTYPE_NAME_SIZE 16   /* each sub-type name field, zero-filled, back to back */
#define RESULT_BLOCK_SLOTS 8

/* Three 32-bit floats: texture coordinates, offset vectors, noise vectors and normals. */
typedef struct Float3 {
    float x, y, z;
} Float3;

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

/* One 4-byte ParamBlock slot: an integer or a float, as the entry's type code says. */
typedef union ParamSlot {
    int32_t i;
    float f;
} ParamSlot;

/* A ParamBlock is the host's array of ParamSlot, one per ParamSpec entry (slot i belongs to entry i). Owned by the
 * host, valid for the duration of a call; the plug-in reads it and never writes it. */
typedef ParamSlot ParamBlock;

/* The empty hook (plugin_init / plugin_but_changed) and plugin_tex_doit. */
typedef void (*PluginHookFn)(void);
typedef int (*PluginDoitFn)(int subtype, ParamBlock *params, Float3 *point, Float3 *dxt, Float3 *dyt);

/* Filled by plugin_getinfo. Owned by the host; the plug-in writes all ten fields, the same values on every call.
 * Every pointer points into the plug-in's static storage and stays valid while the library is loaded. */
typedef struct PluginDescriptor {
    const char *display_name;      /* NUL-terminated, in a zero-filled PLUGIN_NAME_SIZE array */
    const char *subtype_names;     /* first of subtype_count SUBTYPE_NAME_SIZE fields; NULL when there are none */
    int32_t subtype_count;         /* 0, 2 or 3 */
    int32_t param_count;           /* entries in param_table, and slots in the ParamBlock (7, 11 or 12) */
    const ParamSpec *param_table;
    float *result_block;           /* RESULT_BLOCK_SLOTS floats, zero at load; read by the host after each call:
                                      slot 0 the value of the last call, slots 1-4 always 0, slots 5-7 the normal
                                      of the last call made with "Analytic BumpMp" on */
    int32_t *aux_cell;             /* a 4-byte cell for the host's own use; zero at load, never touched by the plug-in */
    PluginHookFn hook_a;           /* the empty hook */
    PluginHookFn hook_b;           /* the same empty hook */
    PluginDoitFn doit;             /* plugin_tex_doit */
} PluginDescriptor;

/* The function types of the exports, for hosts that resolve them by name. */
typedef int (*PluginGetVersionFn)(void);
typedef void (*PluginGetInfoFn)(PluginDescriptor *info);

#ifdef __cplusplus
} /* extern "C" */

#include <cstddef>

static_assert(sizeof(Float3) == 12 && offsetof(Float3, y) == 4 && offsetof(Float3, z) == 8);
static_assert(sizeof(ParamSlot) == 4);
static_assert(sizeof(ParamSpec) == 112);
static_assert(offsetof(ParamSpec, type_code) == 0);
static_assert(offsetof(ParamSpec, param_name) == 4);
static_assert(offsetof(ParamSpec, default_value) == 20);
static_assert(offsetof(ParamSpec, min_value) == 24);
static_assert(offsetof(ParamSpec, max_value) == 28);
static_assert(offsetof(ParamSpec, tip) == 32);

/* The descriptor: ten fields in order, pointers of the platform's width, 32-bit integers. */
namespace plugin_api_layout {
constexpr std::size_t P = sizeof(void *);
constexpr std::size_t align_up(std::size_t n) { return (n + P - 1) / P * P; }
}  // namespace plugin_api_layout
static_assert(offsetof(PluginDescriptor, display_name) == 0);
static_assert(offsetof(PluginDescriptor, subtype_names) == plugin_api_layout::P);
static_assert(offsetof(PluginDescriptor, subtype_count) == 2 * plugin_api_layout::P);
static_assert(offsetof(PluginDescriptor, param_count) == 2 * plugin_api_layout::P + 4);
static_assert(offsetof(PluginDescriptor, param_table) == plugin_api_layout::align_up(2 * plugin_api_layout::P + 8));
static_assert(offsetof(PluginDescriptor, result_block) == offsetof(PluginDescriptor, param_table) + plugin_api_layout::P);
static_assert(offsetof(PluginDescriptor, aux_cell) == offsetof(PluginDescriptor, result_block) + plugin_api_layout::P);
static_assert(offsetof(PluginDescriptor, hook_a) == offsetof(PluginDescriptor, aux_cell) + plugin_api_layout::P);
static_assert(offsetof(PluginDescriptor, hook_b) == offsetof(PluginDescriptor, hook_a) + plugin_api_layout::P);
static_assert(offsetof(PluginDescriptor, doit) == offsetof(PluginDescriptor, hook_b) + plugin_api_layout::P);
static_assert(sizeof(PluginDescriptor) == offsetof(PluginDescriptor, doit) + plugin_api_layout::P);
#endif

#endif /* TEXTURE_PLUGIN_API_H */
