#include "core/path_text.h"

#include <vector>

namespace ozmir {

std::string toSlash(std::string_view p) {
  std::string out(p);
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::string toBackslash(std::string_view p) {
  std::string out(p);
  for (char& c : out)
    if (c == '/') c = '\\';
  return out;
}

std::string cleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view elem = p.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!rooted) parts.push_back(elem);
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string lastElement(std::string_view p) {
  if (p.empty()) return ".";
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "/";
  auto pos = p.rfind('/');
  return std::string(pos == std::string_view::npos ? p : p.substr(pos + 1));
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return b.empty() ? std::string() : cleanPath(b);
  if (b.empty()) return cleanPath(a);
  std::string joined(a);
  joined += '/';
  joined += b;
  return cleanPath(joined);
}

std::string trimSlashes(std::string_view p) {
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  return std::string(p);
}

std::string trimLeadingSlashes(std::string_view p) {
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  return std::string(p);
}

std::string dropLeadingSlash(std::string_view p) {
  if (p.starts_with('/')) p.remove_prefix(1);
  return std::string(p);
}

std::string dropTrailingSlash(std::string_view p) {
  if (p.ends_with('/')) p.remove_suffix(1);
  return std::string(p);
}

std::string dropDotSlash(std::string_view p) {
  if (p.starts_with("./")) p.remove_prefix(2);
  return std::string(p);
}

SplitPath splitFilePath(std::string_view p) {
  std::string s = toSlash(p);
  while (!s.empty() && s.back() == '/') s.pop_back();
  auto pos = s.rfind('/');
  SplitPath out;
  if (pos == std::string::npos) {
    out.name = s;
    out.folder = ".";
    return out;
  }
  out.name = s.substr(pos + 1);
  out.folder = cleanPath(s.substr(0, pos));
  if (out.folder == "/") out.folder = ".";
  return out;
}

}  // namespace ozmir
