# Cross build for 64-bit Windows with Debian's mingw-w64 compilers, posix
# thread model (package g++-mingw-w64-x86-64-posix). The brain comes out as
# pbrain-tarvo.exe, linked statically against libstdc++, libgcc and winpthread
# so it needs no DLL beyond those every Windows install has.
#
#   cmake -S . -B build-windows -G Ninja \
#         -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTARVO_BUILD_TESTS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVO_MINGW_TRIPLE x86_64-w64-mingw32)
# The -posix compilers carry std::thread and std::mutex (on winpthread); the
# -win32 ones do not in this compiler version.
find_program(CMAKE_CXX_COMPILER NAMES ${TARVO_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${TARVO_MINGW_TRIPLE}-gcc-posix)
find_program(CMAKE_RC_COMPILER NAMES ${TARVO_MINGW_TRIPLE}-windres)
find_program(CMAKE_AR NAMES ${TARVO_MINGW_TRIPLE}-gcc-ar-posix ${TARVO_MINGW_TRIPLE}-ar)
find_program(CMAKE_RANLIB NAMES ${TARVO_MINGW_TRIPLE}-gcc-ranlib-posix ${TARVO_MINGW_TRIPLE}-ranlib)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Instruction set of the tournament machines: plain x86-64 runs on every 64-bit
# Windows PC; never -march=native, which would tie the build to this machine.
set(TARVO_WINDOWS_MARCH "x86-64" CACHE STRING "-march value for the Windows build")
# -Wno-restrict: this GCC 12 inlines std::string's operator+ here into
# memcpy calls it then warns of wrongly (GCC bug 105651), as warnings are
# errors in CI.
set(CMAKE_CXX_FLAGS_INIT "-march=${TARVO_WINDOWS_MARCH} -Wno-restrict")

# -static takes libstdc++, libgcc and winpthread into the .exe. The 8 MiB stack
# reserve matches a Linux thread's default (Windows gives 1 MiB), for the main
# thread and for the worker, which winpthread starts with the image's default.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--stack,8388608")
