# The Windows program: a GUI program (no console window opens; platform/base/process_win32.cpp
enable_language(RC)
# finds the console it was started from), with its icon, manifest and version built in.
set_target_properties(coilrun PROPERTIES WIN32_EXECUTABLE ON)

find_program(MAGICK_CONVERT convert REQUIRED)
set(COILRUN_ICO ${PROJECT_BINARY_DIR}/windows/coilrun.ico)
add_custom_command(OUTPUT ${COILRUN_ICO}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/windows
  COMMAND ${MAGICK_CONVERT} ${COILRUN_ICON_PNGS} ${COILRUN_ICO}
  DEPENDS ${COILRUN_ICON_PNGS} VERBATIM)

set(COILRUN_VERSION_QUAD ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(COILRUN_VERSION_COMMAS
    ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
set(COILRUN_MANIFEST ${PROJECT_BINARY_DIR}/windows/coilrun.manifest)
configure_file(${PROJECT_SOURCE_DIR}/data/windows/coilrun.manifest ${COILRUN_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/windows/coilrun.rc.in
               ${PROJECT_BINARY_DIR}/windows/coilrun.rc @ONLY)
set_source_files_properties(${PROJECT_BINARY_DIR}/windows/coilrun.rc PROPERTIES
  OBJECT_DEPENDS "${COILRUN_ICO};${COILRUN_MANIFEST}")
target_sources(coilrun PRIVATE ${PROJECT_BINARY_DIR}/windows/coilrun.rc)
