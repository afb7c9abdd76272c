# A C library built static from Debian's source for a cross-build's target
# (PSD_DEPS_TARGET, which the toolchain file sets), the first time a build
# is configured (a few seconds), by cmake/build-static-library.sh.
function(psd_library_from_debian_source library without_option)
  set(_script ${PROJECT_SOURCE_DIR}/cmake/build-static-library.sh)
  execute_process(COMMAND bash ${_script} ${PSD_DEPS_TARGET} ${library} RESULT_VARIABLE _built OUTPUT_VARIABLE _said
                  ERROR_VARIABLE _said)
  if(NOT _built EQUAL 0)
    message(FATAL_ERROR "${library} for ${PSD_DEPS_TARGET} could not be built; run ${_script} ${PSD_DEPS_TARGET} "
                        "${library} and see what it says (or configure with -D${without_option}=ON):\n${_said}")
  endif()
endfunction()
