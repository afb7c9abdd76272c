# Cross-builds for 64-bit Windows.
set(PSD_MINGW_TRIPLE x86_64-w64-mingw32)
set(PSD_MINGW_PROCESSOR x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
# Debian runs 64-bit Windows programs with "wine" (wine64 behind it).
find_program(PSD_WINE NAMES wine wine64)
if(PSD_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PSD_WINE})
endif()
