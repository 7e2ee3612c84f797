# Cross-compiling for 64-bit ARM Linux (Debian's arm64) on an amd64 Debian with
# crossbuild-essential-arm64 and the :arm64 development packages installed
# beside the native ones (multiarch: the target's libraries are under
# /usr/lib/aarch64-linux-gnu, Qt's moc and rcc are the build machine's).
#
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
#
# The tests run under qemu-user when it is found (qemu-aarch64-static from
# package qemu-user-static, or qemu-aarch64); -DCMAKE_CROSSCOMPILING_EMULATOR=
# names another runner, or none.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config of the target")

if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
    find_program(VELMORA_QEMU_AARCH64 NAMES qemu-aarch64-static qemu-aarch64)
    if(VELMORA_QEMU_AARCH64)
        set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORA_QEMU_AARCH64} CACHE FILEPATH
            "Runs the target's programs on the build machine")
    endif()
endif()
