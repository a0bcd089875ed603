# Desktop services and fast directory listing: the window and dialogs, loopback messages between
# instances, the default-program opener, the URL scheme, sleep inhibition and
# the update installer launch.
if(WIN32)
  target_sources(oz_os PRIVATE
    windows/desktop_windows.cpp
    windows/installer_windows.cpp
    windows/loopback_windows.cpp
    windows/socket_wait_windows.cpp
    windows/sleep_inhibitor_windows.cpp
    windows/termination_windows.cpp
    windows/directory_listing_windows.cpp
    windows/dialog_owner.cpp
    windows/window_edge.cpp)
  # Only this file sees the pin, so changing it recompiles one file.
  set_source_files_properties(windows/installer_windows.cpp PROPERTIES
    COMPILE_DEFINITIONS "OZ_UPDATE_SIGNER_SHA256=\"${OZ_UPDATE_SIGNER}\"")
  target_link_libraries(oz_os PUBLIC wintrust ws2_32 ole32 shell32 uuid advapi32)
else()
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
  target_sources(oz_os PRIVATE
    linux/desktop_linux.cpp
    linux/installer_linux.cpp
    linux/loopback_posix.cpp
    linux/socket_wait_posix.cpp
    linux/sleep_inhibitor_dbus.cpp
    linux/termination_posix.cpp
    linux/directory_listing_posix.cpp)
  target_link_libraries(oz_os PUBLIC PkgConfig::GIO)
  if(OZ_WITH_WINDOW)
    pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1)
    target_sources(oz_os PRIVATE linux/window_gtk.cpp)
    target_link_libraries(oz_os PUBLIC PkgConfig::WEBKIT)
  else()
    target_sources(oz_os PRIVATE linux/window_none.cpp)
  endif()
endif()
