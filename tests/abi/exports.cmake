# Lists a library's exported, defined dynamic symbols, demangled, one a line,
# sorted: the names only, as the kind letter may change with optimisation.
function(vorel_exported_symbols nm library out)
  execute_process(COMMAND ${nm} -D --defined-only -C ${library}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${library}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names)
  foreach(line IN LISTS lines)
    # "<address> <kind> <name>"
    if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT names)
  list(JOIN names "\n" text)
  set(${out} "${text}\n" PARENT_SCOPE)
endfunction()
