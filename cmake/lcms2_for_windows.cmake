# A Windows cross-build finds no LittleCMS 2 of Debian's: it is built here
# from Debian's own source the first time (a few seconds), as libpng is, and
# given the name pkg-config gives it on Linux (PkgConfig::LCMS2). Without it
# Lab documents are refused and CMYK ones converted by the naive formula.
option(PSD_WINDOWS_WITHOUT_LCMS2 "Build the Windows host library without colour management" OFF)
if(NOT PSD_WINDOWS_WITHOUT_LCMS2)
  set(_script ${PROJECT_SOURCE_DIR}/cmake/build-lcms2-mingw.sh)
  execute_process(COMMAND bash ${_script} ${PSD_MINGW_TRIPLE} RESULT_VARIABLE _built OUTPUT_VARIABLE _said
                  ERROR_VARIABLE _said)
  if(NOT _built EQUAL 0)
    message(FATAL_ERROR "LittleCMS 2 for Windows could not be built; run ${_script} ${PSD_MINGW_TRIPLE} and see what it "
                        "says (or configure with -DPSD_WINDOWS_WITHOUT_LCMS2=ON):\n${_said}")
  endif()
  find_path(PSD_LCMS2_INCLUDE_DIR lcms2.h REQUIRED)
  find_library(PSD_LCMS2_LIBRARY NAMES liblcms2.a lcms2 REQUIRED)
  add_library(PkgConfig::LCMS2 STATIC IMPORTED GLOBAL)
  set_target_properties(PkgConfig::LCMS2 PROPERTIES IMPORTED_LOCATION ${PSD_LCMS2_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${PSD_LCMS2_INCLUDE_DIR})
  set(LCMS2_FOUND TRUE)
endif()
