# Cross build for aarch64 Linux with Debian's cross compiler and Debian's arm64 libraries
# (multiarch: `dpkg --add-architecture arm64`, then the `:arm64` -dev packages).
#
# Debian installs those libraries into the system's own multiarch folders
# (/usr/lib/aarch64-linux-gnu, /usr/include/aarch64-linux-gnu), not into the cross sysroot
# /usr/aarch64-linux-gnu, which holds only the cross compiler's C library. So the find roots
# are both: the system prefix for the libraries, the cross sysroot for the toolchain's own.
# The library architecture makes every find_* look in the aarch64 folders and never in the
# native x86_64 ones.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the arm64 .pc files only (and the architecture-independent ones).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
unset(ENV{PKG_CONFIG_SYSROOT_DIR})

# Tests run under qemu-user with the system root as its prefix, where the arm64 C library
# and loader of libc6:arm64 live beside the other arm64 libraries. The cross sysroot's
# loader does not match that C library: under it every program that starts a thread hangs.
find_program(CROWNS_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CROWNS_QEMU_AARCH64};-L;/")
