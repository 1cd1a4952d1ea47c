// Orvane.Eval.Gains_Desk: declarations shared by the module's sources.
// table.cpp builds one gains table (or its summary) from a binned score;
// bins.cpp reads the bin columns of a binned frame into dense codes;
// grouped.cpp chooses the score source and tabulates segments on shared
// edges; segments.cpp splits a frame by a segment column; custom.cpp builds
// the custom-metric tables; cross*.cpp the cross-risk tables; perf.cpp and
// evaluator.cpp the performance summaries; calculator.cpp holds the tie rates
// and GainsTableCalculator; params.hpp names the bridge's argument binding;
// register*.cpp and module.cpp do the set-up.
#pragma once

#include "bridge/frames/bin_codes.hpp"

#include "bridge/bridge.hpp"
#include "bridge/frames/frame_set.hpp"
#include "params.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orvane::gains_desk {

namespace py = pybind11;

inline constexpr const char* kModuleName = "Orvane.Eval.Gains_Desk";
inline constexpr const char* kModelScore = "_mdl_scr";
inline constexpr const char* kBinNum = "_bin_num";
inline constexpr const char* kBinRange = "_bin_range";
inline constexpr const char* kGrandSummary = "Grand Summary";
inline constexpr const char* kNoScoreSource =
    "No score source for a grouped table: give `score`, or `model` together with `varlist`.";

// The module object (made at load); names bound at load (super_binning,
// calc_woe, ...) are looked up in it at call time.
py::module_& module();
py::object module_attr(const char* name);

// Every setting of a gains-table call; each function reads what it takes.
struct GainsArgs {
  py::object data, dep, score = py::none(), model = py::none(), varlist = py::none();
  py::object nbins = py::int_(10), precision = py::int_(5), min_bin_prop = py::float_(0.05);
  py::object include_missing = py::bool_(true), equal_freq = py::bool_(true),
             chi2_method = py::bool_(false), chi2_p = py::float_(0.95),
             init_equi_bins = py::int_(100), fillna = py::int_(-999999), spec_values;
  py::object retSummary = py::bool_(false), tree_binning = py::bool_(false),
             random_state = py::int_(42), ascending = py::bool_(false),
             withSummary = py::bool_(false), add_func = py::none();
  // get_gains_table only
  py::object grp_name = py::none(), min_data_size = py::int_(100), grp_colname = py::none(),
             sync_range = py::bool_(true), wholeGroup = py::bool_(false);
  // custom-metric tables only
  py::object eval_metrics, metric_agg_func = py::str("mean");
  // `data` is a frame of the call's own (a segment's rows) that the caller
  // never sees, so bin columns need not be written into it.
  bool private_data = false;
  // The target column has been checked to hold 0, 1 or missing values.
  bool target_checked = false;
};

// A settings field and the parameter it is read from.
template <class T>
struct Field {
  py::object T::* member;
  const char* name;
};

// Reads the listed parameters of a call into their fields of `into`.
template <class T, std::size_t N>
void read_fields(const Args& x, T& into, const Field<T> (&fields)[N]) {
  for (const Field<T>& f : fields) into.*f.member = x[f.name];
}

// The super_binning keywords of one score, as the gains tables and the
// cross-risk table pass them: the frame, the score column, the target, the
// score's bin count, precision and smallest bin share, the binning options
// of the settings `a` (missing values, equal frequency, chi-square merging,
// initial bins, fill value, special values, tree binning, seed), the edges
// returned, the bin column names and the direction.
template <class Settings>
py::dict score_cut_kwargs(const Settings& a, py::handle data, py::handle score, py::handle nbins,
                          py::handle precision, py::handle min_bin_prop, py::object bin_colnames,
                          py::handle ascending) {
  py::dict kw;
  kw["data"] = data;
  kw["score"] = score;
  kw["dep"] = a.dep;
  kw["nbins"] = nbins;
  kw["precision"] = precision;
  kw["min_bin_prop"] = min_bin_prop;
  kw["include_missing"] = a.include_missing;
  kw["equal_freq"] = a.equal_freq;
  kw["chi2_method"] = a.chi2_method;
  kw["chi2_p"] = a.chi2_p;
  kw["init_equi_bins"] = a.init_equi_bins;
  kw["fillna"] = a.fillna;
  kw["spec_values"] = a.spec_values;
  kw["tree_binning"] = a.tree_binning;
  kw["random_state"] = a.random_state;
  kw["return_edges"] = true;
  kw["bin_colnames"] = std::move(bin_colnames);
  kw["ascending"] = ascending;
  return kw;
}

