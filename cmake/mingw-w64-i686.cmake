# Cross-builds for 32-bit Windows (x86).
set(PSD_MINGW_TRIPLE i686-w64-mingw32)
set(PSD_MINGW_PROCESSOR x86)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# Debian's Wine runs 32-bit programs once the i386 architecture is added to
# the machine and wine32 installed (its loader is /usr/lib/wine/wine); a
# 64-bit prefix runs both kinds. Without it this build's checks stop at the
# export table.
find_program(PSD_WINE NAMES wine)
if(PSD_WINE AND EXISTS /usr/lib/wine/wine)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PSD_WINE})
endif()
# DllMain is a stdcall function, decorated _DllMain@12 on x86; the
# module-definition file names it plainly.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_SHARED_LINKER_FLAGS_INIT} -Wl,--enable-stdcall-fixup")
