# 64-bit ARM Linux with Debian's cross toolchain (g++-aarch64-linux-gnu) and its multiarch arm64
# libraries; the tests run under the user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
# The programs run on the multiarch arm64 C library (libc6:arm64, which the arm64 libraries come
# with) through /lib/ld-linux-aarch64.so.1, not on the cross toolchain's sysroot copy: the two are
# different builds, and a program that mixes them (-L /usr/aarch64-linux-gnu) hangs starting its
# first thread. Cached, so scripts that run the tree's programs (scripts/build-runner.sh) find it.
set(Q2_EMULATOR qemu-aarch64 CACHE STRING "Runs this tree's programs")
set(CMAKE_CROSSCOMPILING_EMULATOR ${Q2_EMULATOR})
