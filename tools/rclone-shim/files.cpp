#include <fstream>
#include <sstream>

#include "core/path_utf8.h"
#include "host/host.h"
#include "shim.h"

#ifdef _WIN32
#include "host/windows/long_path.h"
#endif

namespace ozmir::shim {

std::string readWhole(const std::string& utf8Path) {
  std::ifstream in(core::pathFromUtf8(utf8Path), std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string envText(const char* name) { return host::envVar(name).value_or(""); }

std::filesystem::path longForm(const std::filesystem::path& p) {
#ifdef _WIN32
  return std::filesystem::path(host::longPathForm(p));
#else
  return p;
#endif
}

std::string folderMapDir(const std::string& dir) {
#ifdef _WIN32
  // The demo platform is a Linux program; beside wine its folders are on the
  // drive wine gives the Linux root.
  if (dir.starts_with('/')) {
    std::string out = "Z:" + dir;
    for (char& c : out)
      if (c == '/') c = '\\';
    return out;
  }
#endif
  return dir;
}

}  // namespace ozmir::shim
