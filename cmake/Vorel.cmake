# Build conventions shared by every target.

if(VOREL_SANITIZE STREQUAL "address")
  set(_vorel_sanitize_flags -fsanitize=address,undefined -fno-sanitize-recover=all
                            -fno-omit-frame-pointer)
elseif(VOREL_SANITIZE STREQUAL "thread")
  set(_vorel_sanitize_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT VOREL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "VOREL_SANITIZE must be address, thread or empty, not '${VOREL_SANITIZE}'")
endif()
if(_vorel_sanitize_flags)
  add_compile_options(${_vorel_sanitize_flags})
  add_link_options(${_vorel_sanitize_flags})
endif()

# A shared library of the host platform. It carries its own copy of the
# framework's operations, hidden, as a real host carries the inline code of its
# headers; a missing symbol fails the link, not the load.
function(vorel_shared_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC vorel_headers PRIVATE vorel_framework ${ARG_LIBRARIES})
  target_link_options(${name} PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,libvorel_framework.a)
endfunction()

# A GoogleTest program registered with CTest. Tests are listed when ctest
# runs, so a build never runs test code.
function(vorel_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${ARG_LIBRARIES})
  # Without the parameters' printed values in the names: a value without a
  # printer shows its bytes, which change from build to build.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES NO_PRETTY_TYPES)
  if(NOT ARG_LABELS)
    return()
  endif()
  # gtest_discover_tests' PROPERTIES splits a list value into further property
  # names, so the labels are set by a script of our own, read after the one
  # that lists the tests (the order of TEST_INCLUDE_FILES).
  set(_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake")
  file(WRITE "${_script}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS [==[${ARG_LABELS}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_script}")
endfunction()
