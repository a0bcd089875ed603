# The update installer's signature check under wine, against files signed at
# test time with a throwaway CA (tests/windows/signing_test.sh).
add_executable(signer_check ${CMAKE_CURRENT_LIST_DIR}/signer_check.cpp)
target_link_libraries(signer_check PRIVATE oz_os)
add_test(NAME WindowsSigning.OnlyThePinnedSignerIsAccepted
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/signing_test.sh $<TARGET_FILE:signer_check>)
# Alone: its short wine processes otherwise wait behind the heavy tests
# sharing the wineserver (13 s alone, over 2 min beside them).
set_tests_properties(WindowsSigning.OnlyThePinnedSignerIsAccepted PROPERTIES RUN_SERIAL TRUE TIMEOUT 300)
