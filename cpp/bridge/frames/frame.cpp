// Column access and frame building through pandas, one call each.
#include "bridge/frames/frame.hpp"

#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/libs.hpp"
#include "core/forced_unwind.hpp"

#include <cmath>

namespace orvane::bridge {

DoubleColumn as_double_column(py::handle obj) {
  py::handle np = numpy();
  py::object arr;
  // A nullable column needs na_value, since pd.NA has no float value of its own; an ndarray or
  // list has no to_numpy and takes the other path.
  if (has_attr(obj, "to_numpy")) {
    arr = obj.attr("to_numpy")(py::arg("dtype") = np.attr("float64"),
                               py::arg("na_value") = np.attr("nan"));
  } else {
    arr = np.attr("asarray")(obj, py::arg("dtype") = np.attr("float64"));
  }
  DoubleColumn col;
  col.array = DoubleArray::ensure(arr);
  if (!col.array) throw py::error_already_set();
  if (col.array.ndim() != 1) throw py::value_error("expected a one-dimensional column");
  // Taken from col.array, not arr: ensure may have made a new contiguous array, and the pointer
  // must belong to the one the struct keeps alive.
  col.data = col.array.data();
  col.size = static_cast<std::size_t>(col.array.shape(0));
  return col;
}

DoubleColumn column_as_double(py::handle frame, py::handle column) {
  return as_double_column(frame[column]);
}

std::vector<std::uint8_t> missing_mask(const DoubleColumn& col) {
  std::vector<std::uint8_t> out(col.size);
  for (std::size_t i = 0; i < col.size; ++i) out[i] = std::isnan(col.data[i]) ? 1 : 0;
  return out;
}

// The pointer is borrowed, so the caller must keep `arr` alive while reading it; n is written only
// on success.
const double* plain_doubles(py::handle arr, std::size_t& n) {
  if (!py::isinstance<py::array>(arr)) return nullptr;
  auto a = py::reinterpret_borrow<py::array>(arr);
  // A stepped slice such as x[::2] over four values is not contiguous and gives null, because
  // callers read the doubles one after another.
  if (a.ndim() != 1 || !(a.flags() & py::array::c_style) ||
      a.dtype().attr("char").cast<std::string>() != "d" || !a.dtype().attr("isnative").cast<bool>())
    return nullptr;
  n = static_cast<std::size_t>(a.size());
  return static_cast<const double*>(a.data());
}

std::vector<double> woe_of(const double* bad, const double* good, std::size_t n) {
  std::vector<double> ratio(n);
  // Shares 0.2 and 0.1 give 2, whose log is about 0.693; 0.2 over 0 gives inf here, and 0 over 0.1
  // gives 0, which the log turns into -inf.
  for (std::size_t i = 0; i < n; ++i) ratio[i] = bad[i] / good[i];
  py::handle np = numpy();
  py::object errstate = np.attr("errstate")(py::arg("divide") = "ignore",
                                            py::arg("invalid") = "ignore");
  // Entered by hand, so each path that may still call Python has to exit it, or numpy's changed
  // error settings would outlast this call.
  errstate.attr("__enter__")();
  py::object logged;
  try {
    logged = np.attr("log")(to_numpy(std::move(ratio)));
  } catch (core::ForcedUnwind&) {
    throw;  // the thread is being ended without the GIL: no Python call here
  } catch (...) {
    errstate.attr("__exit__")(py::none(), py::none(), py::none());
    throw;
  }
  errstate.attr("__exit__")(py::none(), py::none(), py::none());
  auto arr = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(logged);
  if (!arr) throw py::error_already_set();
  return std::vector<double>(arr.data(), arr.data() + arr.size());
}

bool is_numeric_series(py::handle series) {
  return lazy_import("pandas.api.types").attr("is_numeric_dtype")(series).cast<bool>();
}

FrameBuilder& FrameBuilder::add(const std::string& name, py::object values) {
  py::str key(name);
  if (!columns_.contains(key)) column_index_ = py::object();  // the names change
  // Assigning to a name already present keeps its place in the dict, so a cached column index
  // still matches the order.
  columns_[key] = std::move(values);
  if (PySet_Discard(stored_.ptr(), key.ptr()) < 0) throw py::error_already_set();
  return *this;
}

FrameBuilder& FrameBuilder::add_stored(const std::string& name, py::object values) {
  // add() clears the stored mark, so the mark has to be set after it.
  add(name, std::move(values));
  stored_.add(py::str(name));
  return *this;
}

FrameBuilder& FrameBuilder::add_strings(const std::string& name,
                                        const std::vector<std::string>& values) {
  py::list lst(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) lst[i] = py::str(values[i]);
  // Without the object dtype numpy would build a fixed-width text array instead of keeping the str
  // objects.
  return add(name, numpy().attr("array")(lst, py::arg("dtype") = "object"));
}

py::object FrameBuilder::build(py::handle index, bool copy) const {
  if (copy) {
    if (index.is_none()) return pandas().attr("DataFrame")(columns_);
    return pandas().attr("DataFrame")(columns_, py::arg("index") = index);
  }
  // The frame may share memory with the added arrays here, so a later write to one can show in the
  // other.
  return pandas().attr("DataFrame")(columns_, py::arg("index") = index, py::arg("copy") = false);
}

}  // namespace orvane::bridge
