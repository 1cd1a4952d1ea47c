// Orvane.Core.Cutpoint_Kit: declarations shared by the module's sources.
// Each source holds one idea: quick cutting (quick.cpp) at the cut points of
// quick_edges.cpp, the internal bin codes entry (coded.cpp), decision-tree cut
// points (tree.cpp), interval labels (labels.cpp), column binning and the
// unified entry (column.cpp), the chi-square merge engine (chi_merge.cpp), the
// numeric variable binner (numvar.cpp), chi-square binning and the Binning
// class (chi2_binning.cpp); module.cpp does the load-time set-up.
#pragma once

#include "bridge/bridge.hpp"
#include "bridge/frames/frame_set.hpp"
#include "core/row_buffer.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvane::cutkit {

namespace py = pybind11;

// A flag parameter that takes any object's truth value, as `if flag:` does
// (pybind11's bool refuses strings, lists and the like).
struct Truthy {
  bool value = false;
  Truthy() = default;
  Truthy(bool v) : value(v) {}  // NOLINT: used where a plain bool is passed
  operator bool() const { return value; }
};

// A `precision` parameter: decimal places as numpy's round takes them, any integer
// (an object with __index__, bool included). Other kinds are refused with the
// house TypeError naming the parameter, a value beyond a C int with OverflowError,
// as the rounding itself would.
struct Precision {
  int value = 5;
  Precision() = default;
  Precision(int v) : value(v) {}  // NOLINT: used where a plain int is passed
  operator int() const { return value; }
};

}  // namespace orvane::cutkit

namespace pybind11::detail {
template <>
struct type_caster<orvane::cutkit::Precision> {
  PYBIND11_TYPE_CASTER(orvane::cutkit::Precision, const_name("int"));
  bool load(handle src, bool);
  static handle cast(orvane::cutkit::Precision v, return_value_policy, handle) {
    return PyLong_FromLong(v.value);
  }
};

template <>
struct type_caster<orvane::cutkit::Truthy> {
  PYBIND11_TYPE_CASTER(orvane::cutkit::Truthy, const_name("object"));
  bool load(handle src, bool) {
    const int r = PyObject_IsTrue(src.ptr());
    if (r < 0) throw error_already_set();  // e.g. the ambiguous truth of a frame
    value = orvane::cutkit::Truthy(r != 0);
    return true;
  }
  static handle cast(orvane::cutkit::Truthy v, return_value_policy, handle) {
    return pybind11::bool_(v.value).release();
  }
};
}  // namespace pybind11::detail

namespace orvane::cutkit {

inline constexpr const char* kModuleName = "Orvane.Core.Cutpoint_Kit";
inline constexpr const char* kVarianceZeroWarning = "警告: 特征方差为0，无法分箱";
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The module logger ("Orvane.Core.Cutpoint_Kit"), made at load.
py::handle logger();

// A stored number of decimal places as a C int, the way numpy's round takes
// it: int() of the value, OverflowError beyond the range of a C int.
inline int c_int_digits(py::handle v) {
  py::int_ i(py::reinterpret_borrow<py::object>(v));
  int overflow = 0;
  const long long d = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
  if (overflow != 0 || d > INT32_MAX || d < INT32_MIN) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
    throw py::error_already_set();
  }
  return static_cast<int>(d);
}

// A number of decimal places given by the caller (a parameter or a stored
// setting named `name`): any integer, else the house TypeError (see Precision).
inline int precision_digits(py::handle v, const char* name) {
  if (!PyIndex_Check(v.ptr())) bridge::raise_arg_type(name, "int", v);
  py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(v.ptr()));
  if (!index) throw py::error_already_set();
  return c_int_digits(index);
}

}  // namespace orvane::cutkit

inline bool pybind11::detail::type_caster<orvane::cutkit::Precision>::load(handle src, bool) {
  value = orvane::cutkit::Precision(orvane::cutkit::precision_digits(src, "precision"));
  return true;
}

