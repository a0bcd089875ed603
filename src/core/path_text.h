#pragma once
// Catalogue paths are "/"-separated; sources and logs may use "\" too.
#include <string>
#include <string_view>

namespace ozmir {

std::string toSlash(std::string_view p);      // every "\" becomes "/"
std::string toBackslash(std::string_view p);  // every "/" becomes "\"

// Lexical cleaning of a "/" path: repeated "/" collapsed, "." dropped, ".."
// resolved, no trailing "/"; an empty result is ".".
std::string cleanPath(std::string_view p);

// Last element of a path in slash form, trailing "/" ignored; "." for an
// empty path and "/" for a path of slashes only.
std::string lastElement(std::string_view p);

// Joins with "/" and cleans; empty elements are skipped.
std::string joinPath(std::string_view a, std::string_view b);

// Slash trimming, in the forms log and catalogue paths need. None of them
// turns "\" into "/": callers that accept both separators call toSlash first.
std::string trimSlashes(std::string_view p);         // every "/" at both ends
std::string trimLeadingSlashes(std::string_view p);  // every "/" at the start
std::string dropLeadingSlash(std::string_view p);    // one "/" at the start
std::string dropTrailingSlash(std::string_view p);   // one "/" at the end
std::string dropDotSlash(std::string_view p);        // one "./" at the start

struct SplitPath {
  std::string folder;  // "." for a file at the top level
  std::string name;
};

// A file path (either separator) split into its cleaned folder and its name.
SplitPath splitFilePath(std::string_view p);

}  // namespace ozmir
