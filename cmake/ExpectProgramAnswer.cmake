# SPDX-License-Identifier: BSD-3-Clause
# Runs PROGRAM with the arguments ARGS (a list) and no display in its environment, and checks its
# exit status (STATUS), its standard output against the regular expression OUT and its standard
# error against ERR (an empty ERR: nothing on standard error).
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            ${PROGRAM} ${ARGS}
    RESULT_VARIABLE result
    OUTPUT_VARIABLE out
    ERROR_VARIABLE err
    TIMEOUT 20)
if(NOT result STREQUAL STATUS)
    message(FATAL_ERROR "expected exit status ${STATUS}, got '${result}'; stderr: ${err}")
endif()
if(NOT out MATCHES "${OUT}")
    message(FATAL_ERROR "standard output does not match '${OUT}': ${out}")
endif()
if((ERR STREQUAL "" AND NOT err STREQUAL "") OR NOT err MATCHES "${ERR}")
    message(FATAL_ERROR "standard error does not match '${ERR}': ${err}")
endif()
