#pragma once
// Unicode's full case folding of UTF-8 text, for comparing names without
// regard to case in any script ("Łukasz" and "łukasz", "STRASSE" and
// "straße"). Bytes that are not valid UTF-8 are kept as they are.
#include <string>
#include <string_view>

namespace ozmir {

std::string foldCase(std::string_view utf8);

}  // namespace ozmir
