# A WebAssembly module is fetched before it runs, so its code is built for
# size (-Oz, with link-time optimisation), except the code every pixel goes
# through, built for speed: the format's codecs, the filter's load, the
# kernel's reads, and the host library's conversions of rows and colours
# and its own reader of merged images.
set_property(TARGET psd_codecs psdflt_core krn APPEND PROPERTY COMPILE_OPTIONS -O3)
set(_fast_sources)
foreach(_source rows/row_convert colour/colour_to_srgb colour/linear_light colour/matte
                colour/matte_detection colour/srgb_writer load/merged_image_reader load/planes_to_rows)
  list(APPEND _fast_sources ${PROJECT_SOURCE_DIR}/host/${_source}.cpp)
endforeach()
set_source_files_properties(${_fast_sources} TARGET_DIRECTORY psdhost_core PROPERTIES COMPILE_OPTIONS -O3)
set_source_files_properties(${PROJECT_SOURCE_DIR}/web/src/rgba_rows.cpp TARGET_DIRECTORY psdweb
                            PROPERTIES COMPILE_OPTIONS -O3)
