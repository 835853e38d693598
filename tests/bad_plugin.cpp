// Deliberately broken plug-ins for the host library's error paths and texhost's isolation; one module per BAD_*
// definition. The descriptor faults are refused by the loader. BAD_NAME_NOT_UTF8 loads: its display name's bytes
// are no UTF-8 text, as a fixed-size field allows. CRASH, EXIT and HANG load fine and misbehave in plugin_tex_doit,
// when the point's x is above 0.5 (so that a render crosses the fault after some good pixels). The others attack
// their worker process once per instance, at the same point:
//   TAKE_CONNECTION  puts /dev/null over the worker's connection (fd 3)
//   CLOSE_FDS        closes every descriptor above stderr (the connection and the image pipe among them)
//   FORK_CRASH       forks a child that sleeps holding every descriptor, then crashes
//   FORK_LIVE        forks such a child and renders on
//   FORK_ESCAPE      leaves a grandchild in a session of its own (out of the worker's process group), renders on
//   JUNK             writes a packet that is no message to the connection
//   PRINT            writes a line with a terminal escape sequence to stderr, renders on
// LOAD_HANG hangs in its library's constructor, before the host can call anything.
//
// Versions of one plug-in: SECOND_VERSION has NONE's descriptor and another value (1 - x), as a new build of the
// same plug-in would. FEWER_SUBTYPES_AFTER_CRASH crashes once when "Noise Depth" is 6, leaving the file its
// environment's TEXHOST_TEST_MARKER names; while that file exists it reports one sub-type instead of two.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "frame/plugin_api.h"

namespace {
ParamSpec params[2] = {{PARAM_TYPE_INT, "Noise Depth", 2.0f, 0.0f, 6.0f, ""},
                       {PARAM_TYPE_FLOAT, "Noise Size", 1.0f, 0.0f, 5.0f, ""}};
float result[RESULT_BLOCK_SLOTS];
#ifdef BAD_NAME_NOT_UTF8
char name[PLUGIN_NAME_SIZE] = "Caf\xe9 \x01Tex";  // a Latin-1 e-acute and a control character
#else
char name[PLUGIN_NAME_SIZE] = "Broken";
#endif
// Two sub-type names and what the linker happens to put after them: a descriptor claiming three reads past them.
struct {
    char names[2][SUBTYPE_NAME_SIZE] = {"Shift", "Tile"};
    float after[4] = {1.0f, 2.0f, 3.0f, 4.0f};
} subtypes;
[[maybe_unused]] const float read_only_result[RESULT_BLOCK_SLOTS] = {};
#ifdef BAD_NAME_UNTERMINATED
const bool filled = (std::memset(name, 'N', sizeof name), true);
#endif
#ifdef BAD_PARAM_NAME
const bool filled_param = (std::memset(params[1].param_name, 'P', PARAM_NAME_SIZE), true);
#endif
#ifdef BAD_LOAD_HANG
const bool hung = [] {
    for (volatile bool forever = true; forever;) {
    }
    return true;
}();
#endif

// A child that holds whatever the worker held for a minute, unless it is killed first.
[[maybe_unused]] void leave_child() {
    if (::fork() == 0) {
        ::sleep(60);
        ::_exit(0);
    }
}

// The once-per-instance attacks on the worker process.
[[maybe_unused]] void attack() {
    static bool done = false;
    if (done) return;
    done = true;
#if defined(BAD_TAKE_CONNECTION)
    ::dup2(::open("/dev/null", O_WRONLY), 3);
#elif defined(BAD_CLOSE_FDS)
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
#elif defined(BAD_FORK_CRASH)
    leave_child();
    *static_cast<volatile int*>(nullptr) = 1;
#elif defined(BAD_FORK_LIVE)
    leave_child();
#elif defined(BAD_FORK_ESCAPE)
    if (::fork() == 0) {
        ::setsid();
        leave_child();
        ::_exit(0);
    }
#elif defined(BAD_JUNK)
    [[maybe_unused]] const ssize_t n = ::write(3, "junk", 4);
#elif defined(BAD_PRINT)
    const char line[] = "\x1b[31mred\x1b[0m from the plug-in\n";
    [[maybe_unused]] const ssize_t n = ::write(2, line, sizeof line - 1);
#endif
}
}  // namespace

extern "C" {
PLUGIN_EXPORT int plugin_tex_getversion(void) {
#ifdef BAD_VERSION
    return 2;
#else
    return PLUGIN_API_VERSION;
#endif
}
PLUGIN_EXPORT void plugin_init(void) {}
PLUGIN_EXPORT void plugin_but_changed(void) {}
#ifdef BAD_FEWER_SUBTYPES_AFTER_CRASH
namespace {
bool crashed_before() {
    const char* marker = std::getenv("TEXHOST_TEST_MARKER");
    return marker && ::access(marker, F_OK) == 0;
}
}  // namespace
#endif
PLUGIN_EXPORT int plugin_tex_doit(int, ParamSlot* params, Float3* point, Float3*, Float3*) {
#ifdef BAD_FEWER_SUBTYPES_AFTER_CRASH
    if (params[0].i == 6 && !crashed_before()) {
        if (const char* marker = std::getenv("TEXHOST_TEST_MARKER")) ::close(::open(marker, O_CREAT | O_WRONLY, 0600));
        *static_cast<volatile float*>(nullptr) = point->x;
    }
#else
    (void)params;
#endif
#ifdef BAD_SECOND_VERSION
    result[RESULT_SLOT_VALUE] = 1.0f - point->x;
    return 0;
#endif
    if (point->x > 0.5f) {
#if defined(BAD_CRASH)
        *static_cast<volatile float*>(nullptr) = point->x;
#elif defined(BAD_EXIT)
        ::_exit(0);
#elif defined(BAD_HANG)
        for (volatile bool forever = true; forever;) {
        }
#else
        attack();
#endif
    }
    result[RESULT_SLOT_VALUE] = point->x;
    return 0;
}
PLUGIN_EXPORT void plugin_getinfo(PluginDescriptor* info) {
    std::memset(info, 0, sizeof *info);
    info->display_name = name;
    info->subtype_names = subtypes.names[0];
    info->subtype_count = 2;
    info->param_table = params;
    info->param_count = 2;
    info->result_block = result;
    info->init_hook = plugin_init;
    info->changed_hook = plugin_init;
    info->doit = plugin_tex_doit;
#ifdef BAD_PARAM_COUNT
    info->param_count = 1 << 30;
#endif
#ifdef BAD_SUBTYPE_COUNT
    info->subtype_count = -2;
#endif
#ifdef BAD_FEWER_SUBTYPES_AFTER_CRASH
    if (crashed_before()) info->subtype_count = 1;
#endif
#ifdef BAD_SUBTYPES_BEYOND_NAMES
    info->subtype_count = 3;
#endif
#ifdef BAD_NAME_ADDRESS
    info->display_name = reinterpret_cast<const char*>(0x1000);
#endif
#ifdef BAD_TABLE_ADDRESS
    // A pointer into the host's stack: readable, but no table of this library.
    info->param_table = reinterpret_cast<const ParamSpec*>(reinterpret_cast<const char*>(&info) - 4096);
#endif
#ifdef BAD_RESULT_READ_ONLY
    info->result_block = const_cast<float*>(read_only_result);
#endif
}
}
