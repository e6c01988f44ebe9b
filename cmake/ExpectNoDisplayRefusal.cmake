# SPDX-License-Identifier: BSD-3-Clause
# Runs PROGRAM with no display in its environment and checks that it refuses in one clear line
# and a non-zero exit code instead of aborting.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            ${PROGRAM}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    TIMEOUT 20)
if(result EQUAL 0 OR NOT result MATCHES "^[0-9]+$")
    message(FATAL_ERROR "expected a non-zero exit code, got '${result}'; stderr: ${err}")
endif()
if(NOT err MATCHES "cannot open a window: no display")
    message(FATAL_ERROR "expected the no-display line, got: ${err}")
endif()
string(REGEX MATCHALL "\n" lines "${err}")
list(LENGTH lines count)
if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected exactly one line, got: ${err}")
endif()
