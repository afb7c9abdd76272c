# Cross-builds for 64-bit Windows with Debian's mingw-w64 (its POSIX thread
# model, which std::thread and std::mutex need). The C and C++ runtimes are
# linked statically, so the DLLs and programs run without them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# Debian runs 64-bit Windows programs with "wine" (wine64 behind it).
find_program(PSD_WINE NAMES wine wine64)
if(PSD_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PSD_WINE})
endif()
