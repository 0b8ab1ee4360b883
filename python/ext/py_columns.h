// A table's columns handed to Python without copying their numbers: each
// column becomes a tuple (kind, values, texts, empty, rows, decimals):
//   kind    "int", "real", "text" or "none" (no field held a value)
//   values  a NumPy array that owns the column's numbers (int64, float64, or
//           for "text" the int64 code of each row's text); None for "none"
//   texts   for "text", the distinct texts the codes index; else None
//   empty   a NumPy uint8 array, 1 where the field was empty; None when none was
//   rows    the number of rows
//   decimals for "real", the decimals the file prints the values with; else None
// The sink's vectors are moved out.
#pragma once

#include <pybind11/pybind11.h>

#include "output/column_sink.h"

namespace velmora {

// (names, [column tuple, ...]) of the sink's table.
pybind11::tuple python_columns(ColumnSink& sink);

}  // namespace velmora
