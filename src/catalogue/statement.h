#pragma once
// A prepared statement with typed binds. Arguments bind to ?1, ?2, ... in
// order: integers, bool, double, text (std::string, string_view, literals),
// Time (stored as catalogue time text), Null/std::nullopt, and std::optional
// of these (empty binds NULL).
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "catalogue/row.h"
#include "catalogue/sqlite_error.h"
#include "core/result.h"
#include "core/time_text.h"

struct sqlite3_stmt;

namespace ozmir::catalogue {

struct Null {};
inline constexpr Null null{};

struct ExecResult {
  int64_t rowsAffected = 0;
  int64_t lastInsertId = 0;
};

// The outcome of an operation without its value.
template <typename T>
Status statusOf(const Result<T>& r) {
  if (!r) return std::unexpected(r.error());
  return {};
}

namespace detail {
int bindInt64(sqlite3_stmt* s, int i, int64_t v);
int bindDouble(sqlite3_stmt* s, int i, double v);
int bindText(sqlite3_stmt* s, int i, std::string_view v);
int bindNull(sqlite3_stmt* s, int i);
int bindTime(sqlite3_stmt* s, int i, const Time& t);

template <typename T>
int bindValue(sqlite3_stmt* s, int i, const T& v) {
  if constexpr (std::is_same_v<T, bool>) return bindInt64(s, i, v ? 1 : 0);
  else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) return bindInt64(s, i, static_cast<int64_t>(v));
  else if constexpr (std::is_floating_point_v<T>) return bindDouble(s, i, static_cast<double>(v));
  else if constexpr (std::is_same_v<T, Time>) return bindTime(s, i, v);
  else if constexpr (std::is_same_v<T, Null> || std::is_same_v<T, std::nullopt_t>) return bindNull(s, i);
  else if constexpr (IsOptional<T>::value) return v ? bindValue(s, i, *v) : bindNull(s, i);
  else if constexpr (std::is_convertible_v<const T&, std::string_view>) return bindText(s, i, std::string_view(v));
  else static_assert(kAlwaysFalse<T>, "unsupported bind type");
}
}  // namespace detail

class Stmt {
public:
  Stmt() = default;
  // A statement of the caller's own, finalized when closed.
  explicit Stmt(sqlite3_stmt* stmt) : stmt_(stmt) {}
  // A statement lent from the connection's cache: reset when closed, and
  // `inUse` cleared so the cache may lend it again.
  Stmt(sqlite3_stmt* stmt, bool* inUse) : stmt_(stmt), inUse_(inUse) {}
  ~Stmt() { close(); }
  Stmt(Stmt&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)), inUse_(std::exchange(o.inUse_, nullptr)) {}
  Stmt& operator=(Stmt&& o) noexcept {
    if (this != &o) {
      close();
      stmt_ = std::exchange(o.stmt_, nullptr);
      inUse_ = std::exchange(o.inUse_, nullptr);
    }
    return *this;
  }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  explicit operator bool() const { return stmt_ != nullptr; }
  sqlite3_stmt* raw() const { return stmt_; }
  void close();

  // Resets the statement and binds the arguments; their number must match
  // the statement's parameters.
  template <typename... A>
  Status bind(const A&... args) {
    OZ_CHECK(prepareBind(static_cast<int>(sizeof...(A))));
    int i = 0, rc = 0;
    ((rc == 0 ? (rc = detail::bindValue(stmt_, ++i, args)) : 0), ...);
    if (rc != 0) return std::unexpected(bindError(rc));
    return {};
  }

  // Next row: true with a row, false at the end.
  Result<bool> step();
  Row row() const { return Row(stmt_); }
  void reset();

  // Runs to completion; rows it yields are skipped.
  template <typename... A>
  Result<ExecResult> exec(const A&... args) {
    OZ_CHECK(bind(args...));
    return runToEnd();
  }

  // The first row as T... (see RowValue); no row -> ErrorKind::NoRows.
  template <typename... T, typename... A>
  Result<RowValue<T...>> queryRow(const A&... args) {
    OZ_CHECK(bind(args...));
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) {
      reset();
      return std::unexpected(noRowsError());
    }
    auto v = row().values<T...>();
    reset();
    return v;
  }

private:
  Status prepareBind(int count);
  Error bindError(int rc) const;
  Result<ExecResult> runToEnd();

  sqlite3_stmt* stmt_ = nullptr;
  bool* inUse_ = nullptr;  // set for a statement lent from the cache
};

}  // namespace ozmir::catalogue
