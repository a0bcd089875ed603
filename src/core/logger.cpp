/*
 * Formats log entries and writes them through one process-wide sink, which also feeds live
 * captures. write builds its line first, then holds fileMu while it writes to the file and adds
 * the message to each capture, so entries do not mix. Where both locks are needed, fileMu is taken
 * before linesMu; keep that order to avoid a deadlock.
 */
#include "core/logger.h"

#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include "core/path_utf8.h"
#include "host/host.h"

namespace ozmir::log {

struct Capture::State {
  mutable std::mutex linesMu;
  std::vector<std::string> lines;
};

namespace {

struct Sink {
  std::mutex fileMu;  // guards file and the capture list; one entry at a time
  host::AppendOnlyFile file;
  // Weak references: the sink does not keep a capture's lines alive once the capture is gone.
  std::vector<std::weak_ptr<Capture::State>> captures;
};

Sink& sink() {
  // Built on first use, so code that logs during static initialisation finds it ready.
  static Sink s;
  return s;
}

std::string_view baseName(std::string_view path) {
  auto pos = path.find_last_of("/\\");
  return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

}  // namespace

std::string entryText(std::string_view message, std::size_t limit) {
  if (!message.empty() && message.back() == '\n') message.remove_suffix(1);
  std::size_t cut = 0;
  if (message.size() > limit) {
    // Steps back while the first byte to be cut is a UTF-8 continuation byte. With limit 4 and
    // "abcé" (5 bytes), end goes from 4 to 3 and both bytes of the é are cut.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(message[end]) & 0xC0) == 0x80) --end;
    cut = message.size() - end;
    message = message.substr(0, end);
  }
  std::string out;
  out.reserve(message.size() + 32);
  for (char ch : message) {
    auto c = static_cast<unsigned char>(ch);
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
    if (c >= 0x20 && c != 0x7f) out += ch;
    else if (c == '\t') out += ch;
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += fmt::format("\\x{:02x}", c);
  }
  if (cut > 0) out += fmt::format(" ... [{} more bytes]", cut);
  return out;
}

std::string formatLine(std::chrono::system_clock::time_point when, std::string_view sourceFile,
                       unsigned line, std::string_view message) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local = host::localTime(t).fields;
  // tm_year counts from 1900 and tm_mon from 0.
  std::string out = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}:{}: ", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                                local.tm_sec, baseName(sourceFile), line);
  out += entryText(message);
  out += '\n';
  return out;
}

Status openLogFile(const std::filesystem::path& file) {
  auto& s = sink();
  {
    // The inner scope releases fileMu before the banner: write locks it again, and a std::mutex
    // must not be locked twice by one thread.
    std::lock_guard lock(s.fileMu);
    if (auto err = s.file.open(file); !err.empty()) return failf("open {}: {}", core::pathToUtf8(file), err);
  }
  write(std::source_location::current(), "=== Starting new session ===");
  return {};
}

Status InitLogger(const std::filesystem::path& dataDir) {
  // Hiding the data directory is a Windows-only step (file attributes).
  return openLogFile(dataDir / "app.log");
}

void closeLog() {
  auto& s = sink();
  std::lock_guard lock(s.fileMu);
  s.file.close();
}

void write(const std::source_location& where, std::string_view message) {
  std::string line = formatLine(std::chrono::system_clock::now(), where.file_name(), where.line(), message);
  auto& s = sink();
  std::lock_guard lock(s.fileMu);
  s.file.write(line);
  for (auto it = s.captures.begin(); it != s.captures.end();) {
    // lock() keeps the state alive while the line is added; an expired entry is dropped from the
    // list.
    if (auto st = it->lock()) {
      std::lock_guard l(st->linesMu);
      st->lines.push_back(entryText(message));
      ++it;
    } else {
      it = s.captures.erase(it);
    }
  }
}

Capture::Capture() : state_(std::make_shared<State>()) {
  auto& s = sink();
  std::lock_guard lock(s.fileMu);
  s.captures.push_back(state_);
}

Capture::~Capture() {
  auto& s = sink();
  std::lock_guard lock(s.fileMu);
  // A weak_ptr cannot be compared directly, so each is locked first; expired ones go as well.
  std::erase_if(s.captures, [&](const auto& w) {
    auto p = w.lock();
    return !p || p == state_;
  });
}

std::vector<std::string> Capture::lines() const {
  std::lock_guard l(state_->linesMu);
  // Returns a copy made under the lock, since other threads may still be adding lines.
  return state_->lines;
}

bool Capture::contains(std::string_view fragment) const {
  std::lock_guard l(state_->linesMu);
  for (const auto& line : state_->lines)
    if (line.find(fragment) != std::string::npos) return true;
  return false;
}

}  // namespace ozmir::log
