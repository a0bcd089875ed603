# The operating-system facts the core layer needs (os/host.h): a library below
# core with no dependency on the rest of the program.
add_library(oz_os_host STATIC)
if(WIN32)
  target_sources(oz_os_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/windows/host_windows.cpp)
  target_link_libraries(oz_os_host PUBLIC advapi32 shell32 ole32 uuid)
else()
  target_sources(oz_os_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/linux/host_posix.cpp)
endif()
target_include_directories(oz_os_host PUBLIC ${PROJECT_SOURCE_DIR}/src)
