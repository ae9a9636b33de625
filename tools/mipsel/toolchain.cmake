# Cross build for the 32-bit little-endian MIPS handheld (mipsel-linux-gnu).
#   cmake -S . -B build-mipsel -DCMAKE_TOOLCHAIN_FILE=tools/mipsel/toolchain.cmake \
#     -DVANTREL_SYSROOT=<unpacked mipsel libraries> -DVANTREL_NATIVE_TOOLS=<native build folder>
# tools/mipsel/build.sh makes the library folder and runs all of this.
# The C library and libstdc++ come with the Debian cross compiler
# (/usr/mipsel-linux-gnu); zlib, FLAC, LZMA, Tremor, zstd and GTest come from
# the unpacked packages under VANTREL_SYSROOT. Programs run at build time
# (the 68000 opcode map) and test-file writers are taken from the native
# build; tests run under qemu-mipsel.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(VANTREL_TRIPLE mipsel-linux-gnu)
set(CMAKE_LIBRARY_ARCHITECTURE ${VANTREL_TRIPLE})

set(CMAKE_C_COMPILER ${VANTREL_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VANTREL_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${VANTREL_TRIPLE}-gcc)

# carried into try_compile projects
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VANTREL_SYSROOT VANTREL_NATIVE_TOOLS)
if(NOT VANTREL_SYSROOT)
  message(FATAL_ERROR "set VANTREL_SYSROOT to the unpacked mipsel packages (tools/mipsel/build.sh makes it)")
endif()
set(VANTREL_SYSROOT_LIB ${VANTREL_SYSROOT}/usr/lib/${VANTREL_TRIPLE})

set(CMAKE_FIND_ROOT_PATH ${VANTREL_SYSROOT} /usr/${VANTREL_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads only the unpacked packages' files, with their paths
# moved under the library folder
set(ENV{PKG_CONFIG_LIBDIR} ${VANTREL_SYSROOT_LIB}/pkgconfig:${VANTREL_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VANTREL_SYSROOT})
set(ENV{PKG_CONFIG_PATH} "")

# the libraries' own dependencies found at link time, and the libraries
# found at run time without installing them (DT_RPATH, which also serves
# the libraries' dependencies)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${VANTREL_SYSROOT_LIB} -Wl,--disable-new-dtags,-rpath,${VANTREL_SYSROOT_LIB}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${VANTREL_SYSROOT_LIB} -Wl,--disable-new-dtags,-rpath,${VANTREL_SYSROOT_LIB}")

find_program(VANTREL_QEMU qemu-mipsel)
if(VANTREL_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTREL_QEMU} -L /usr/${VANTREL_TRIPLE})
endif()
