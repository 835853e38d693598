# Cross build for 64-bit Arm Linux with clang (--target=aarch64-linux-gnu), using the headers, C library and
# libstdc++ of Debian's gcc cross packages (g++-aarch64-linux-gnu, libc6-dev-arm64-cross); programs run under
# qemu-user.
#   cmake -B build/aarch64-clang -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu-clang.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(PROCTEX_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-common.cmake)
