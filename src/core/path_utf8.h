#pragma once
// The one way between UTF-8 text and filesystem paths. On Windows a
// std::filesystem::path built from std::string reads it in the ANSI code page
// and .string() writes it back the same way, so "café" does not survive; these
// read and write UTF-8 on every system.
#include <filesystem>
#include <string>
#include <string_view>

namespace ozmir::core {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string pathToUtf8(const std::filesystem::path& path) {
  std::u8string u = path.u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

// The same with '/' as separator whatever the system (for URIs and the catalogue).
inline std::string pathToGenericUtf8(const std::filesystem::path& path) {
  std::u8string u = path.generic_u8string();
  return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

}  // namespace ozmir::core
