/*
 * Turns the current row of a SQLite statement into typed values, backing the templates in the
 * header. Each reader looks at the storage class before asking for a value, since SQLite columns
 * can hold any type and a conversion may change what the type call reports. NULL becomes an error
 * naming the column.
 */
#include "catalogue/row.h"

#include <charconv>

#include <sqlite3.h>

#include "core/text.h"

namespace ozmir::catalogue {

int Row::columnCount() const { return sqlite3_column_count(stmt_); }

bool Row::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::string Row::columnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  // SQLite returns a null pointer when it runs out of memory, which std::string must not be built
  // from.
  return name ? name : "";
}

Error Row::nullError(int column, std::string_view type) const {
  return Error(fmt::format("column {} ({}): converting NULL to {} is unsupported", column, quote(columnName(column)),
                           type));
}

Result<int64_t> Row::readInt64(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
      return std::unexpected(nullError(column, "int64"));
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT:
      // The fraction is dropped toward zero: 2.9 reads as 2 and -2.9 as -2.
      return static_cast<int64_t>(sqlite3_column_double(stmt_, column));
    default: {
      // Text that is not a whole number must not read as 0.
      std::string text = trimSpace(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column)));
      int64_t v = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
      // Both tests are needed: "42abc" parses as 42 but stops early, while an empty or overflowing
      // text sets ec. " 42 " passes because it was trimmed.
      if (ec != std::errc() || end != text.data() + text.size())
        return failf("column {} ({}): cannot read {} as an integer", column, quote(columnName(column)), quote(text));
      return v;
    }
  }
}

Result<bool> Row::readBool(int column) const {
  // Checked here so that the error names bool; readInt64 would report int64.
  if (isNull(column)) return std::unexpected(nullError(column, "bool"));
  auto v = readInt64(column);
  if (!v) return std::unexpected(v.error());
  return *v != 0;
}

Result<double> Row::readDouble(int column) const {
  if (isNull(column)) return std::unexpected(nullError(column, "float64"));
  return sqlite3_column_double(stmt_, column);
}

Result<std::string> Row::readText(int column) const {
  if (isNull(column)) return std::unexpected(nullError(column, "string"));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // Asked for after the text call, so the count is that of the UTF-8 form. Using it as the length
  // keeps embedded zero bytes.
  int n = sqlite3_column_bytes(stmt_, column);
  return std::string(text ? text : "", static_cast<size_t>(n));
}

Result<Time> Row::readTime(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_NULL:
      return std::unexpected(nullError(column, "time"));
    case SQLITE_INTEGER:
      // An integer is taken as Unix seconds; other non-NULL values are parsed from their text.
      return Time::fromUnix(sqlite3_column_int64(stmt_, column));
    default: {
      auto text = readText(column);
      if (!text) return std::unexpected(text.error());
      auto t = parseCatalogueTime(*text);
      if (!t) return wrapErr(fmt::format("column {} ({})", column, quote(columnName(column))), t.error());
      return *t;
    }
  }
}

}  // namespace ozmir::catalogue