// super_binning of the score with the gains tables' bin columns: the binned frame.
py::object bin_score(const GainsArgs& a);
// The super_binning keywords of the gains tables.
py::dict score_binning_kwargs(const GainsArgs& a);
// `table_of` applied to the score column, or to the model's score written
// into data[_mdl_scr] when no score is given; -1 (neither model nor
// varlist), -2 (no model) or -3 (no varlist) when there is no score source.
py::object on_score_source(const GainsArgs& a, py::object (*table_of)(const GainsArgs&));
// `table` with the "Grand Summary" line `row` (column -> one-element list)
// appended and its index levels named _bin_num and _bin_range.
py::object with_grand_summary(py::handle table, py::handle row);
// Refuses, before any work, a score column that is not numeric (TypeError
// naming it and its dtype) and, where the model gives the score, feature
// columns given as one text instead of a list.
void check_score_args(const GainsArgs& a);
// The error of a grouped call without a score source, raised up front.
void require_score_source(const GainsArgs& a);
// An empty frame with these columns and the two empty bin index levels.
py::object empty_table(py::handle columns);

// ---- custom-metric tables ------------------------------------------------------
py::object cust_table_scr(const GainsArgs& a);     // _get_gains_by_custom_metrics_scr
py::object cust_table_single(const GainsArgs& a);  // _get_cust_gains_table_single
py::object cust_table(const GainsArgs& a);         // get_gains_table_by_cust_metrics
void def_custom(py::module_& m);
void def_cross(py::module_& m);

// ---- bin codes ---------------------------------------------------------------
// The distinct (bin number, label) pairs of a binned frame in ascending order
// (missing keys last) and each row's position among them.
struct BinKeys {
  std::vector<std::int32_t> codes;   // per row
  std::vector<py::object> nums, labels;  // per distinct pair, ascending
  std::vector<bool> missing;             // per pair: either key missing
};
BinKeys read_bin_keys(py::handle frame, py::handle num_col, py::handle lab_col);
// A score binned for tabulation: each row's bin as a position among the
// bins (-1: the row is not in the binned frame), the bins' numbers and
// labels, and the frame the score and target are read from. The codes come
// straight from the binning engine where super_binning is the one bound at
// load and no chi-square pass is asked for; otherwise super_binning runs
// and its bin columns are read back (read_bin_keys). Without `need_frame`
// (the binned frame is never seen: missing scores dropped, no add_func) no
// frame is made at all: `frame` is None and `source` is the caller's data.
struct BinnedScore {
  py::object frame;   // the BinnedFrame, or None when none was made
  py::object source;  // where the score and target columns are read
  py::object code_array;                 // owner of `codes` when they came as an array
  std::vector<std::int32_t> own_codes;   // owner otherwise
  const std::int32_t* codes = nullptr;
  std::size_t n = 0;
  std::vector<py::object> nums, labels;  // per position
};
BinnedScore bin_for_table(py::dict kw, bool need_frame);
// Refuses, before the binning engine sees it, a score column that is not
// numeric (TypeError naming it and its dtype), and a numeric score column whose
// values (of the rows `rows` keeps, a bool array; None: all) fall in no bin:
// -inf (every bin is open on the left), and with chi-square merging any
// infinity. ValueError naming the column.
void check_binnable_score(py::handle data, py::handle score, py::handle chi2_method,
                          py::handle rows = py::none());
// Refuses a gains-table target column holding anything but 0, 1 or a
// missing value (ValueError naming the column and the first such value).
// A frame without the column is left to the binning step's key error.
void check_binary_target(py::handle data, py::handle dep);
// Remembers super_binning as bound at load and the engine's coded entry.
void remember_binning_entries(py::handle super_binning, py::handle bin_codes);
// The calc_woe and calc_iv bound at load (utils' own): while the module's
// names are still these, the gains table computes their columns itself.
void remember_woe_functions(py::handle calc_woe, py::handle calc_iv);
// The engine's codes of one score: the BinCodes of _bin_codes (read by name,
// bridge/frames/bin_codes.hpp), or None where it does not apply.
py::object coded_binning(py::dict kw, bool write, py::handle rows);
// The codes (kept alive by `owner`), bin numbers and labels of engine codes
// whose codes are not None.
struct CodedBins {
  py::object owner;
  const std::int32_t* codes = nullptr;
  std::size_t n = 0;
  std::vector<py::object> nums, labels;  // per position
};
CodedBins coded_bins(const bridge::BinCodes& c);
// fn(const T* target) with the column's values in their own dtype where
// numpy holds them plainly (ints, unsigned ints, bools, floats), else as
// float64; the column is kept alive for the call.
template <class Fn>
decltype(auto) with_target(py::handle column, Fn&& fn) {
  py::object dtype = column.attr("dtype");
  if (py::isinstance(dtype, bridge::numpy().attr("dtype"))) {
    const char kind = py::str(dtype.attr("kind")).cast<std::string>()[0];
    const auto size = dtype.attr("itemsize").cast<int>();
    py::object values = column.attr("to_numpy")();
    auto typed = [&](auto tag) -> decltype(auto) {
      using T = decltype(tag);
      auto arr = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(values);
      if (!arr) throw py::error_already_set();
      return fn(arr.data(), static_cast<std::size_t>(arr.size()));
    };
    if (kind == 'i' && size == 8) return typed(std::int64_t{});
    if (kind == 'i' && size == 4) return typed(std::int32_t{});
    if (kind == 'i' && size == 2) return typed(std::int16_t{});
    if (kind == 'i' && size == 1) return typed(std::int8_t{});
    if (kind == 'u' && size == 8) return typed(std::uint64_t{});
    if (kind == 'u' && size == 4) return typed(std::uint32_t{});
    if (kind == 'u' && size == 2) return typed(std::uint16_t{});
    if (kind == 'u' && size == 1) return typed(std::uint8_t{});
    if (kind == 'b' && size == 1) return typed(bool{});
    if (kind == 'f' && size == 8) return typed(double{});
    if (kind == 'f' && size == 4) return typed(float{});
  }
  bridge::DoubleColumn y = bridge::as_double_column(column);
  return fn(y.data, y.size);
}
// The two-level index ("_bin_num", "_bin_range") of the pairs.
py::object bin_index(const BinKeys& keys, py::handle num_name, py::handle lab_name);
// Row positions of every code, ascending within a code (negative codes left out).
std::vector<std::vector<std::int64_t>> rows_by_code(const std::vector<std::int32_t>& codes,
                                                    std::size_t k);

