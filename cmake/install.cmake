# Installs vorel like a library: `cmake --install BUILD --prefix P` puts
#   P/bin/vorel-host                   the host application
#   P/lib/libvorel_{msn,mdx,block,ribbon}.so, P/lib/libvorel_framework.a
#   P/lib/vorel/plugins/librerered.so  the plug-in, where vorel-host looks first
#   P/include/vorel/                   the framework headers (msn/, mdx/, envelope.h),
#                                      rerered/, block/ and ribbon/ entry points
#   P/lib/cmake/vorel/                 the package: find_package(vorel)
#   P/share/man/man1/vorel-host.1      the man page, written from the program's own help
#   P/share/doc/vorel/                 the README and the examples/ it plans
# Installed binaries find one another through $ORIGIN-relative run paths, so
# the prefix may be moved as a whole.
#
# A host built against the headers links vorel::framework, the static library
# of the operations defined with the class declarations, as every host binary
# here does, beside vorel::msn and vorel::mdx (vorel::host names all three).
# It does not link the plug-in: that is loaded at run time and must stay
# replaceable.

include(CMakePackageConfigHelpers)

set(VOREL_INSTALL_CMAKEDIR lib/cmake/vorel)
set(VOREL_PLUGIN_INSTALL_PATH lib/vorel/plugins/librerered.so)

# The installed binaries carry the same run paths in the build tree, where
# bin/ and lib/ sit side by side as well. Rewriting a build run path at
# install time would need room reserved in it, and CMake reserves that room
# with empty entries, which the loader reads as the current folder. The
# plug-in lies in lib/ when built and in lib/vorel/plugins/ when installed, so
# it names both of its folders.
set_target_properties(vorel-host PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
set_target_properties(vorel_mdx vorel_msn vorel_block vorel_ribbon PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(rerered PROPERTIES INSTALL_RPATH "$ORIGIN/../..:$ORIGIN")
set_target_properties(vorel-host vorel_mdx vorel_msn vorel_block vorel_ribbon rerered
  PROPERTIES BUILD_WITH_INSTALL_RPATH ON)

set_target_properties(vorel_headers PROPERTIES EXPORT_NAME headers)
set_target_properties(vorel_framework PROPERTIES EXPORT_NAME framework)
set_target_properties(vorel_mdx PROPERTIES EXPORT_NAME mdx)
set_target_properties(vorel_msn PROPERTIES EXPORT_NAME msn)

install(TARGETS vorel-host RUNTIME DESTINATION bin)
install(TARGETS vorel_headers vorel_framework vorel_mdx vorel_msn
  EXPORT vorelTargets
  LIBRARY DESTINATION lib
  ARCHIVE DESTINATION lib)
install(TARGETS vorel_block vorel_ribbon LIBRARY DESTINATION lib)
install(TARGETS rerered LIBRARY DESTINATION lib/vorel/plugins)

install(DIRECTORY framework/ DESTINATION include/vorel FILES_MATCHING PATTERN "*.h")
install(FILES rerered/zuruzivizevada.h DESTINATION include/vorel/rerered)
install(FILES host/block/block.h DESTINATION include/vorel/block)
install(FILES host/ribbon/ribbon.h DESTINATION include/vorel/ribbon)

# The man page says what the built program's --help, --version and params
# say, so it cannot drift from them.
find_program(VOREL_HELP2MAN help2man REQUIRED)
set(VOREL_MANPAGE ${PROJECT_BINARY_DIR}/share/man/man1/vorel-host.1)
add_custom_command(OUTPUT ${VOREL_MANPAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/share/man/man1
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/manpage.sh $<TARGET_FILE:vorel-host> ${VOREL_MANPAGE}
  DEPENDS vorel-host ${PROJECT_SOURCE_DIR}/scripts/manpage.sh
  COMMENT "Writing the man page of vorel-host"
  VERBATIM)
add_custom_target(vorel_manpage ALL DEPENDS ${VOREL_MANPAGE})
install(FILES ${VOREL_MANPAGE} DESTINATION share/man/man1)
install(FILES README.md DESTINATION share/doc/vorel)
install(DIRECTORY examples/ DESTINATION share/doc/vorel/examples)

install(EXPORT vorelTargets NAMESPACE vorel:: DESTINATION ${VOREL_INSTALL_CMAKEDIR})
configure_package_config_file(cmake/vorelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vorelConfig.cmake
  INSTALL_DESTINATION ${VOREL_INSTALL_CMAKEDIR}
  PATH_VARS VOREL_PLUGIN_INSTALL_PATH)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vorelConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vorelConfig.cmake ${PROJECT_BINARY_DIR}/vorelConfigVersion.cmake
  DESTINATION ${VOREL_INSTALL_CMAKEDIR})
