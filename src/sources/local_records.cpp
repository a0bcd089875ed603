#include "core/path_text.h"
#include "sources/local_walk.h"

namespace ozmir::sources {

std::string localRootName(std::string_view path) {
  std::string p = toSlash(path);
  while (p.size() > 1 && p.ends_with('/')) p.pop_back();
  if (p.size() == 2 && p[1] == ':') return p;  // a drive root is named by its letter
  return lastElement(cleanPath(p));
}

std::string localMimeType(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(name.substr(dot));
}

}  // namespace ozmir::sources
