# Cross build for 64-bit Arm Linux with Debian's gcc cross compiler (g++-aarch64-linux-gnu, libc6-dev-arm64-cross);
# programs run under qemu-user with the cross sysroot, so that the build can run what it built (the digest tool).
#   cmake -B build/aarch64-gcc -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu-gcc.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PROCTEX_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-common.cmake)
