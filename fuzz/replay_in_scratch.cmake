# Runs a replayer with a temporary folder of its own and fails when the
# replay fails or leaves anything in that folder: a fuzz target's files are
# its own to remove. REPLAY is the program, INPUTS its arguments (joined
# by "|", which add_test keeps whole), SCRATCH the folder, made empty first.
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
set(ENV{TMPDIR} "${SCRATCH}")
string(REPLACE "|" ";" inputs "${INPUTS}")
execute_process(COMMAND "${REPLAY}" ${inputs} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the replay failed: ${result}")
endif()
file(GLOB left "${SCRATCH}/*")
if(left)
  message(FATAL_ERROR "the replay left files behind: ${left}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
