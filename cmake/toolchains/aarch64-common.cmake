# What both aarch64 toolchain files share: where to look for libraries and headers, and how to run a program.
set(CMAKE_FIND_ROOT_PATH ${PROCTEX_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The emulator gets the cross sysroot for the dynamic loader and the C and C++ libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L ${PROCTEX_AARCH64_SYSROOT})
