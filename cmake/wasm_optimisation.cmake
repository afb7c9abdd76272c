# A WebAssembly module is fetched before it runs, so its code is built for
# size (-Oz, with link-time optimisation), except the code every pixel goes
# through, built for speed: the format's codecs, the filter's load, the
# kernel's reads, and the host library's rows, colours and loading.
set_property(TARGET psd_codecs psdflt_core krn APPEND PROPERTY COMPILE_OPTIONS -O3)
set(_fast_sources)
foreach(_room rows colour load)
  file(GLOB _room_sources ${PROJECT_SOURCE_DIR}/host/${_room}/*.cpp)
  list(APPEND _fast_sources ${_room_sources})
endforeach()
set_source_files_properties(${_fast_sources} TARGET_DIRECTORY psdhost_core PROPERTIES COMPILE_OPTIONS -O3)
set_source_files_properties(${PROJECT_SOURCE_DIR}/web/src/rgba_rows.cpp TARGET_DIRECTORY psdweb
                            PROPERTIES COMPILE_OPTIONS -O3)
