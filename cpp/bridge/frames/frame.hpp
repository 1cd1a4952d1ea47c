// Moving DataFrame columns across the boundary once: a column in as a
// contiguous float64 array (NaN = missing), result frames out in one call.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane::bridge {

namespace py = pybind11;

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;

// A numeric column as float64; pandas' missing markers (None, NaN, pd.NA, NaT)
// become NaN. `data` stays valid while `array` is alive.
struct DoubleColumn {
  DoubleArray array;
  const double* data = nullptr;
  std::size_t size = 0;
};

// `obj` is a Series, an ndarray or any sequence numpy accepts.
DoubleColumn as_double_column(py::handle obj);
// frame[column] as float64.
DoubleColumn column_as_double(py::handle frame, py::handle column);
// 1 where the value is missing (NaN), else 0.
std::vector<std::uint8_t> missing_mask(const DoubleColumn& col);

// The values of a one-dimensional, native-order, C-contiguous float64 numpy
// array, read in place (their count in n); null for any other object.
const double* plain_doubles(py::handle arr, std::size_t& n);

// ln(bad[i] / good[i]) per row, the WOE of shares: numpy's log, so the values
// agree with np.log to the last bit. A zero share gives -inf or +inf and 0/0
// gives NaN; numpy's divide/invalid warnings for them are silenced.
std::vector<double> woe_of(const double* bad, const double* good, std::size_t n);

// pandas.api.types.is_numeric_dtype(series) (bool columns count as numeric).
bool is_numeric_series(py::handle series);

// Hands a vector to numpy without copying: the array owns the vector's buffer.
template <class T, class Alloc>
py::array_t<T> to_numpy(std::vector<T, Alloc>&& v) {
  using Vec = std::vector<T, Alloc>;
  auto* heap = new Vec(std::move(v));
  py::capsule owner(heap, [](void* p) { delete static_cast<Vec*>(p); });
  return py::array_t<T>({static_cast<py::ssize_t>(heap->size())}, {sizeof(T)}, heap->data(), owner);
}

// Named columns, in order, for one DataFrame constructor call.
class FrameBuilder {
 public:
  FrameBuilder& add(const std::string& name, py::object values);
  template <class T>
  FrameBuilder& add(const std::string& name, std::vector<T>&& values) {
    return add(name, py::object(to_numpy<T>(std::move(values))));
  }
  FrameBuilder& add_strings(const std::string& name, const std::vector<std::string>& values);
  // A text column already in the form pandas stores it (stored_objects' result
  // or a slice of it): build_blocks takes it as its block without asking
  // pandas again. add() of the same name clears the mark.
  FrameBuilder& add_stored(const std::string& name, py::object values);
  // pandas.DataFrame(dict(columns), index=index); the dtypes are those pandas
  // gives for the arrays (int64, float64, object for text). Without `copy`
  // the frame keeps the arrays as they are, one block each (pandas joins
  // blocks when an operation needs it), which saves a copy of every column.
  py::object build(py::handle index = py::none(), bool copy = true) const;
  // The same frame as build() for a small table on a default index, made
  // from its blocks in one step: numeric numpy columns joined by dtype (a
  // copy), object columns stored as pandas infers them and extension arrays
  // as they are (neither copied). Other values go through build(). A builder
  // used again for tables of the same columns (add() replacing each value)
  // makes their column index once: each frame gets a view of it.
  py::object build_blocks() const;

 private:
  py::dict columns_;
  mutable py::object column_index_;  // of columns_' names, made by build_blocks
  py::set stored_;                   // names of columns added by add_stored
};

// How a frame stores a one-dimensional object array: the inference pandas'
// constructors apply gives text its str dtype's extension array (pandas 3, or
// pandas 2 with future.infer_string), or keeps the objects (the ndarray
// itself, not copied). None when pandas takes the values for dates or numbers.
py::object stored_objects(py::handle objects);

}  // namespace orvane::bridge
