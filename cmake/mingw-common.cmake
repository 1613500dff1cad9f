# Shared part of the mingw-w64 toolchain files. KR905_MINGW_TRIPLE names the target.
# The win32 thread model keeps the programs free of winpthread; they use Win32 threads.
set(CMAKE_C_COMPILER   ${KR905_MINGW_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${KR905_MINGW_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER  ${KR905_MINGW_TRIPLE}-windres)
set(CMAKE_OBJDUMP      ${KR905_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${KR905_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the executables and DLLs need no mingw DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static -static-libgcc -static-libstdc++")
# DLLs export WINAPI entry points by plain name through .def files; on i686 the
# linker maps each name to its decorated symbol (Name@N) without a warning.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--enable-stdcall-fixup")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest runs the Win32 test programs through Wine (inside a harness session).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/harness/wine-exec.sh)