// ---- tables --------------------------------------------------------------------
py::object gains_table_scr(const GainsArgs& a);     // _get_gains_table_scr
py::object gains_table_single(const GainsArgs& a);  // _get_gains_table_single
py::object gains_table(const GainsArgs& a);         // get_gains_table
// The GainsSummary column names in order.
const std::vector<std::string>& summary_columns();

// Writes model.predict_proba(data[varlist])[:, 1] into data[name].
void write_model_score(py::handle data, py::handle model, py::handle varlist, const char* name);
// model.predict_proba(data[varlist])[:, 1].
py::object model_score(py::handle data, py::handle model, py::handle varlist);
// A column `name` of `frame` under the door's rule of a column label: a
// label that is no str and that `frame` lacks is the door's TypeError, one
// it lacks the KeyError a column name missing from its frame gets at the door
// ("varlist 'f1' is not a column of data"), and one it holds twice the door's
// ValueError ("data has more than one column labelled 'f1'"). For the columns
// the door cannot check up front: the model's features, read only where the
// model gives the score (a score column leaves them unused, whatever they
// name), and the columns an aggregation or an object's settings name.
void require_column(py::handle frame, const std::string& frame_name, const char* arg,
                    py::handle name);
// The same for each of `names`, in order.
void require_columns(py::handle frame, const std::string& frame_name, const char* arg,
                     py::handle names);

// ---- segments -------------------------------------------------------------------
// The distinct values of a segment column in ascending order (missing last)
// with the rows holding each; values with fewer than `min_size` rows left out.
struct Segment {
  py::object value;
  std::vector<std::int64_t> rows;
};
std::vector<Segment> segments_of(py::handle data, py::handle column, py::handle min_size);
// The same split as codes: each row's code, each code's row count, and the
// codes and values of the kept segments in segment order.
struct SegmentSplit {
  std::vector<std::int32_t> codes;
  std::vector<std::size_t> sizes;
  std::vector<std::size_t> kept;
  std::vector<py::object> values;
};
SegmentSplit split_segments(py::handle data, py::handle column, py::handle min_size);
// Whether the kept segments from `from` on of a grouped table on shared edges
// are tabulated together by synced_tables: a float64 score column read by
// the package's own binning and WOE functions, no add_func, summaries,
// special values or tree binning, and a score in every such segment.
bool synced_serves(const GainsArgs& a, const SegmentSplit& split, std::size_t from);
// Their tables stacked (as the separate tables would be), with the segment
// value in column `grp_col`; `a` holds the shared edges as its bins.
py::object synced_tables(const GainsArgs& a, const SegmentSplit& split, std::size_t from,
                         py::handle grp_col);
// A 1-D numpy array's values of each kept segment, in row order: views of
// one buffer holding the kept segments one after the other.
std::vector<py::object> gather_segments(const SegmentSplit& split, py::handle values);
// data.take(rows): a new frame of those rows, index kept.
py::object take_rows(py::handle data, const std::vector<std::int64_t>& rows);

// ---- registration ---------------------------------------------------------------
// The first parameters of the single and grouped tables that take a score or
// a model: data, dep, nbins, precision, min_bin_prop, include_missing, score,
// model, varlist, equal_freq, chi2_method.
std::vector<Param> source_head();
// The segment parameters of the grouped tables: grp_name, min_data_size,
// grp_colname, sync_range.
std::vector<Param> segment_params();
// Reads the segment parameters into `a`.
void read_segment_args(const Args& x, GainsArgs& a);
// Reads the settings every gains-table function takes into `a`: data, dep,
// score, the binning settings, ascending and withSummary.
void read_table_args(const Args& x, GainsArgs& a);
void def_tables(py::module_& m);
void def_calculator(py::module_& m);

}  // namespace orvane::gains_desk
