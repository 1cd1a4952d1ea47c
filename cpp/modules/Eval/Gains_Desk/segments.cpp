// Splitting a frame by a segment column: one factorize of the column, the
// distinct values ordered as a sort of the column orders them (missing value
// last), and the rows of every value gathered in one pass.
#include "gains_desk.hpp"

namespace orvane::gains_desk {

std::vector<Segment> segments_of(py::handle data, py::handle column, py::handle min_size) {
  py::handle pd = bridge::pandas();
  py::object col = data[column];
  py::tuple f = pd.attr("factorize")(col, py::arg("use_na_sentinel") = false);
  auto codes = py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>::ensure(f[0]);
  if (!codes) throw py::error_already_set();
  py::object uniques = f[1];
  const std::size_t k = static_cast<std::size_t>(py::len(uniques));
  std::vector<std::int32_t> c(codes.data(), codes.data() + codes.size());
  auto rows = rows_by_code(c, k);
  // Ascending order of the values, a missing value after the others.
  py::object order = pd.attr("Series")(uniques)
                         .attr("sort_values")(py::arg("kind") = "mergesort")
                         .attr("index")
                         .attr("to_numpy")();
  std::vector<Segment> out;
  for (py::handle o : order) {
    const std::size_t u = o.cast<std::size_t>();
    const int ok = PyObject_RichCompareBool(py::int_(rows[u].size()).ptr(), min_size.ptr(), Py_GE);
    if (ok < 0) throw py::error_already_set();
    if (!ok) continue;
    out.push_back(Segment{uniques[py::int_(u)], std::move(rows[u])});
  }
  return out;
}

py::object take_rows(py::handle data, const std::vector<std::int64_t>& rows) {
  return data.attr("take")(bridge::to_numpy(std::vector<std::int64_t>(rows)));
}

}  // namespace orvane::gains_desk
