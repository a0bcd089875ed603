# Authenticode settings of the Windows build, each a cache variable or, when
# that is empty, the environment variable of the same name at configure time:
#   OZ_SIGN_CERT, OZ_SIGN_KEY   the certificate (PEM, leaf first) and its key
#                               that the program and installer are signed with;
#                               both kept outside the repository.
#   OZ_UPDATE_SIGNER_SHA256     SHA-256 thumbprints of the certificates a
#                               downloaded update installer may be signed
#                               with, separated by ";" (default: that of
#                               OZ_SIGN_CERT). Before the signing certificate
#                               is renewed, release a version that pins both
#                               the current and the next one.
#   OZ_SIGN_TIMESTAMP_URL       an RFC 3161 time-stamping service: signatures
#                               stamped by it stay valid after the certificate
#                               expires (empty: no time stamp).
set(OZ_SIGN_CERT "" CACHE FILEPATH "Authenticode certificate (PEM) to sign the Windows program and installer with")
set(OZ_SIGN_KEY "" CACHE FILEPATH "Private key (PEM) of OZ_SIGN_CERT; its passphrase comes from OZ_SIGN_KEY_PASSWORD")
set(OZ_UPDATE_SIGNER_SHA256 "" CACHE STRING
  "SHA-256 thumbprints, separated by ';', of the certificates update installers may be signed with (default: that of OZ_SIGN_CERT)")
set(OZ_SIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping service for the Authenticode signatures (empty: none)")
# Kept in the cache, so a later automatic re-run of CMake (which does not see
# the environment of the first configure) keeps signing.
foreach(_setting OZ_SIGN_CERT OZ_SIGN_KEY OZ_UPDATE_SIGNER_SHA256 OZ_SIGN_TIMESTAMP_URL)
  if(NOT ${_setting} AND NOT "$ENV{${_setting}}" STREQUAL "")
    get_property(_doc CACHE ${_setting} PROPERTY HELPSTRING)
    get_property(_type CACHE ${_setting} PROPERTY TYPE)
    set(${_setting} "$ENV{${_setting}}" CACHE ${_type} "${_doc}" FORCE)
  endif()
endforeach()

if(OZ_SIGN_CERT OR OZ_SIGN_KEY)
  if(NOT OZ_SIGN_CERT OR NOT OZ_SIGN_KEY)
    message(FATAL_ERROR "Authenticode signing needs both OZ_SIGN_CERT and OZ_SIGN_KEY")
  endif()
  foreach(_file IN ITEMS "${OZ_SIGN_CERT}" "${OZ_SIGN_KEY}")
    if(NOT EXISTS "${_file}")
      message(FATAL_ERROR "Authenticode signing: ${_file} does not exist")
    endif()
  endforeach()
  find_program(OZ_OSSLSIGNCODE osslsigncode REQUIRED)
  set(OZ_SIGNING ON)
  set(_signing_state "signed with ${OZ_SIGN_CERT}")
  # sign.sh reads the time-stamping service from its environment.
  set(OZ_SIGN_ENV ${CMAKE_COMMAND} -E env "OZ_SIGN_TIMESTAMP_URL=${OZ_SIGN_TIMESTAMP_URL}")
  if(OZ_SIGN_TIMESTAMP_URL)
    string(APPEND _signing_state ", time-stamped by ${OZ_SIGN_TIMESTAMP_URL}")
  else()
    string(APPEND _signing_state ", without a time stamp (the signatures end with the certificate)")
  endif()
else()
  set(OZ_SIGNING OFF)
  set(_signing_state "UNSIGNED (set OZ_SIGN_CERT and OZ_SIGN_KEY to sign)")
endif()

set(OZ_UPDATE_SIGNER "${OZ_UPDATE_SIGNER_SHA256}")
if(NOT OZ_UPDATE_SIGNER AND OZ_SIGNING)
  find_program(OZ_OPENSSL openssl REQUIRED)
  execute_process(COMMAND ${OZ_OPENSSL} x509 -in ${OZ_SIGN_CERT} -noout -fingerprint -sha256
    OUTPUT_VARIABLE OZ_UPDATE_SIGNER RESULT_VARIABLE _rc ERROR_VARIABLE _err)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot read the certificate ${OZ_SIGN_CERT}: ${_err}")
  endif()
endif()
if(OZ_UPDATE_SIGNER)
  # Only the digits: the program refuses a malformed pin, so catch it here.
  string(REPLACE "," ";" _pins "${OZ_UPDATE_SIGNER}")
  set(OZ_UPDATE_SIGNER "")
  foreach(_pin IN LISTS _pins)
    string(REGEX REPLACE "^.*=" "" _pin "${_pin}")
    string(REGEX REPLACE "[: \t\r\n]" "" _pin "${_pin}")
    string(TOLOWER "${_pin}" _pin)
    if(_pin STREQUAL "")
      continue()
    endif()
    string(LENGTH "${_pin}" _len)
    if(NOT _pin MATCHES "^[0-9a-f]+$" OR NOT _len EQUAL 64)
      message(FATAL_ERROR "OZ_UPDATE_SIGNER_SHA256: \"${_pin}\" is not a SHA-256 thumbprint (64 hexadecimal digits)")
    endif()
    if(OZ_UPDATE_SIGNER)
      string(APPEND OZ_UPDATE_SIGNER ",")
    endif()
    string(APPEND OZ_UPDATE_SIGNER "${_pin}")
  endforeach()
  string(APPEND _signing_state "; update installers must be signed by a certificate with SHA-256 ${OZ_UPDATE_SIGNER}")
else()
  string(APPEND _signing_state "; no update signer pinned, so the program starts no update installer")
endif()

# `make windows` prints this after building.
set(OZ_SIGNING_STATE "${_signing_state}" CACHE INTERNAL "")
message(STATUS "Authenticode: ${_signing_state}")
