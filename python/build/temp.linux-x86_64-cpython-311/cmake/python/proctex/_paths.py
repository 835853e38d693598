# Written by CMake: the texhost program, plug-in folder and presets folder of this build tree.
TEXHOST = "/work/wt-33/python/build/temp.linux-x86_64-cpython-311/cmake/host/texhost"
PLUGIN_DIR = "/work/wt-33/python/build/temp.linux-x86_64-cpython-311/cmake/plugins"
PRESETS_DIR = "/work/wt-33/python/build/temp.linux-x86_64-cpython-311/cmake/presets"
