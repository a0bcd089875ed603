// "rclone config create" as rclone answers it once the user signed in in
// the browser: the remote's section, with a token line, replaces any
// section of that name, and the section is printed.
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "core/time_text.h"
#include "core/path_utf8.h"
#include "shim.h"

namespace ozmir::shim {

std::string withoutSection(std::string_view configText, std::string_view name) {
  std::string out;
  bool skipping = false;
  for (const auto& line : splitText(configText, '\n')) {
    std::string t = trimSpace(line);
    if (t.starts_with("[") && t.ends_with("]")) skipping = trimSpace(t.substr(1, t.size() - 2)) == name;
    if (skipping) continue;
    out += line;
    out += '\n';
  }
  while (out.ends_with("\n\n")) out.pop_back();
  if (out == "\n") out.clear();
  return out;
}

std::string fakeToken(std::string_view remote) {
  Time expiry = Time::now().plus(std::chrono::hours(1));
  return R"({"access_token":"shim-)" + std::string(remote) + R"(-access","token_type":"Bearer","refresh_token":"shim-)" +
         std::string(remote) + R"(-refresh","expiry":")" + formatRfc3339(expiry) + R"("})";
}

int answerConfigCreate(const ParsedArgs& parsed) {
  const auto& pos = parsed.positionals;  // config create name type key value ...
  if (pos.size() < 4) {
    std::cerr << "Error: config create needs a name and a type\n";
    return 1;
  }
  // The user has not finished in the browser yet: wait to be ended.
  if (!envText("OZ_SHIM_OAUTH_WAIT").empty()) {
    std::cout << "NOTICE: Please go to the following link: http://127.0.0.1:53682/auth?state=shim\n"
              << "NOTICE: Log in and authorize rclone for access\nNOTICE: Waiting for code..." << std::endl;
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  if (std::string why = envText("OZ_SHIM_OAUTH_FAIL"); !why.empty()) {
    std::cout << "Error: " << why << std::endl;
    return 1;
  }
  // rclone's OneDrive set-up ends by choosing the account's own drive and
  // writing its id and type (over a drive_type given on the command line).
  std::string msDrive = pos[3] == "onedrive" ? envText("OZ_SHIM_MS_DRIVE") : "";
  std::size_t blank = msDrive.find(' ');
  std::string section = "[" + pos[2] + "]\ntype = " + pos[3] + "\n";
  for (std::size_t i = 4; i + 1 < pos.size(); i += 2)
    if (msDrive.empty() || pos[i] != "drive_type") section += pos[i] + " = " + pos[i + 1] + "\n";
  if (!msDrive.empty() && blank != std::string::npos)
    section += "drive_id = " + msDrive.substr(0, blank) + "\ndrive_type = " + msDrive.substr(blank + 1) + "\n";
  section += "token = " + fakeToken(pos[2]) + "\n";

  if (parsed.configPath.empty()) {
    std::cerr << "Error: no --config given\n";
    return 1;
  }
  std::string rest = withoutSection(readWhole(parsed.configPath), pos[2]);
  std::ofstream out(core::pathFromUtf8(parsed.configPath), std::ios::binary | std::ios::trunc);
  out << rest << (rest.empty() ? "" : "\n") << section;
  if (!out) {
    std::cerr << "Error: failed to write " << parsed.configPath << "\n";
    return 1;
  }
  std::cout << "--------------------\n" << section << "--------------------" << std::endl;
  return 0;
}

}  // namespace ozmir::shim
