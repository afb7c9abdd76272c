# What both Windows cross-builds share, for the triple and processor that the
# including toolchain file sets (PSD_MINGW_TRIPLE, PSD_MINGW_PROCESSOR):
# Debian's mingw-w64 with its POSIX thread model, which std::thread and
# std::mutex need, and the C and C++ runtimes linked statically, so that the
# DLLs and programs run without them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${PSD_MINGW_PROCESSOR})
set(CMAKE_C_COMPILER ${PSD_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PSD_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${PSD_MINGW_TRIPLE}-windres)
# Where libraries built from Debian's source for this target are put.
set(PSD_DEPS_TARGET ${PSD_MINGW_TRIPLE})
# Debian's mingw-w64 libraries (zlib among them), and libpng as
# cmake/build-libpng-mingw.sh builds it.
set(CMAKE_FIND_ROOT_PATH /usr/${PSD_MINGW_TRIPLE} ${CMAKE_CURRENT_LIST_DIR}/../build/deps/${PSD_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# zlib's static archive, not the import library of a DLL the programs would
# then need beside them.
set(ZLIB_USE_STATIC_LIBS ON)