namespace orvane::cutkit {

// Row buffers are written whole right after they are sized, on several
// threads, so zero-filling them first would only touch every page once more
// on one thread.
using core::RowVec;

// ---- quick cutting -------------------------------------------------------
py::object get_max_nbins(py::object data, py::object nbins, py::object min_bin_prop);
// The same cap for a frame of `n` rows (a Python int).
py::object get_max_nbins_rows(py::object n, py::object nbins, py::object min_bin_prop);

// Outcome of quick binning before it is turned into a categorical Series.
struct QuickCut {
  bool empty = false;           // no core values: the (empty Series, []) pair
  py::object edges;             // pandas' retbins array
  py::object dtype;             // CategoricalDtype of the result (final order); with codes only
  RowVec<std::int64_t> codes;   // per kept row, in final category order; -1 = no bin
  std::size_t n_categories = 0;
  py::object index;             // index of the working column
  py::object name;              // name of the working column
  py::object series;            // set when `labels` forced a full pandas cut
  // Without codes (QuickArgs::want_codes false): the kept rows' working values
  // and what cuts them, for a caller that needs only each row's bin once.
  RowVec<double> work;
  std::vector<double> cut_edges;
  bool right = true, include_lowest = false, ascending = true;
  py::object edge_list = py::none();  // `nbins` as given, when it is a list of edges
};

// The ValueError of a row that falls in no bin (its bin number would be NaN):
// named after `nbins` when the caller gave the edges (`cut`, when known, is
// the cut that left the row out), pandas' own text otherwise.
[[noreturn]] void raise_no_bin(const QuickCut* cut);

// How a column is cut, as the caller of a binning entry asks for it.
struct CutSettings {
  py::object data, column, nbins;
  int precision = 5;
  bool equal_freq = true, right = true, include_lowest = false, ascending = true,
       include_missing = false, tree_binning = false;
  py::object target = py::none(), random_state = py::int_(42), spec_values = py::list();
};
// The one way from an entry's Python arguments to its settings.
CutSettings cut_settings(py::object data, py::object column, py::object nbins, int precision,
                         bool equal_freq, bool right, bool include_lowest, bool ascending,
                         bool include_missing, bool tree_binning, py::object target,
                         py::object random_state, py::object spec_values);

// One cut of a column: the caller's settings, and what the binning entries
// fix (no labels, a bin-count share of 0.05, the missing-value sentinel
// -999999) unless the caller says otherwise, as quick_binning does.
struct QuickArgs : CutSettings {
  explicit QuickArgs(const CutSettings& s) : CutSettings(s) {}
  py::object labels = py::none();
  py::object min_bin_prop = py::float_(0.05);
  py::object fillna = py::int_(-999999);
  bool want_codes = true;  // false: leave `codes` empty, keep `work` and `cut_edges`
  // For callers that bin a column in place of a frame of some of its rows
  // (see coded.cpp): rows whose mask byte is 0 are dropped like missing
  // values (only with include_missing false), `cap_rows` stands for the row
  // count of that frame in the bin-count cap, and without `keep_index` the
  // kept rows' index is not gathered (qc.index then still holds every row).
  const std::uint8_t* row_mask = nullptr;
  py::object cap_rows;
  bool keep_index = true;
};

QuickCut quick_cut(const QuickArgs& a);
// Special values as doubles for the membership test (pandas isin).
std::vector<double> special_doubles(py::handle spec_values);
// The edges of a cut at an integer bin count, from the kept working values
// (`work_negzero`: a -0.0 among them); false when only special values are
// left to set them.
bool computed_edges(const QuickArgs& a, py::handle s, const RowVec<double>& work, bool work_negzero,
                    const std::vector<double>& spec, double fill, std::vector<double>& edges);
// A given edge list, with the special values added as sorted(set(...)) does.
py::object given_edges(const QuickArgs& a);
py::object quick_cut_series(QuickCut& qc);
py::tuple quick_binning(const QuickArgs& a);

// A TypeError naming `nbins` unless it is an int (bool included), list or
// tuple; a ValueError for an int below 1 (check_bin_count).
void check_nbins_type(py::handle nbins);
bool is_py_int(py::handle obj);
// The ValueError of a cut whose kept values are all special values.
[[noreturn]] void raise_only_special_values(py::handle column);

// ---- the column the paths read -------------------------------------------
// `values` (a Series, or an array or Index) to bin as numbers, as every path
// reads it: numpy float32, float16 and bool become float64; a number dtype of
// pandas' own arrays (nullable integers, floats
// and booleans, categoricals of numbers) becomes its numpy copy, float64 with
// NaN for every missing value (a NaN value of a nullable float column
// included), or the integers themselves when an integer column misses no
// value; a column of Python objects that are all numbers becomes float64
// (None, NaN and pd.NA missing); a column with no value present becomes
// float64 NaN whatever its dtype; any other dtype (dates, time spans,
// periods, text) raises TypeError "variable '<var>' is not numeric (dtype
// ...)". numpy integers and float64 come back as they are, without a copy.
py::object binning_values(py::handle values, py::handle var);
// `data` whose column `column` reads as binning_values gives it: `data` itself
// when nothing changes, else a shallow copy with that column replaced.
// KeyError when `column` is not a column.
py::object binning_frame(py::handle data, py::handle column);
// ValueError "<name> must be a bin count of at least 1, got <n>" for an int
// below 1 (a bool counts as an int); anything else passes.
void check_bin_count(py::handle nbins, const char* name);

// ---- decision tree -------------------------------------------------------
py::list get_decision_tree_binning_edges(py::object feature, py::object target,
                                         py::object max_leaf_nodes, py::object min_samples_leaf,
                                         py::object random_state, py::object missing_ref_value,
                                         py::object spec_values);

// ---- interval labels -----------------------------------------------------
py::list get_bin_range(py::object edges, py::object precision, py::object ascending,
                       py::object left_sign, py::object right_sign);
py::list get_bin_range_list(py::object data, py::object col);
py::list cat_2_list(py::object bin_series);
// Chi-square edges: "inf"/"-inf" texts as float infinities, sorted ascending.
py::list sorted_edge_list(py::handle edges);

// Numbers and labels of binned rows as object arrays, built in one pass.
// `codes` index `labels`; `offset` is 0 or 1. Raises ValueError on a row
// without a bin (raise_no_bin, of the cut that made the codes), before
// anything is written.
std::pair<py::object, py::object> number_and_label_columns(const std::int64_t* codes, std::size_t n,
                                                           const py::list& labels, long offset,
                                                           const QuickCut* cut = nullptr);
inline std::pair<py::object, py::object> number_and_label_columns(
    const std::vector<std::int64_t>& codes, const py::list& labels, long offset) {
  return number_and_label_columns(codes.data(), codes.size(), labels, offset);
}
inline std::pair<py::object, py::object> number_and_label_columns(const RowVec<std::int64_t>& codes,
                                                                  const py::list& labels,
                                                                  long offset,
                                                                  const QuickCut* cut = nullptr) {
  return number_and_label_columns(codes.data(), codes.size(), labels, offset, cut);
}
// The same columns for a cut made without codes (QuickArgs::want_codes false):
// each row's code is computed from its working value on the way, and also
// written to `codes_out` (one per row) when given.
std::pair<py::object, py::object> number_and_label_columns(const QuickCut& qc,
                                                           const py::list& labels, long offset,
                                                           std::int32_t* codes_out = nullptr);

// frame[key] = values for an object array made here and held by nobody else
// (see column.cpp: pandas' copy of it is skipped where that gives the same frame).
void install_object_column(py::handle frame, py::handle key, py::handle values);

// ---- column binning ------------------------------------------------------
// A frame being binned: `out`, the caller's frame (or the rows of it kept),
// which gets the bin columns, and `work`, the same rows with the binned column
// as binning_values reads it (the same object when that changes nothing).
struct BinTarget {
  py::object out, work;
};
BinTarget bin_target(py::object data, py::object column);
// Both frames reduced to the rows whose value is present, as
// dropna(subset=[column]) reduces the frame read (`plain_dropna`: by pandas'
// own dropna where nothing was converted).
void drop_missing(BinTarget& t, py::object column, bool plain_dropna);

// What run_binning (super_binning's first pass) is asked for.
struct ColumnBinning : CutSettings {
  ColumnBinning(const CutSettings& s, py::object min_bin_prop, py::object bin_colnames)
      : CutSettings(s),
        min_bin_prop(std::move(min_bin_prop)),
        bin_colnames(std::move(bin_colnames)) {}
  py::object min_bin_prop;  // share of the first cap of the bin count
  py::object bin_colnames;
};

py::tuple run_binning(py::object data, py::object column, py::object nbins, Precision precision,
                      py::object min_bin_prop, Truthy include_missing, Truthy equal_freq,
                      py::object bin_colnames, Truthy ascending, Truthy right,
                      Truthy include_lowest, Truthy tree_binning, py::object target,
                      py::object random_state, py::object spec_values);
// run_binning that also hands back each row's label position (codes_out, one
// per row of the returned frame; left empty for a degenerate column) and the
// labels (labels_out), for callers that tabulate the bins right away.
py::tuple run_binning_coded(ColumnBinning b, RowVec<std::int32_t>* codes_out, py::list* labels_out);

// ---- registration --------------------------------------------------------
void def_quick(py::module_& m, py::list spec_tree, py::list spec_quick);
void def_labels(py::module_& m);
void def_chi_merge(py::module_& m);
void def_numvar(py::module_& m);
void def_column(py::module_& m, py::list spec_run, py::list spec_super);
void def_chi2_binning(py::module_& m, py::list spec_binning, py::list spec_chi2);
void def_bin_codes(py::module_& m);

}  // namespace orvane::cutkit

