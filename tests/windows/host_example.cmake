# The host library's example on Windows: psd_to_ppm.exe, linked against
# psdhost.dll, writes the same PPM of the sample as psdtool.exe.
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${EMULATOR} ${EXAMPLE} ${SAMPLE} OUTPUT_FILE ${OUT}/example.ppm RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "psd_to_ppm.exe failed (${rc}): ${err}")
endif()
execute_process(COMMAND ${EMULATOR} ${PSDTOOL} convert ${SAMPLE} ${OUT}/psdtool.ppm RESULT_VARIABLE rc)
file(SIZE ${OUT}/example.ppm size)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/example.ppm ${OUT}/psdtool.ppm RESULT_VARIABLE differ)
if(NOT rc EQUAL 0 OR NOT differ EQUAL 0 OR size LESS 18432)
  message(FATAL_ERROR "psd_to_ppm.exe wrote ${size} bytes, not psdtool.exe's PPM of the sample")
endif()
message("1 passed, 0 failed")
