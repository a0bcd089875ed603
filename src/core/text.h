#pragma once
// Small text helpers shared by every module.
#include <string>
#include <string_view>
#include <vector>

namespace ozmir {

// Surrounding ASCII white space removed.
std::string trimSpace(std::string_view s);
std::string toLowerAscii(std::string_view s);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
bool containsText(std::string_view haystack, std::string_view needle);
std::vector<std::string> splitText(std::string_view s, char sep);

// The UTF-8 form of one code point, appended.
void appendUtf8(std::string& out, char32_t cp);

// Double-quoted with backslash escapes, the form log lines use for names
// that may hold blanks or control characters.
std::string quote(std::string_view s);

// Keeps only a hint of a secret for logs: its length, never its content.
std::string lengthOnly(std::string_view secret);

// Percent-encoding: every byte `keep` refuses becomes "%XY" (upper-case
// hex); with blankAsPlus a blank becomes "+" (query text).
std::string percentEncode(std::string_view s, bool (*keep)(unsigned char), bool blankAsPlus = false);
// The reverse; with plusAsBlank a "+" is a blank (query text), else itself
// (paths). False on a "%" not followed by two hex digits, whose place goes
// to `badAt` when given.
bool percentDecode(std::string_view s, std::string& out, bool plusAsBlank, size_t* badAt = nullptr);

}  // namespace ozmir
