// Frames that gain many columns, made in one step: the columns a frame
// already holds keep their blocks and the new ones join as one block per
// dtype. Added one by one, every column would be a block of its own: the
// frame comes back in pieces, each whole-frame step after it (to_numpy, a
// copy, a row mask) pays for them, and pandas warns on the caller's next
// insert once a frame holds over a hundred blocks.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

namespace orvane::bridge {

namespace py = pybind11;

// One DataFrame from its blocks: (values, positions) pairs, the values a 2-D
// numpy array with one row per position or a one-dimensional extension array
// for one position, the positions an int64 array of column positions.
py::object frame_from_blocks(const py::list& blocks, py::handle index, py::handle columns);

// The blocks of a frame being assembled from columns: the numpy columns of one
// dtype become rows of one new two-dimensional array, which the caller fills;
// other values (extension arrays) are blocks of their own.
class BlockAssembly {
 public:
  // A numpy column of `dtype` at column position `at`; returns its slot.
  std::size_t add_numpy(py::handle dtype, std::int64_t at);
  // A block of its own: a one-dimensional extension array at position `at`.
  void add_own(py::object values, std::int64_t at);
  // Makes the two-dimensional array of every dtype (uninitialised).
  void allocate(std::size_t rows);
  // The row of a slot after allocate(): a one-dimensional view to fill.
  py::array row(std::size_t slot) const;
  py::object frame(py::handle index, py::handle columns) const;

 private:
  struct Group {
    py::object dtype;
    std::vector<std::int64_t> at;
    py::object values;
  };
  std::vector<Group> groups_;
  std::vector<std::pair<std::size_t, py::ssize_t>> slots_;  // group, row
  py::list own_;
};

// `columns` with `names` in place: each label the columns hold is kept where
// it stands (every position that holds it); the others are appended in order,
// as pandas inserts a new column. `pos` gets, per name, the positions it fills.
py::object columns_with(py::handle columns, const std::vector<py::object>& names,
                        std::vector<std::vector<std::int64_t>>& pos);

// frame[names[i]] = values[i] for every i, in one step on the frame itself:
// its other columns keep their blocks (not copied; a block that held a
// replaced column is remade without it) and the new values join as one
// float64 block, so the frame holds at most its blocks before plus one.
// `values` is (len(names), len(frame)); a name given twice takes its last
// row. The frame must have flat column labels (nlevels 1).
void put_columns(py::handle frame, const std::vector<py::object>& names, py::array values);

// The frame's blocks joined into one per dtype, in place (pandas' own
// consolidation: a copy of the columns of every dtype held by more than one
// block). For entries that write columns through other modules' public
// calls, one call per variable: the frame they hand back is not left in
// pieces.
void consolidate(py::handle frame);
// The number of blocks the frame holds.
std::size_t block_count(py::handle frame);

}  // namespace orvane::bridge
