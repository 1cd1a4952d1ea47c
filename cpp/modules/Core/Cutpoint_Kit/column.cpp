// Column binning (run_binning) and the unified entry (super_binning): cut one
// column, number the bins in label order and write the number and the label
// of every row into the frame.
#include "bridge/frames/frame_columns.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/pandas_version.hpp"
#include "core/thread_pool.hpp"
#include "cutkit.hpp"

#include <cmath>

namespace orvane::cutkit {

namespace {
// Python's message for unpacking a sequence into exactly two names.
std::pair<py::object, py::object> unpack_two(py::handle names) {
  // Building a list accepts a tuple, a list or another iterable and gives a length to test before
  // two items are taken. One name ends in "(expected 2, got 1)"; three names stop at the check
  // before it.
  py::list items(py::reinterpret_borrow<py::object>(names));
  const std::size_t n = py::len(items);
  if (n > 2) bridge::raise_value_error("too many values to unpack (expected 2)");
  if (n < 2) {
    bridge::raise_value_error("not enough values to unpack (expected 2, got " + std::to_string(n) +
                              ")");
  }
  return {items[0], items[1]};
}

// Whether pandas knows the option "<section>.<name>": its options tree lists it.
bool pandas_has_option(const char* section, const char* name) {
  // The section is looked up first because options.attr(section) would raise for a section pandas
  // does not have. Looking names up with dir() also avoids get_option, which raises for an unknown
  // key.
  py::handle b = bridge::builtins();
  py::object options = bridge::pandas().attr("options");
  if (!b.attr("dir")(options).attr("__contains__")(section).cast<bool>()) return false;
  return b.attr("dir")(options.attr(section)).attr("__contains__")(name).cast<bool>();
}

// Whether a fresh object array (every row one of a few objects of one type)
// holds text: its first row is a str. Anything else counts as text.
bool holds_text(py::handle values) {
  // True is the cautious answer here: it sends plain_object_set on to its text checks, while false
  // lets it skip them. So a value that is not a numpy array, another dtype, another shape and an
  // empty array all count as text.
  if (!py::isinstance<py::array>(values)) return true;
  auto arr = py::reinterpret_borrow<py::array>(values);
  if (arr.dtype().kind() != 'O' || arr.ndim() != 1 || arr.shape(0) == 0) return true;
  // The data pointer of a 1-D array is the address of its first element whatever the stride, so
  // this one read needs no index arithmetic. The pointer is borrowed from the array and no
  // reference is taken. One element speaks for the whole column, which holds only for arrays whose
  // rows share one type.
  PyObject* first = *static_cast<PyObject* const*>(arr.data());
  // The test is for an exact int, so a bool or a float in the first row counts as text, as does a
  // null slot.
  return first == nullptr || !PyLong_CheckExact(first);
}

// Whether frame[key] = values would take pandas' plain path for a fresh 1-D
// object array of the frame's length: an exact DataFrame (a subclass may
// change how items are set), a str or int key, unique single-level columns
// (else pandas may broadcast over repeated names), and no string inference
// (which would turn the label texts into a string column; an array of numbers
// is never inferred). pandas then copies the array and keeps its dtype and
// values.
bool plain_object_set(py::handle frame, py::handle key, py::handle values) {
  py::handle pd = bridge::pandas();
  // The type pointers are compared instead of using isinstance, because isinstance would let a
  // subclass with its own __setitem__ through.
  if (Py_TYPE(frame.ptr()) != reinterpret_cast<PyTypeObject*>(pd.attr("DataFrame").ptr())) {
    return false;
  }
  // Exact checks again: a bool key, a tuple or a subclass of str gives false and is left to the
  // ordinary assignment.
  if (!PyUnicode_CheckExact(key.ptr()) && !PyLong_CheckExact(key.ptr())) return false;
  const py::ssize_t n = py::len(values);
  // A length that differs from the frame's must not reach the direct install, which stands in for
  // an assignment pandas would accept. An empty column goes the ordinary way too, since it has no
  // first row for holds_text to look at.
  if (n == 0 || py::len(frame) != static_cast<std::size_t>(n)) return false;
  py::object cols = frame.attr("columns");
  if (py::int_(cols.attr("nlevels")).cast<long>() != 1 ||
      !bridge::arg_bool(cols.attr("is_unique"))) {
    return false;
  }
  if (!holds_text(values)) return true;
  // A label column of the str dtype kept in Python objects, made for this
  // call: pandas would copy it (a reference taken per row) and keep its dtype.
  if (!py::isinstance<py::array>(values) && bridge::text_objects(values)) return true;
  // pandas 3 infers the str dtype (and warns when the option is read); an
  // older pandas without the option keeps its own path.
  if (bridge::pandas_major() >= 3) return false;
  if (!pandas_has_option("future", "infer_string")) return false;
  return !bridge::arg_bool(pd.attr("get_option")("future.infer_string"));
}

// The name is wrapped in a list so that a tuple used as a column name stays one label. Given bare,
// dropna would read the tuple as several labels.
py::object dropna_subset(py::object data, py::object column) {
  py::list subset;
  subset.append(column);
  return data.attr("dropna")(py::arg("subset") = subset);
}

// data.dropna(subset=[column]). For an exact DataFrame whose float64 column is
// named once, the mask of kept rows is read natively and the rows are taken
// as dropna takes them (every row kept: a copy; else .loc with the mask),
// without dropna's one-column frame and its row-wise reduction.
py::object drop_missing_rows(py::object data, py::object column) {
  // For a column [1.0, NaN, 3.0] the mask is [true, false, true] and one row is dropped, so the
  // result holds the first and third rows under their old index labels. Each case the native read
  // does not cover returns through dropna_subset, which also leaves the error for an unknown
  // column to pandas.
  py::handle pd = bridge::pandas();
  const bool plain_frame = Py_TYPE(data.ptr()) ==
                           reinterpret_cast<PyTypeObject*>(pd.attr("DataFrame").ptr());
  if (!plain_frame) return dropna_subset(data, column);
  py::object cols = data.attr("columns");
  // With a repeated name data[column] would be a frame instead of a Series, and with several
  // levels one label can select several columns. The dtype test below needs exactly one column.
  if (py::int_(cols.attr("nlevels")).cast<long>() != 1 ||
      !bridge::arg_bool(cols.attr("is_unique")) ||
      !cols.attr("__contains__")(column).cast<bool>()) {
    return dropna_subset(data, column);
  }
  py::object s = data[column];
  py::object dtype = s.attr("dtype");
  // A NaN test on doubles matches pandas' idea of missing for float64. Nullable and object columns
  // mark missing values in other ways, so dropna decides for them.
  if (!dtype.equal(bridge::numpy().attr("dtype")("float64"))) {
    return dropna_subset(data, column);
  }
  bridge::DoubleColumn x = bridge::as_double_column(s);
  // The mask is allocated, and its raw pointer taken, while the GIL is still held. Inside the
  // released block the workers touch plain memory and no Python object.
  py::array_t<bool> keep(static_cast<py::ssize_t>(x.size));
  bool* kp = keep.mutable_data();
  // One counter per chunk: each chunk writes its own slot and its own range of the mask, so no
  // locking is needed. The counts are added up after the parallel run has finished.
  std::vector<std::size_t> dropped_in(core::chunk_count(x.size), 0);
  {
    orvane::bridge::ReleaseGil nogil;
    core::run_row_chunks(x.size, [&](std::size_t b, std::size_t e, std::size_t c) {
      std::size_t d = 0;
      for (std::size_t i = b; i < e; ++i) {
        kp[i] = !std::isnan(x.data[i]);
        d += kp[i] ? 0 : 1;
      }
      dropped_in[c] = d;
    });
  }
  std::size_t dropped = 0;
  for (std::size_t d : dropped_in) dropped += d;
  // Even with nothing to drop the result must be a new frame object, because the bin columns are
  // written into it later and the caller's frame must not gain them. deep=None lets pandas make
  // the copy lazy where copy-on-write is in force.
  if (dropped == 0) return data.attr("copy")(py::arg("deep") = py::none());
  return data.attr("loc")(py::arg("axis") = 0)[keep];
}

// column.isnull().all(); a float64 Series is read natively, up to its first
// value that is not missing.
bool all_missing(py::object col) {
  // A column without rows gives true on both paths, as all() does on an empty Series. The native
  // loop usually ends within the first few rows, and it reads the whole column only when each
  // value before the last is missing.
  py::handle pd = bridge::pandas();
  if (py::isinstance(col, pd.attr("Series"))) {
    py::object dtype = col.attr("dtype");
    if (dtype.equal(bridge::numpy().attr("dtype")("float64"))) {
      bridge::DoubleColumn x = bridge::as_double_column(col);
      for (std::size_t i = 0; i < x.size; ++i) {
        if (!std::isnan(x.data[i])) return false;
      }
      return true;
    }
  }
  return bridge::arg_bool(col.attr("isnull")().attr("all")());
}
}  // namespace

// The direct path puts the given array itself into the frame, so the caller must pass one made for
// this call and must not write to it afterwards: a later change would show up in the frame. When
// plain_object_set says no, set_column does the assignment instead.
void install_object_column(py::handle frame, py::handle key, py::handle values) {
  // A frame already in pieces (columns added one call at a time) is joined
  // first, so that pandas' insert does not warn inside this call.
  bridge::join_if_fragmented(frame, 1);
  if (!plain_object_set(frame, key, values)) {
    bridge::set_column(frame, key, values);
    return;
  }
  // The same frame as frame[key] = values, without pandas' copy of an array
  // that nobody else holds.
  bridge::install_column(frame, key, values);
}

// The two null pointers passed on at the end say that neither the per-row codes nor the labels are
// wanted. bin_codes_written calls the same run_binning_coded with both pointers set, so a change
// there reaches both callers.
py::tuple run_binning(py::object data, py::object column, py::object nbins, Precision precision,
                      py::object min_bin_prop, Truthy include_missing, Truthy equal_freq,
                      py::object bin_colnames, Truthy ascending, Truthy right,
                      Truthy include_lowest, Truthy tree_binning, py::object target,
                      py::object random_state, py::object spec_values) {
  bridge::arg_frame("data", data);  // super_binning's `data` too
  // cut_settings takes its arguments in another order than run_binning: right and include_lowest
  // come before ascending, and include_missing after it. The flags share one type, so swapping two
  // of them would still compile and would silently change the bins.
  const CutSettings s = cut_settings(data, column, nbins, precision, equal_freq, right,
                                     include_lowest, ascending, include_missing, tree_binning,
                                     target, random_state, spec_values);
  return run_binning_coded(ColumnBinning(s, min_bin_prop, bin_colnames), nullptr, nullptr);
}

// The pair keeps the frame to write into apart from the frame to read from. binning_frame may hand
// back the same object, and drop_missing tells the two cases apart by identity, so the result must
// not be wrapped or copied here.
BinTarget bin_target(py::object data, py::object column) {
  py::object work = binning_frame(data, column);
  return {data, work};
}

// Both frames must end with the same rows in the same order, since bins computed from t.work are
// written into t.out row by row. Either branch replaces t.out with a new frame, which is why the
// caller's frame stays unchanged when missing values are left out. plain_dropna true skips the
// native mask and uses pandas' dropna.
void drop_missing(BinTarget& t, py::object column, bool plain_dropna) {
  if (t.work.is(t.out)) {
    t.out = plain_dropna ? dropna_subset(t.out, column) : drop_missing_rows(t.out, column);
    // Sharing one object again keeps the identity that the test above relies on, and saves taking
    // the rows a second time.
    t.work = t.out;
    return;
  }
  // The rows dropna would keep of the column as read, taken from both frames.
  py::object keep = t.work[column].attr("notna")().attr("to_numpy")(py::arg("dtype") = "bool");
  // No row is missing, yet both frames are still copied: without the copy of t.out the bin columns
  // would land in the caller's frame.
  if (bridge::arg_bool(keep.attr("all")())) {
    t.work = t.work.attr("copy")(py::arg("deep") = py::none());
    t.out = t.out.attr("copy")(py::arg("deep") = py::none());
    return;
  }
  // The mask is a numpy array, not a Series, so rows are picked by position and no index alignment
  // takes place. Repeated index labels therefore do no harm, and the same mask fits both frames.
  t.work = t.work.attr("loc")(py::arg("axis") = 0)[keep];
  t.out = t.out.attr("loc")(py::arg("axis") = 0)[keep];
}

// The settings come in by value because the names, the frame and the bin count are all replaced
// along the way. On the early return for a degenerate column codes_out and labels_out are left as
// they came, and bin_codes_written recognises that case by its label list still being empty.
py::tuple run_binning_coded(ColumnBinning b, RowVec<std::int32_t>* codes_out,
                            py::list* labels_out) {
  check_bin_count(b.nbins, "nbins");
  // The names are settled before the column is read, so that a bare string is refused and not
  // taken apart into single characters.
  b.bin_colnames = bridge::arg_name_list("bin_colnames", b.bin_colnames);
  BinTarget t = bin_target(b.data, b.column);
  // From here on b.data is the frame that is read and t.out the one that is written. They may be
  // the same object.
  b.data = t.work;
  if (bridge::arg_bool(b.data.attr("empty")) || all_missing(b.data[b.column])) {
    auto [num_name, lab_name] = unpack_two(b.bin_colnames);
    // This path writes into a copy even when missing values are binned, unlike the main path,
    // which then adds its columns to the caller's frame. The two scalars below are spread over all
    // rows: 0 and "Missing", or 1 and "All".
    py::object out = t.out.attr("copy")();
    bridge::set_column(out, num_name, py::int_(b.include_missing ? 0 : 1));
    bridge::set_column(out, lab_name, py::str(b.include_missing ? "Missing" : "All"));
    return py::make_tuple(out, py::list());
  }
  py::object num_name = b.bin_colnames[py::int_(0)];
  py::object lab_name = b.bin_colnames[py::int_(1)];
  check_nbins_type(b.nbins);
  // An edge list is passed on untouched; only a count is capped. The cap has to come before
  // drop_missing because it is taken from the frame with its missing rows still in it. Taken
  // afterwards, it could allow fewer bins and move the cuts. The conversion back to int matters
  // because the cap may arrive as a whole-valued float.
  if (is_py_int(b.nbins)) {
    b.nbins = py::int_(get_max_nbins(b.data, b.nbins, b.min_bin_prop));
  }
  if (!b.include_missing) {
    drop_missing(t, b.column, false);
    // drop_missing has replaced t.work, so b.data must follow before QuickArgs is built from b.
    // Otherwise the cut would see rows that t.out no longer has.
    b.data = t.work;
  }
  QuickArgs a(b);
  // The cut need not return codes of its own: number_and_label_columns is given the cut result and
  // the labels, and fills the codes buffer when there is one.
  a.want_codes = false;
  QuickCut qc = quick_cut(a);
  // Nothing is left to cut when each kept value is a special value. Raising here, before either
  // column exists, means the frame has not been touched.
  if (qc.empty) {
    raise_only_special_values(b.column);
  }
  // The two flags choose the brackets independently. The defaults give "(a, b]"; right false with
  // include_lowest true gives "[a, b)".
  py::list labels = get_bin_range(qc.edges, py::int_(b.precision), py::bool_(b.ascending),
                                  py::str(b.include_lowest ? "[" : "("),
                                  py::str(b.right ? "]" : ")"));
  std::int32_t* codes = nullptr;
  if (codes_out) {
    // The buffer gets one slot per working value. The resize must come before data() is taken,
    // since resizing may move the storage and leave the pointer dangling.
    codes_out->resize(qc.work.size());
    codes = codes_out->data();
  }
  // The number written is the label's position plus the starting number, while a code is the bare
  // position. With missing values left out, a row in the second label gets number 2 and code 1;
  // with them binned, both are 1.
  auto [nums, labs] = number_and_label_columns(qc, labels, b.include_missing ? 0 : 1, codes);
  if (labels_out) *labels_out = labels;
  // Both columns exist before either is written, and a failure part way puts
  // the frame back: the caller's frame gains both or neither.
  bridge::all_or_none(t.out, [&] {
    // The number column goes in before the label column, which fixes their order at the end of the
    // frame when both names are new.
    install_object_column(t.out, num_name, nums);
    install_object_column(t.out, lab_name, labs);
  });
  return py::make_tuple(t.out, qc.edges);
}

// Declared in chi2_binning.cpp.
py::tuple chi2_binning(py::object data, py::object column, py::object nbins, Precision precision,
                       py::object min_bin_prop, py::object tgt_name, Truthy include_missing,
                       Truthy equal_freq, py::object bin_colnames, Truthy ascending,
                       py::object chi2_p, py::object init_equi_bins, py::object fillna,
                       py::object spec_values, py::object init_points);

// The py::arg entries are matched to run_binning's parameters by position, so a parameter added or
// moved there has to be added or moved here as well. py::arg holds the spec_default list itself
// and not a copy, so code that receives it should not change it.
void def_run_binning(py::module_& m, py::list spec_default) {
  orvane::bridge::def_function(
      m, "run_binning", &run_binning, py::arg("data"), py::arg("column"), py::arg("nbins") = 10,
      py::arg("precision") = 5, py::arg("min_bin_prop") = 0.05, py::arg("include_missing") = true,
      py::arg("equal_freq") = true,
      py::arg("bin_colnames") = py::make_tuple("bin_num", "bin_range"),
      py::arg("ascending") = false, py::arg("right") = true, py::arg("include_lowest") = false,
      py::arg("tree_binning") = false, py::arg("target") = py::none(), py::arg("random_state") = 42,
      py::arg("spec_values") = spec_default,
      orvane::bridge::Roles{"ascending: flag", "bin_colnames: values", "column: numeric in data",
                            "data: frame keep inout", "equal_freq: flag", "include_lowest: flag",
                            "include_missing: flag", "min_bin_prop: float [0,1]",
                            "nbins: count or values number", "precision: int", "random_state: seed",
                            "right: flag", "spec_values: values number", "target: name in data",
                            "tree_binning: flag"},
      R"doc(Bin one numeric column and write bin numbers and interval labels into the frame.

Cuts the column with ``quick_binning``, labels the bins with
``get_bin_range`` and numbers them in label order. A column of pandas'
nullable numbers or a categorical of numbers is binned as its float64 copy
(pd.NA and a NaN value alike are missing); the frame keeps the column as it
was.

Parameters
----------
data : pandas.DataFrame
    The frame.
column : hashable
    Name of the numeric column to bin; its raw values are kept.
nbins : int or list or tuple, default 10
    The bin count (capped by ``get_max_nbins``), or an edge list used as it
    is (for instance edges parsed back by ``get_bin_range_list``).
precision : int, default 5
    Decimal places of the cut points and of the labels.
min_bin_prop : float, default 0.05
    Least share of rows per bin, for the first cap of the bin count.
include_missing : bool, default True
    True: missing values are binned as the sentinel -999999 and bins are
    numbered from 0; False: rows with a missing value are left out and bins
    are numbered from 1.
equal_freq : bool, default True
    Equal-frequency (True) or equal-width (False) cut points.
bin_colnames : tuple of 2 str, default ("bin_num", "bin_range")
    Names of the bin-number column and the interval-label column.
ascending : bool, default False
    Order of numbering and labels: False puts the highest interval first
    (bin 0 is "(inf, ...]").
right : bool, default True
    Bins closed on the right; labels close with "]" (else ")").
include_lowest : bool, default False
    Passed to the cut; labels open with "[" (else "(").
tree_binning : bool, default False
    Cut points from a decision tree against `target`.
target : hashable, default None
    Name of the 0/1 target column, used only by the tree.
random_state : int, default 42
    Seed of the tree.
spec_values : list, default []
    Special values, made edges by the cut.

Returns
-------
tuple (pandas.DataFrame, numpy.ndarray or list)
    ``(frame, edges)``. The frame holds all columns of `data` followed by
    the bin-number column (whole numbers, dtype object) and the label
    column (str). With `include_missing` True it is `data` itself; with
    False a new frame of the rows with a value. The edges are ascending
    (-inf and +inf ends for a computed list). For an empty frame or an
    all-missing column: a copy of `data` with bin 0 and label "Missing"
    (bin 1 and "All" when `include_missing` is False), and ``[]``.

Raises
------
KeyError
    `column`, or `target` when given, is not a column of `data`, whether
    or not tree binning reads it ("target 'bad' is not a column of data").
ValueError
    `bin_colnames` does not hold two names; every kept value is a special
    value; an edge list leaves values outside every bin; `nbins` is a count
    below 1; the target of tree binning holds values that are not numbers.
TypeError
    `data` is not a pandas DataFrame, `nbins` is neither an int nor a
    list or tuple, `column` is not numeric (dates, text), or
    `bin_colnames` is a str.

Notes
-----
Side effects: with `include_missing` True the two columns named by
`bin_colnames` are added to (or overwritten in) the caller's `data`.
)doc");
}

// The defaults differ from run_binning's on purpose of the interface documented below: ascending
// is true and the column names start with an underscore. Callers switching between the two
// functions get another bin order unless they pass ascending themselves.
void def_super_binning(py::module_& m, py::list spec_default) {
  orvane::bridge::def_function(
      m, "super_binning",
      [](py::object data, py::object score, py::object dep, py::object nbins, Precision precision,
         py::object min_bin_prop, Truthy include_missing, Truthy equal_freq, Truthy chi2_method,
         py::object chi2_p, py::object init_equi_bins, py::object fillna, py::object spec_values,
         Truthy tree_binning, py::object random_state, Truthy return_edges, Truthy ascending,
         py::object bin_colnames) -> py::object {
        // The first pass runs whichever method is asked for. The fixed true and false stand for
        // right and include_lowest, and dep is passed as the target. The result is a pair: r[0] is
        // the frame and r[1] the edges.
        py::tuple r = run_binning(data, score, nbins, precision, min_bin_prop, include_missing,
                                  equal_freq, bin_colnames, ascending, true, false, tree_binning,
                                  dep, random_state, spec_values);
        if (chi2_method) {
          // Only finite edges can serve as starting points, so the open ends are filtered out:
          // [-inf, 25.75, 50.5, 75.25, inf] becomes [25.75, 50.5, 75.25]. The original edge
          // objects are appended, the double being used just for the test. A degenerate column has
          // no edges and gives an empty list.
          py::list init_points;
          for (py::handle e : r[1]) {
            const double v = py::float_(py::reinterpret_borrow<py::object>(e));
            if (!std::isinf(v)) init_points.append(e);
          }
          // The merging starts from data, not from r[0], so with missing values left out it sees
          // the full frame again. nbins is the caller's value, not the capped one. The tree
          // settings are not passed; they act only through init_points. Note that dep sits before
          // the flags here, unlike in run_binning.
          r = chi2_binning(data, score, nbins, precision, min_bin_prop, dep, include_missing,
                           equal_freq, bin_colnames, ascending, chi2_p, init_equi_bins, fillna,
                           spec_values, init_points);
        }
        if (return_edges) return r;
        return r[0];
      },
      py::arg("data"), py::arg("score"), py::arg("dep"), py::arg("nbins") = 10,
      py::arg("precision") = 5, py::arg("min_bin_prop") = 0.05, py::arg("include_missing") = true,
      py::arg("equal_freq") = true, py::arg("chi2_method") = false, py::arg("chi2_p") = 0.95,
      py::arg("init_equi_bins") = 2000, py::arg("fillna") = -999999,
      py::arg("spec_values") = spec_default, py::arg("tree_binning") = false,
      py::arg("random_state") = 42, py::arg("return_edges") = false, py::arg("ascending") = true,
      py::arg("bin_colnames") = py::make_tuple("_bin_num", "_bin_range"),
      orvane::bridge::Roles{
          "ascending: flag", "bin_colnames: values", "chi2_method: flag", "chi2_p: float [0,1]",
          "data: frame keep inout", "dep: name in data or None", "equal_freq: flag",
          "fillna: number", "include_missing: flag", "init_equi_bins: count",
          "min_bin_prop: float [0,1]", "nbins: count or values number", "precision: int",
          "random_state: seed", "return_edges: flag", "score: numeric in data",
          "spec_values: values number", "tree_binning: flag"},
      R"doc(Bin a score or variable column, optionally refined by chi-square merging.

The binning entry of the gains and WOE tables. It bins `score` with
``run_binning`` (right-closed bins, "(a, b]" labels); with `chi2_method` it
then runs ``chi2_binning`` from the finite edges that binning found
("[a, b)" labels, left-closed bins). Every path bins a column of pandas'
nullable numbers or a categorical of numbers as its float64 copy (pd.NA
and a NaN value alike are missing). `dep` is read only by tree binning and
chi-square merging. `score` is read by the entry itself, not replaced
before it runs: the frame it returns (the caller's frame, or its rows with a
value when missing values are not binned) keeps the caller's column as it
was, in its own dtype and precision.

Parameters
----------
data : pandas.DataFrame
    The frame.
score : hashable
    Name of the numeric column to bin.
dep : hashable or None
    Name of the 0/1 target column (used by tree binning and chi-square
    merging; None where neither reads it).
nbins : int or list or tuple, default 10
    Bin count or edge list of the first binning; most bins of the
    chi-square merging.
precision : int, default 5
    Decimal places of cut points and labels.
min_bin_prop : float, default 0.05
    Least share of rows per bin.
include_missing : bool, default True
    True: missing values are binned as a sentinel and bins are numbered from
    0; False: rows with a missing value are dropped and bins are numbered
    from 1.
equal_freq : bool, default True
    Equal-frequency (True) or equal-width (False) cut points.
chi2_method : bool, default False
    True: refine the bins by chi-square merging.
chi2_p : float, default 0.95
    Confidence level of the chi-square merging.
init_equi_bins : int, default 2000
    Initial equal bins of the chi-square merging.
fillna : number, default -999999
    Missing-value sentinel of the chi-square merging (the first binning
    always uses -999999).
spec_values : list, default []
    Special values.
tree_binning : bool, default False
    Cut points of the first binning from a decision tree on `dep`.
random_state : int, default 42
    Seed of the tree.
return_edges : bool, default False
    True: return the edges too.
ascending : bool, default True
    Order of bin numbers and labels: True numbers the lowest interval first.
bin_colnames : tuple of 2 str, default ("_bin_num", "_bin_range")
    Names of the bin-number and interval-label columns.

Returns
-------
pandas.DataFrame or tuple (pandas.DataFrame, numpy.ndarray or list)
    The binned frame (all columns of `data` plus the bin-number column,
    whole numbers of dtype object, and the label column), or
    ``(frame, edges)`` when `return_edges` is True. Edges are ascending:
    a numpy array from the first binning, a list after chi-square merging.

Raises
------
KeyError
    `score`, or `dep` when given, is not a column of `data`, whether or not
    tree binning or chi-square merging reads it ("dep 'bad' is not a column
    of data").
ValueError
    As ``run_binning`` and ``chi2_binning`` (every value special, rows with
    a value but no target under chi-square merging, a count `nbins` below
    1, a target of text under tree binning or chi-square merging, ...).
TypeError
    `data` is not a pandas DataFrame, `nbins` is neither an int nor a
    list or tuple, `score` is not numeric (dates, text), or `bin_colnames`
    is a str.

Notes
-----
Side effects: with `include_missing` True the first binning writes the
columns named by `bin_colnames` into the caller's `data` (adding them or
overwriting columns of those names), also when `chi2_method` is True; the
returned frame is then `data` itself, or with `chi2_method` a new frame.
With `include_missing` False the caller's frame is not changed.

Examples
--------
>>> import pandas as pd
>>> from Orvane.Core.Cutpoint_Kit import super_binning
>>> df = pd.DataFrame({"score": range(1, 101), "bad": [0, 1] * 50})
>>> out, edges = super_binning(df, "score", "bad", nbins=4, return_edges=True)
>>> edges.tolist()
[-inf, 25.75, 50.5, 75.25, inf]
>>> out.loc[[0, 30, 99], ["score", "_bin_num", "_bin_range"]]
    score _bin_num     _bin_range
0       1        0  (-inf, 25.75]
30     31        1  (25.75, 50.5]
99    100        3    (75.25, inf]
>>> out is df
True
)doc");
}

}  // namespace orvane::cutkit
