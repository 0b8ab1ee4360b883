// velmora-check --tables: every column of the run's CSV files with its kind,
// unit, printed decimals and meaning, every member of summary.json with its
// kind, unit and meaning, and what one row of each file is, read from the
// output registry (output/output_tables.h); with --markdown, the reference
// page docs/output.md, which also lists the targets that bound the
// timeline's columns (scaling/targets.h).
#pragma once

#include <string>

namespace velmora {

// Text: for each file a line "FILE" and its row's description indented by
// four spaces, then a line "FILE COLUMN KIND[ %.Nf][ UNIT]" for each column,
// or "FILE PATH KIND[ UNIT]" for each member of summary.json (a member of
// final_topology as "final_topology.pods"), with its meaning indented on the
// next. JSON: an array of objects, one a file in publishing order
// (summary.json last), with "file", "table" (the name without its
// extension), "row" and "columns", an array of objects with "name", "kind",
// "unit", "decimals" (null but for a CSV file's reals) and "meaning";
// summary.json's has no columns and has "members", an array of objects with
// the same keys (decimals null), "scenario_key" (the top-level scenario key
// whose value it repeats, or null) and "members" (an object's, else empty).
std::string tables_text(bool json);

// The Markdown page, ending with a line feed.
std::string tables_markdown();

}  // namespace velmora
