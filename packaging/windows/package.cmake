# The Windows installer (NSIS) and, when a certificate is named, Authenticode
# signatures on the program, its uninstaller and the installer.
set(OZ_WINDOWS_RCLONE "" CACHE FILEPATH "rclone.exe to ship in the installer (default: the one scripts/windows-rclone built)")
# The certificate settings are read by signing.cmake.

find_program(OZ_MAKENSIS makensis)
if(NOT OZ_MAKENSIS)
  message(STATUS "makensis not found: no Windows installer")
  return()
endif()

set(_pkg ${PROJECT_SOURCE_DIR}/packaging/windows)
set(_setup ${CMAKE_BINARY_DIR}/OzmirImport-Setup.exe)
set(_staged ${CMAKE_BINARY_DIR}/package/ozmirimport.exe)
set(_staged_console ${CMAKE_BINARY_DIR}/package/ozmirimport.com)
set(_nsis_defs -DPROGRAM=${_staged} -DCONSOLE_PROGRAM=${_staged_console} -DOUTFILE=${_setup}
    -DVERSION=${OZ_PRODUCT_VERSION} "-DPUBLISHER=${OZ_PUBLISHER}" -DICON=${OZ_ICON})
set(_deps ozmirimport ozmirimport_console ${_pkg}/installer.nsi ${OZ_ICON})
if(OZ_WINDOWS_RCLONE)
  list(APPEND _nsis_defs -DRCLONE=${OZ_WINDOWS_RCLONE})
  list(APPEND _deps ${OZ_WINDOWS_RCLONE})
endif()

# The program arrives signed (src/app signs it when it is linked).
set(_sign_setup "")
set(_unsigned_note "")
if(OZ_SIGNING)
  set(_sign_setup COMMAND ${OZ_SIGN_ENV} ${_pkg}/sign.sh ${OZ_SIGN_CERT} ${OZ_SIGN_KEY} ${_setup})
  # The uninstaller is written by the installer at install time; NSIS signs it
  # while building through !uninstfinalize.
  list(APPEND _nsis_defs "-DSIGN_UNINSTALLER=${_pkg}/sign.sh ${OZ_SIGN_CERT} ${OZ_SIGN_KEY}")
else()
  set(_unsigned_note " (unsigned)")
endif()

add_custom_command(OUTPUT ${_setup}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/package
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ozmirimport> ${_staged}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:ozmirimport_console> ${_staged_console}
  COMMAND ${OZ_SIGN_ENV} ${OZ_MAKENSIS} -V2 -NOCD ${_nsis_defs} ${_pkg}/installer.nsi
  ${_sign_setup}
  DEPENDS ${_deps}
  COMMENT "Windows installer ${_setup}${_unsigned_note}"
  VERBATIM)
add_custom_target(windows_installer ALL DEPENDS ${_setup})

if(OZ_BUILD_TESTS)
  # Install, the registered av-import:// command handing a link to the running
  # instance, and uninstall, under wine (scripts/windows-test sets the prefix).
  add_test(NAME WindowsInstaller.InstallsHandsOverAndUninstalls
    COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/installer_smoke.sh ${_setup})
  set_tests_properties(WindowsInstaller.InstallsHandsOverAndUninstalls PROPERTIES RUN_SERIAL TRUE TIMEOUT 600)
endif()
