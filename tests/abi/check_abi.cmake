# abidiff's status is a bit mask: 1 error, 2 usage error, 4 an ABI change
# (a type's size or layout, a changed signature), 8 an incompatible change (a
# removed symbol). Added symbols are not counted. A changed layout breaks the
# binaries compiled against it as surely as a removed symbol, so any other
# answer than 0 fails: changing the interface means changing the baseline.
execute_process(COMMAND ${ABIDIFF} --no-added-syms ${BASELINE} ${LIBRARY} RESULT_VARIABLE status)
if(NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "abidiff did not run: ${status}")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "librerered.so differs from its ABI baseline (abidiff status ${status}); "
                      "if the change is meant, run scripts/update-abi.sh and commit the result")
endif()
