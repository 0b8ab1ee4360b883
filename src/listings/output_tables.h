// velmora-check --tables: every column of the run's CSV files with its kind,
// unit, printed decimals and meaning, and what one row of each file is, read
// from the output registry (output/output_tables.h); with --markdown, the
// reference page docs/output.md, which also lists the targets that bound the
// timeline's columns (scaling/targets.h).
#pragma once

#include <string>

namespace velmora {

// Text: for each CSV file a line "FILE" and its row's description indented
// by four spaces, then a line "FILE COLUMN KIND[ %.Nf][ UNIT]" a column with
// its meaning indented on the next. JSON: an array of objects with "file",
// "table" (the name without ".csv"), "row" and "columns", an array of objects
// with "name", "kind", "unit", "decimals" (null but for reals) and "meaning".
std::string tables_text(bool json);

// The Markdown page, ending with a line feed.
std::string tables_markdown();

}  // namespace velmora
