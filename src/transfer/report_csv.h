#pragma once
// The import report as a CSV file: the columns and quoting of the report the
// window saves (type;path;status;error_message, a field that a spreadsheet
// would read as a formula defused with a leading quote).
#include <string>
#include <string_view>
#include <vector>

#include "transfer/catalogue_records.h"

namespace ozmir::transfer {

// Each line of a field that starts with = + - @ tab or CR gets a leading '.
std::string defuseFormula(std::string_view field);

std::string reportCsv(const std::vector<CsvRow>& rows);

}  // namespace ozmir::transfer
