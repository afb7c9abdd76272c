# A Windows cross-build finds no libpng of Debian's: it is built here from
# Debian's own source the first time (about 15 s), or the configure stops
# with the one command that would build it. A psdtool.exe without PNG is
# built only when asked for.
option(PSD_WINDOWS_WITHOUT_PNG "Build psdtool.exe without PNG support" OFF)
if(NOT PSD_WINDOWS_WITHOUT_PNG)
  set(_script ${PROJECT_SOURCE_DIR}/cmake/build-libpng-mingw.sh)
  set(_command "${_script} ${PSD_MINGW_TRIPLE}")
  message(STATUS "libpng for ${PSD_MINGW_TRIPLE}: not built yet; building it from Debian's source")
  execute_process(COMMAND bash ${_script} ${PSD_MINGW_TRIPLE} RESULT_VARIABLE _built OUTPUT_VARIABLE _said
                  ERROR_VARIABLE _said)
  if(NOT _built EQUAL 0)
    message(FATAL_ERROR "libpng for Windows could not be built; run ${_command} and see what it says "
                        "(or configure with -DPSD_WINDOWS_WITHOUT_PNG=ON for a psdtool.exe without PNG):\n${_said}")
  endif()
  unset(PNG_LIBRARY CACHE)
  unset(PNG_LIBRARY_RELEASE CACHE)
  unset(PNG_LIBRARY_DEBUG CACHE)
  unset(PNG_PNG_INCLUDE_DIR CACHE)
  find_package(PNG REQUIRED)
endif()
