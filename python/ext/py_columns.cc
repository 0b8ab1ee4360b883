/*
 * Turns each column of a ColumnSink into the tuple that py_columns.h describes, and python_columns
 * pairs every column name, in sink order, with that tuple. Numeric vectors are moved into heap
 * storage owned by the NumPy arrays, so the numbers are taken out of the sink rather than copied.
 */
#include "py_columns.h"

#include <pybind11/numpy.h>

#include <utility>
#include <vector>

namespace py = pybind11;

namespace velmora {
namespace {

// A NumPy array over the vector's storage, which the array then owns.
template <typename T>
py::array_t<T> owning_array(std::vector<T>&& values) {
  // The capsule deletes the moved vector when the array is released, so the array can view the
  // vector's buffer directly.
  auto* owned = new std::vector<T>(std::move(values));
  py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<T>(static_cast<py::ssize_t>(owned->size()), owned->data(), owner);
}

py::tuple python_column(Column& c) {
  py::object empty = py::none();
  if (!c.empty.empty()) {
    // Padding to c.rows gives one flag per row, for example 2 flags for 5 rows become [a, b, 0, 0,
    // 0].
    c.empty.resize(static_cast<size_t>(c.rows), 0);
    empty = owning_array(std::move(c.empty));
  }
  switch (c.kind) {
    case ColumnKind::kInt:
      return py::make_tuple("int", owning_array(std::move(c.ints)), py::none(), empty, c.rows,
                            py::none());
    case ColumnKind::kReal:
      return py::make_tuple("real", owning_array(std::move(c.reals)), py::none(), empty, c.rows,
                            c.decimals);
    case ColumnKind::kText: {
      py::list texts;
      for (const std::string& text : c.texts) texts.append(py::str(text));
      return py::make_tuple("text", owning_array(std::move(c.codes)), texts, empty, c.rows,
                            py::none());
    }
    case ColumnKind::kNone:
      break;
  }
  return py::make_tuple("none", py::none(), py::none(), empty, c.rows, py::none());
}

}  // namespace

py::tuple python_columns(ColumnSink& sink) {
  py::list names;
  py::list columns;
  for (Column& c : sink.columns) {
    names.append(py::str(c.name));
    columns.append(python_column(c));
  }
  return py::make_tuple(names, columns);
}

}  // namespace velmora
