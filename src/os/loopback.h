#pragma once
// Plain TCP on 127.0.0.1, for the one-line messages between two instances
// of the program.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ozmir::os {

class LoopbackConnection {
public:
  virtual ~LoopbackConnection() = default;
  // One line without its line feed; nullopt on end of data, error or time-out.
  virtual std::optional<std::string> readLine(std::chrono::milliseconds timeout, size_t maxBytes) = 0;
  // Writes all of `text` within `timeout`.
  virtual Status write(std::string_view text, std::chrono::milliseconds timeout) = 0;
};

class LoopbackListener {
public:
  virtual ~LoopbackListener() = default;
  virtual int port() const = 0;
  // Blocks until a connection arrives; an error once close() was called.
  virtual Result<std::unique_ptr<LoopbackConnection>> accept() = 0;
  // Makes a pending and every later accept() fail.
  virtual void close() = 0;
};

// Listens on 127.0.0.1 at `port` (0: any free port).
Result<std::unique_ptr<LoopbackListener>> listenLoopback(int port = 0);

// Connects within `connectTimeout`, writes `text` within `writeTimeout`, closes.
Status sendLoopback(int port, std::string_view text, std::chrono::milliseconds connectTimeout,
                    std::chrono::milliseconds writeTimeout);

// Connects within `connectTimeout`, writes `question`, and returns the one
// line that comes back within `answerTimeout` (without its line feed).
Result<std::string> askLoopback(int port, std::string_view question, std::chrono::milliseconds connectTimeout,
                                std::chrono::milliseconds answerTimeout);

}  // namespace ozmir::os
