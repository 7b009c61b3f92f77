# abidiff's status is a bit mask: 1 error, 2 usage error, 4 some change,
# 8 an incompatible change. Any error or incompatible change fails.
execute_process(COMMAND ${ABIDIFF} --no-added-syms ${BASELINE} ${LIBRARY} RESULT_VARIABLE status)
if(NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "abidiff did not run: ${status}")
endif()
math(EXPR broken "${status} & 11")
if(NOT broken EQUAL 0)
  message(FATAL_ERROR "librerered.so is not compatible with its ABI baseline (abidiff status ${status})")
endif()
