# Targets for the libraries scripts/windows-deps built for Windows, under the
# same names the Linux build gets from Debian's packages, so the modules'
# CMakeLists.txt need no Windows branches for them.
if(NOT OZ_WINDOWS_DEPS OR NOT EXISTS ${OZ_WINDOWS_DEPS}/.complete)
  message(FATAL_ERROR "OZ_WINDOWS_DEPS must name a prefix built by scripts/windows-deps")
endif()
set(_deps ${OZ_WINDOWS_DEPS})

# Static everything: the program is one self-contained .exe.
set(CMAKE_EXE_LINKER_FLAGS "${CMAKE_EXE_LINKER_FLAGS} -static -static-libgcc -static-libstdc++")
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX)

add_library(SQLite::SQLite3 STATIC IMPORTED GLOBAL)
set_target_properties(SQLite::SQLite3 PROPERTIES IMPORTED_LOCATION ${_deps}/lib/libsqlite3.a
  INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include)

add_library(fmt::fmt INTERFACE IMPORTED GLOBAL)
set_target_properties(fmt::fmt PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include
  INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)

add_library(CURL::libcurl STATIC IMPORTED GLOBAL)
set_target_properties(CURL::libcurl PROPERTIES IMPORTED_LOCATION ${_deps}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;secur32;bcrypt;advapi32;normaliz;wldap32")

add_library(PkgConfig::RE2 STATIC IMPORTED GLOBAL)
set_target_properties(PkgConfig::RE2 PROPERTIES IMPORTED_LOCATION ${_deps}/lib/libre2.a
  INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include INTERFACE_LINK_LIBRARIES Threads::Threads)

# cpp-httplib as a header: plain HTTP on loopback is all the program serves
# (TLS clients go through libcurl and Schannel).
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::HTTPLIB PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include
  INTERFACE_LINK_LIBRARIES "ws2_32")

foreach(_lib gtest gtest_main gmock gmock_main)
  add_library(GTest::${_lib} STATIC IMPORTED GLOBAL)
  set_target_properties(GTest::${_lib} PROPERTIES IMPORTED_LOCATION ${_deps}/lib/lib${_lib}.a
    INTERFACE_INCLUDE_DIRECTORIES ${_deps}/include INTERFACE_LINK_LIBRARIES Threads::Threads)
endforeach()
set_property(TARGET GTest::gtest_main APPEND PROPERTY INTERFACE_LINK_LIBRARIES GTest::gtest)
set_property(TARGET GTest::gmock APPEND PROPERTY INTERFACE_LINK_LIBRARIES GTest::gtest)
set_property(TARGET GTest::gmock_main APPEND PROPERTY INTERFACE_LINK_LIBRARIES GTest::gmock)
