// Frames that gain many columns, made in one step: the columns a frame
// already holds keep their blocks and the new ones join as one block per
// dtype. Added one by one, every column would be a block of its own: the
// frame comes back in pieces, each whole-frame step after it (to_numpy, a
// copy, a row mask) pays for them, and pandas warns on the caller's next
// insert once a frame holds over a hundred blocks.
//
// This is the one place that reaches into pandas' internals: the block
// manager, its blocks and their placements, the frame methods that install a
// manager, and the reads of what a frame, a Series, an Index or a nullable
// number array stores (below). Whether this pandas still offers them as this code
// expects is found at first use, by a small write on a scratch frame compared
// with the same write through pandas' public API; where that check fails, or
// an internal raises later, every call of this extension module takes the
// public path from then on (pandas' constructor and __setitem__: slower, the
// frame possibly in more blocks, the same values and columns). That answer
// is the module's one piece of state, set once and never reset.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace orvane::bridge {

namespace py = pybind11;

// Whether the block internals passed their check (run on the first call).
bool block_internals();

// ---- reads: what a frame, a Series or an Index stores ----
// The same answer decides them (the check compares each read with its public
// form too): the internal read where it passed, pandas' public API otherwise.

// The values column `j` of `frame` stores: a one-dimensional numpy array (a
// view of the frame's own memory) for a numpy column, the extension array for
// the others. Public form: frame.iloc[:, j], read as held_values reads it.
py::object column_values(py::handle frame, std::size_t j);

// The values a Series or an Index holds, the same way (a numpy array, or the
// extension array). Public form: .array, pandas' numpy-backed array as its
// numpy values (to_numpy, no copy).
py::object held_values(py::handle series_or_index);

// The values and the missing flags of one of pandas' nullable number arrays
// (Int*, UInt*, Float*, boolean), as two numpy arrays of its length: the
// values where not missing, anything where missing. Public form:
// to_numpy(its numpy dtype, na_value=0 / False / NaN) and isna() (copies).
std::pair<py::object, py::object> masked_parts(py::handle array);

// The Python objects a column of text holds, as a one-dimensional object
// numpy array: an object array as it is, and pandas' str array kept in
// Python objects (its "python" storage: the str dtype of pandas 3 without
// pyarrow, or "string[python]") as the object array it wraps (no copy; read
// only). Null for any other values (an Arrow-backed str array among them).
// Public form: to_numpy(dtype=object) of the str array (a copy of the same
// objects).
py::object text_objects(py::handle values);

// An array of `like`'s type and dtype (pandas' str array kept in Python
// objects) holding `objects`, a one-dimensional object numpy array each of
// whose values is a value `like` holds: made around `objects` without
// pandas' check of every row (the values are `like`'s own, checked already).
// Public form: pandas.array(objects, dtype=like.dtype).
py::object text_array_like(py::handle like, py::handle objects);

// One DataFrame from its blocks: (values, positions) pairs, the values a 2-D
// numpy array with one row per position or a one-dimensional extension array
// for one position, the positions an int64 array of column positions.
py::object frame_from_blocks(const py::list& blocks, py::handle index, py::handle columns);

// The same frame through pandas' public constructor, column by column: the
// path frame_from_blocks takes where the internals are not used (and the
// form the check compares their frame with).
py::object frame_from_blocks_public(const py::list& blocks, py::handle index, py::handle columns);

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
// row. The frame must have flat column labels (nlevels 1). All columns are
// written or, where the call fails, none.
void put_columns(py::handle frame, const std::vector<py::object>& names, py::array values);

// The same for columns of any dtype: each value a one-dimensional numpy array
// or pandas extension array (or a Series, read as its array) of len(frame);
// the numpy columns join as one block per dtype, each extension array is a
// block of its own (a copy).
void set_columns(py::handle frame, const std::vector<py::object>& names,
                 const std::vector<py::object>& values);

// frame[key] = values for a fresh one-dimensional numpy array that nobody
// else holds, on a frame where pandas' plain path would take it unchanged
// (the caller has checked): the array goes in without pandas' copy.
void install_column(py::handle frame, py::handle key, py::handle values);

// The frame's blocks joined in place, per numpy dtype: the blocks of `own`
// (without it, the largest block of the dtype: the caller's own columns,
// typically) stay as they are and the others become one block (a copy of
// their columns), so the frame holds at most those blocks plus one of each
// numpy dtype; the values, the column order and the
// frame object stay. For entries that write columns through calls that add
// them one by one: the frame they hand back is not left in pieces. (Blocks
// whose values are not a plain numpy array, dates among them, and extension
// arrays stay as they are.)
// The numpy blocks a frame holds at the start of a call, to keep as they are
// when it is joined at the end (consolidate): the frame then holds those
// blocks plus one per numpy dtype of the call's own columns.
class FrameBlocks {
 public:
  explicit FrameBlocks(py::handle frame);
  bool holds(py::handle values) const;

 private:
  py::list values_;
};

void consolidate(py::handle frame, const FrameBlocks* own = nullptr);

// Before `adding` more columns are inserted into the frame one by one: where
// the frame's blocks would pass pandas' fragmentation threshold (where its
// inserts warn), they are joined first, as consolidate() joins them.
void join_if_fragmented(py::handle frame, std::size_t adding);

// The frame as it stands, to put back where a call that writes into it in
// place fails part way: the columns it added are dropped and the columns it
// replaced take their values before, so the caller's frame holds all of a
// call's columns or none. The restore goes through pandas' public API
// whatever failed (a block internal that raised may be the one that failed):
// the same columns, values and dtypes, the blocks possibly others.
class FrameRestore {
 public:
  explicit FrameRestore(py::handle frame);
  void restore() const;
  // restore() after a failure: an error of the restore itself gives way to
  // the failure being reported, unless it is an interrupt.
  void restore_after_failure() const;

 private:
  py::object frame_;
  py::object saved_;  // a shallow copy: the columns as they were
};

// Runs `write`, which writes columns into `frame` in place, so that the frame
// holds all of them or none: where it fails, the frame is put back and the
// failure goes on to the caller.
template <class Write>
void all_or_none(py::handle frame, Write&& write) {
  const FrameRestore before(frame);
  try {
    write();
  } catch (...) {
    before.restore_after_failure();
    throw;
  }
}

}  // namespace orvane::bridge
