/*
 * Starts the user's opener for a target and registers a URL scheme by writing two files.
 * registerUrlScheme first writes a desktop entry that runs the program, then edits mimeapps.list
 * so that the scheme's handler is that entry. Both writes go through writeFileAtomic, and the
 * paths follow the XDG variables with fallbacks under HOME.
 */
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "core/text.h"
#include "os/desktop.h"
#include "os/file_write.h"
#include "os/process.h"

namespace ozmir::os {
namespace fs = std::filesystem;

namespace {

// The opener: $BROWSER when set (its first entry; the variable may list
// several separated by ':'), else xdg-open.
std::string opener() {
  // A BROWSER that is unset or only blanks falls through to xdg-open; "firefox:chromium" gives
  // "firefox".
  std::string browser = trimSpace(std::getenv("BROWSER") ? std::getenv("BROWSER") : "");
  if (!browser.empty()) return splitText(browser, ':').front();
  return "xdg-open";
}

fs::path xdgDir(const char* var, const char* fallbackUnderHome) {
  // An empty variable counts as unset, as the XDG rules ask.
  if (const char* v = std::getenv(var); v && *v) return v;
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / fallbackUnderHome;
}

// mimeapps.list with `key=value` set in its [Default Applications] group.
std::string withDefaultApplication(const std::string& text, const std::string& key, const std::string& value) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  const std::string group = "[Default Applications]";
  bool inGroup = false, done = false;
  // Index of the header that follows the group, or npos while the group runs to the end of the
  // file.
  size_t groupEnd = std::string::npos;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string t = trimSpace(lines[i]);
    if (!t.empty() && t.front() == '[') {
      if (inGroup && groupEnd == std::string::npos) groupEnd = i;
      inGroup = t == group;
      continue;
    }
    // The value is replaced in place, so other groups, comments and the order of lines survive.
    // The "=" keeps a longer key with the same beginning from matching.
    if (inGroup && t.starts_with(key + "=")) {
      lines[i] = key + "=" + value;
      done = true;
    }
  }
  if (!done) {
    bool hasGroup = false;
    for (auto& l : lines) hasGroup = hasGroup || trimSpace(l) == group;
    if (!hasGroup) {
      lines.push_back(group);
      lines.push_back(key + "=" + value);
    } else {
      // Insert before the blank lines that separate the group from the next. With the group at 0,
      // an entry at 1, a blank at 2 and the next header at 3, `at` goes from 3 to 2.
      size_t at = groupEnd == std::string::npos ? lines.size() : groupEnd;
      while (at > 0 && trimSpace(lines[at - 1]).empty() && groupEnd != std::string::npos) --at;
      lines.insert(lines.begin() + static_cast<long>(at), key + "=" + value);
    }
  }
  std::string out;
  for (auto& l : lines) out += l + "\n";
  return out;
}

}  // namespace

Status openWithDefaultProgram(const std::string& target) {
  // Nothing to open counts as success.
  if (target.empty()) return {};
  ProcessSpec spec{.program = opener(), .args = {target}, .output = Output::Discard, .outlivesProgram = true};
  auto started = Process::start(spec);
  if (!started) return std::unexpected(started.error());
  // Reap it in the background so no zombie stays behind.
  std::thread([proc = *started] { (void)proc->wait(); }).detach();
  return {};
}

Status registerUrlScheme(const std::string& scheme, const fs::path& executable) {
  fs::path apps = xdgDir("XDG_DATA_HOME", ".local/share") / "applications";
  std::error_code ec;
  // ec is not examined: a folder that could not be made shows up as a failed write below.
  fs::create_directories(apps, ec);
  const std::string desktopName = "ozmirimport-" + scheme + ".desktop";
  // Desktop-entry quoting: each argument in double quotes, specials escaped.
  auto quoteArg = [](const std::string& arg) {
    std::string q = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') q += '\\';
      q += c;
    }
    return q + "\"";
  };
  std::string quoted = quoteArg(executable.string());
  // The link's second instance must find the running one, whose data
  // directory follows APPDATA when it is set.
  if (const char* appdata = std::getenv("APPDATA"); appdata && *appdata)
    quoted = "env " + quoteArg(std::string("APPDATA=") + appdata) + " " + quoted;
  // %u, where the desktop puts the link, stays outside the quotes because field codes are not
  // allowed inside a quoted argument.
  std::string entry = "[Desktop Entry]\nType=Application\nName=OzmirImport\nExec=" + quoted +
                      " %u\nNoDisplay=true\nTerminal=false\nMimeType=x-scheme-handler/" + scheme + ";\n";
  // The entry comes first, so that the list does not name a file that is not there yet.
  OZ_CHECK(writeFileAtomic(apps / desktopName, entry));

  fs::path mimeapps = xdgDir("XDG_CONFIG_HOME", ".config") / "mimeapps.list";
  fs::create_directories(mimeapps.parent_path(), ec);
  std::string current;
  {
    // A missing list reads as empty text; the result is then just the group and its one key.
    std::ifstream in(mimeapps, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    current = ss.str();
  }
  return writeFileAtomic(mimeapps, withDefaultApplication(current, "x-scheme-handler/" + scheme, desktopName));
}

int64_t currentProcessId() { return ::getpid(); }

}  // namespace ozmir::os