namespace orvane::cutkit {

// A column cut at `edges` (natively, by binary search) into a categorical
// Series whose categories pandas builds from the edges.
struct SeriesCut {
  py::object series;
  std::vector<std::int64_t> codes;  // -1 = no bin
  std::size_t n_categories = 0;
};
SeriesCut cut_column(py::object s, py::object edges, bool right, bool include_lowest);

// pandas.cut of the empty slice of `s` at `edges` (labels None, retbins):
// pandas' checks on the edges, its categories and its bins. Where pandas
// would write a bound too large for its label rounding as an infinity (and
// merge bins), the categories are made from the exact edges instead.
py::tuple empty_cut(py::handle s, py::handle edges, bool right, bool include_lowest);

// The chi-square merge threshold: scipy.stats.chi2.ppf(p, 1).
double chi2_threshold(py::handle p);

py::tuple chi2_binning(py::object data, py::object column, py::object nbins, Precision precision,
                       py::object min_bin_prop, py::object tgt_name, Truthy include_missing,
                       Truthy equal_freq, py::object bin_colnames, Truthy ascending,
                       py::object chi2_p, py::object init_equi_bins, py::object fillna,
                       py::object spec_values, py::object init_points);

// The NumVarBinning class object (made at load).
py::handle numvar_class();

}  // namespace orvane::cutkit
