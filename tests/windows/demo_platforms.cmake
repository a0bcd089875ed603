# The platform client's tests under wine talk to the Linux demo platform over
# loopback: a fixture starts two of them natively before those tests and ends
# them afterwards; the Windows harness takes them in order (see
# tests/integration/demo_platform/demo_platform_pool_windows.cpp).
set(OZ_LINUX_DEMO_PLATFORM "${PROJECT_SOURCE_DIR}/build/ozmir-demo-platform" CACHE FILEPATH
    "The Linux demo platform the Windows tests talk to (built by the Linux build)")

set(_dp ${PROJECT_SOURCE_DIR}/tests/integration/demo_platform)
add_library(oz_demo_platform_harness STATIC ${_dp}/demo_platform_harness.cpp ${_dp}/demo_platform_pool_windows.cpp)
target_include_directories(oz_demo_platform_harness PUBLIC ${_dp})
target_link_libraries(oz_demo_platform_harness PUBLIC oz_platform oz_core nlohmann_json::nlohmann_json)
target_compile_definitions(oz_demo_platform_harness PRIVATE OZ_BUILD_DIR="${PROJECT_BINARY_DIR}")

set(_pool ${PROJECT_BINARY_DIR}/demo-platforms)
add_test(NAME DemoPlatforms.Start
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/demo_platforms.sh start ${_pool} ${OZ_LINUX_DEMO_PLATFORM} 2)
add_test(NAME DemoPlatforms.Stop COMMAND ${CMAKE_CURRENT_LIST_DIR}/demo_platforms.sh stop ${_pool})
set_tests_properties(DemoPlatforms.Start PROPERTIES FIXTURES_SETUP DemoPlatforms)
set_tests_properties(DemoPlatforms.Stop PROPERTIES FIXTURES_CLEANUP DemoPlatforms)
# What a test that needs them adds: the fixture, and one such test at a time
# since they share the platforms' fault settings.
set(OZ_DEMO_PLATFORM_TEST_PROPERTIES FIXTURES_REQUIRED DemoPlatforms RESOURCE_LOCK DemoPlatforms)
