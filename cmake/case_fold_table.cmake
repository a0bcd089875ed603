# Turns Unicode's CaseFolding.txt into a C++ table of the full folding (the
# "C" and "F" rows: "ß" folds to "ss", "Ł" to "ł"), so that names typed in
# any script compare without regard to case on every build, Windows included.
# Run with -DIN=<CaseFolding.txt> -DOUT=<table.inc>.
file(STRINGS "${IN}" rows REGEX "^[0-9A-F]+; [CF]; ")
set(body "")
foreach(row IN LISTS rows)
  string(REGEX MATCH "^([0-9A-F]+); [CF]; ([0-9A-F ]+);" _ "${row}")
  set(from "${CMAKE_MATCH_1}")
  string(STRIP "${CMAKE_MATCH_2}" to)
  string(REPLACE " " ", 0x" to "${to}")
  string(APPEND body "    {0x${from}, {0x${to}}},\n")
endforeach()
list(LENGTH rows count)
if(count LESS 1000)
  message(FATAL_ERROR "${IN} holds only ${count} folding rows; is it Unicode's CaseFolding.txt?")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN} by cmake/case_fold_table.cmake.\n${body}")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
