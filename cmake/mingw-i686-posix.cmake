# The Windows build that the tests run: 32-bit, MinGW-w64 of the posix thread model
# (Debian/Ubuntu package g++-mingw-w64-i686-posix), whose C++ library has std::thread,
# std::mutex and std::condition_variable (the win32 thread model's has not), everything linked
# statically, so that VornSync.dll, hotsync.dll and the test programs need no MinGW DLL
# (libstdc++, libgcc, libwinpthread) beside them:
#   cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686-posix.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static takes the static archives of the compiler's runtime and of winpthreads; the DLLs
# then import nothing of MinGW (tests/scripts/win32_build_test.sh checks their imports).
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
