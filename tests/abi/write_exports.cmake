include(${CMAKE_CURRENT_LIST_DIR}/exports.cmake)
vorel_exported_symbols(${NM} ${LIBRARY} text)
file(WRITE ${OUT} "${text}")
