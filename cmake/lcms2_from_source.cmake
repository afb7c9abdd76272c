# A cross-build (Windows, WebAssembly) finds no LittleCMS 2 of Debian's: it
# is built from Debian's own source, as libpng and zlib are, and given the
# name pkg-config gives it on Linux (PkgConfig::LCMS2). Without it Lab
# documents are refused and CMYK ones converted by the naive formula.
option(PSD_CROSS_WITHOUT_LCMS2 "Build a cross-built host library without colour management" OFF)
if(NOT PSD_CROSS_WITHOUT_LCMS2)
  include(${PROJECT_SOURCE_DIR}/cmake/debian_source_library.cmake)
  psd_library_from_debian_source(lcms2 PSD_CROSS_WITHOUT_LCMS2)
  find_path(PSD_LCMS2_INCLUDE_DIR lcms2.h REQUIRED)
  find_library(PSD_LCMS2_LIBRARY NAMES liblcms2.a lcms2 REQUIRED)
  add_library(PkgConfig::LCMS2 STATIC IMPORTED GLOBAL)
  set_target_properties(PkgConfig::LCMS2 PROPERTIES IMPORTED_LOCATION ${PSD_LCMS2_LIBRARY}
                        INTERFACE_INCLUDE_DIRECTORIES ${PSD_LCMS2_INCLUDE_DIR})
  set(LCMS2_FOUND TRUE)
endif()
