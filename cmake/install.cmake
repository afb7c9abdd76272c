# Installation: the header and kernel interface, the kernel library, the
# filter in a folder of its own (hosts load it by path), the host library
# and its C header, psdtool, a CMake package and a pkg-config file.
include(CMakePackageConfigHelpers)

set(PSD_FILTER_DIR ${CMAKE_INSTALL_LIBDIR}/psdfilter)
if(WIN32)
  set(PSD_FILTER_DIR ${CMAKE_INSTALL_BINDIR})
endif()

install(FILES filter/flt.h filter/krn.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/psdfilter/filter)
install(TARGETS krn EXPORT psdfilterTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS psdflt LIBRARY DESTINATION ${PSD_FILTER_DIR} RUNTIME DESTINATION ${PSD_FILTER_DIR})
if(PSD_BUILD_HOST)
  install(TARGETS psdtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The host library, which finds the filter in lib/psdfilter beside it.
  install(FILES host/c_api/psdhost.h ${PROJECT_BINARY_DIR}/generated/psdhost_version.h
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/psdfilter)
  install(TARGETS psdhost EXPORT psdfilterTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT psdfilterTargets NAMESPACE psdfilter:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/psdfilter)
# The file name is only known at generation time; the config takes the
# plain name, which is the same on every build of one platform.
if(WIN32)
  set(PSD_FILTER_INSTALL_PATH ${PSD_FILTER_DIR}/psdflt.dll)
else()
  set(PSD_FILTER_INSTALL_PATH ${PSD_FILTER_DIR}/psdflt.so)
endif()
configure_package_config_file(cmake/psdfilterConfig.cmake.in ${PROJECT_BINARY_DIR}/psdfilterConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/psdfilter PATH_VARS PSD_FILTER_INSTALL_PATH)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/psdfilterConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/psdfilterConfig.cmake ${PROJECT_BINARY_DIR}/psdfilterConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/psdfilter)
configure_file(cmake/psdfilter.pc.in ${PROJECT_BINARY_DIR}/psdfilter.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/psdfilter.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
