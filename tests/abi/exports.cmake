# Lists a library's dynamic symbols, demangled, one a line, sorted: the names
# only, as the kind letter may change with optimisation.
#   DEFINED:   what it exports.
#   UNDEFINED: what it takes from the host's libraries and the sibling
#              plug-ins (the framework's classes and the entry points), not
#              from the C and C++ runtimes or GDAL.
function(vorel_dynamic_symbols nm library which out)
  if(which STREQUAL "DEFINED")
    set(option --defined-only)
    set(pattern "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
  else()
    set(option --undefined-only)
    set(pattern "^ +[A-Za-z] (.+)$")
  endif()
  execute_process(COMMAND ${nm} -D ${option} -C ${library}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "nm failed on ${library}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(names)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "${pattern}")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    if(which STREQUAL "UNDEFINED" AND NOT name MATCHES "vorel::|^Register_")
      continue()
    endif()
    list(APPEND names "${name}")
  endforeach()
  list(SORT names)
  list(JOIN names "\n" text)
  set(${out} "${text}\n" PARENT_SCOPE)
endfunction()
