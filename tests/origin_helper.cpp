// The helper library of tests/origin_plugin.cpp, installed beside it.
extern "C" __attribute__((visibility("default"))) float origin_helper_value(float x) { return 0.25f + x * 0.0f; }
