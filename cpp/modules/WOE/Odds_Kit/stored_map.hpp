// Stored bins of one variable of a mapping table (edges parsed back from the
// interval labels, bracket style, label -> WOE) and the native re-binning of a
// column on them, shared by Odds_Kit's mapping and the chart summaries of
// Odds_Chart_Kit. The callers hand in the binning engine's label functions.
#pragma once

#include "bridge/runtime/gil.hpp"
#include "bridge/bridge.hpp"
#include "core/binning.hpp"
#include "core/woe_map.hpp"

#include <limits>
#include <string>
#include <vector>

namespace orvane::odds {

namespace py = pybind11;
namespace br = orvane::bridge;

inline constexpr int kMapDecimals = 5;

// The stored bins of one variable: edges, bracket style and label -> WOE.
struct StoredBins {
  std::vector<double> cuts;
  bool include_lowest = false, right = true;
  py::dict woe_by_label;
};

// The variable's rows of a stacked mapping table; none is the IndexError the
// lookup of its first label meets.
inline py::object variable_rows(py::object table, py::handle var) {
  // A boolean mask, never query text: any name (numbers, quotes) selects its rows.
  py::object rows = table[br::rows_labelled(table["VAR"], var)];
  if (py::len(rows) == 0) {
    PyErr_SetString(
        PyExc_IndexError,
        ("the WOE mapping table has no rows for the variable " + br::py_repr(var)).c_str());
    throw py::error_already_set();
  }
  return rows;
}

inline StoredBins stored_bins(py::object table, py::object var, py::handle get_bin_range_list) {
  py::object rows = variable_rows(table, var);
  py::object first = rows["BIN_RANGE"].attr("iloc")[py::int_(0)];
  // The binning's whole-column bins of a variable that had no value: no
  // edges to re-bin on (the label parse would fail on the word).
  for (const char* whole : {"All", "Missing"}) {
    if (first.equal(py::str(whole))) {
      br::raise_value_error("the stored bin of " + br::py_repr(var) + " is " + br::py_repr(first) +
                            ", no interval (the variable had no value when its table was made), "
                            "so it cannot be mapped");
    }
  }
  StoredBins sb;
  sb.include_lowest = !py::object(first[py::int_(0)]).equal(py::str("("));
  sb.right = !py::object(first[py::int_(-1)]).equal(py::str(")"));
  py::list cols;
  for (const char* c : {"BIN_NUM", "BIN_RANGE", "WOE", "N"}) cols.append(c);
  py::object sel = rows[cols].attr("copy")();
  py::list edges = get_bin_range_list(sel, py::arg("col") = "BIN_RANGE");
  py::list labels = sel["BIN_RANGE"].attr("tolist")();
  py::list woes = sel["WOE"].attr("tolist")();
  for (std::size_t j = 0; j < labels.size(); ++j) sb.woe_by_label[labels[j]] = woes[j];
  sb.cuts = {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  for (py::handle e : edges) sb.cuts.push_back(py::float_(py::reinterpret_borrow<py::object>(e)));
  sb.cuts = core::sorted_unique(std::move(sb.cuts));
  return sb;
}

inline double woe_of(const py::dict& lookup, py::handle label) {
  PyObject* v = PyDict_GetItemWithError(lookup.ptr(), label.ptr());
  if (!v) {
    if (PyErr_Occurred()) throw py::error_already_set();
    return std::nan("");
  }
  return py::float_(py::reinterpret_borrow<py::object>(v));
}

inline bool is_float64(py::handle series) {
  py::object dtype = series.attr("dtype");
  return dtype.equal(br::numpy().attr("dtype")("float64"));
}

// A column re-binned on stored edges: each row's bin and WOE, the per-bin
// summary, and the labels run_binning writes for these edges.
struct MappedColumn {
  core::MapSettings ms;
  py::list labels;
  py::array_t<double> woe;  // one WOE per row, handed to pandas as it is
  std::vector<std::int64_t> codes;
  core::MapSummary sum;
};

// The settings of a re-binning on stored bins (edges, bracket style, WOE per
// bin; the rounding is set by map_sources), and into `labels` the labels
// run_binning writes for these edges.
inline core::MapSettings map_settings(const StoredBins& sb, py::handle get_bin_range,
                                      py::list& labels) {
  core::MapSettings ms;
  py::object edges = br::to_numpy<double>(std::vector<double>(sb.cuts));
  labels = get_bin_range(edges, kMapDecimals, true, py::str(sb.include_lowest ? "[" : "("),
                         py::str(sb.right ? "]" : ")"));
  ms.edges = sb.cuts;
  ms.right = sb.right;
  ms.include_lowest = sb.include_lowest;
  for (py::handle lab : labels) ms.bin_woe.push_back(woe_of(sb.woe_by_label, lab));
  return ms;
}

// The column as the pass reads it: `raw` as it stands and `src`, the values
// to cut. A float64 column is read where it stands (NaN is its only missing
// marker) and rounded in the pass; others are rounded by pandas first.
inline void map_sources(py::handle series, core::MapSettings& ms, br::DoubleColumn& raw,
                        br::DoubleColumn& src) {
  ms.round_values = is_float64(series);
  if (ms.round_values) {
    raw.array = br::DoubleArray::ensure(series.attr("to_numpy")());
    if (!raw.array) throw py::error_already_set();
    raw.data = raw.array.data();
    raw.size = static_cast<std::size_t>(raw.array.size());
    src = raw;
  } else {
    raw = br::as_double_column(series);
    src = br::as_double_column(series.attr("round")(kMapDecimals));
  }
}

// ValueError naming a variable whose values fall in no stored bin: the
// infinity beyond the open outer end (-inf below "(-inf, a]", inf above
// "[a, inf)").
[[noreturn]] inline void refuse_outside(py::handle var, const core::MapSettings& ms) {
  const std::string which = ms.right ? "-inf" : "inf";
  br::raise_value_error("variable " + br::py_repr(var) + " holds " + which +
                        ", which falls in no bin of its stored intervals");
}

inline MappedColumn map_column(py::object series, const StoredBins& sb, py::handle get_bin_range,
                               bool want_codes, py::handle var) {
  MappedColumn mc;
  mc.ms = map_settings(sb, get_bin_range, mc.labels);
  br::DoubleColumn raw, src;
  map_sources(series, mc.ms, raw, src);
  mc.woe = py::array_t<double>(static_cast<py::ssize_t>(raw.size));
  double* out = mc.woe.mutable_data();
  if (want_codes) mc.codes.resize(raw.size);
  {
    orvane::bridge::ReleaseGil nogil;  // plain buffers only
    mc.sum = core::map_woe_pass(mc.ms, src.data, raw.data, raw.size, out,
                                want_codes ? mc.codes.data() : nullptr);
  }
  // A value in no interval stops the mapping before anything is written.
  if (mc.sum.outside > 0) refuse_outside(var, mc.ms);
  return mc;
}

}  // namespace orvane::odds
