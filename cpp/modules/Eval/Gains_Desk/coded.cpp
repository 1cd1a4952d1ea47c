// Bins of a score taken straight from the binning engine as codes (its
// _bin_codes entry), so the per-row number and label objects need not be
// read back; super_binning and read_bin_keys where that entry does not apply.
#include "bridge/frames/bin_codes.hpp"
#include "gains_desk.hpp"

#include <limits>

namespace orvane::gains_desk {

namespace {
py::object* g_super_binning = nullptr;
py::object* g_bin_codes = nullptr;

// The keywords of _bin_codes, taken from super_binning's.
constexpr const char* kCodedKeys[] = {
    "data",         "score",           "dep",         "nbins",       "precision",
    "min_bin_prop", "include_missing", "equal_freq",  "spec_values", "tree_binning",
    "random_state", "ascending",       "bin_colnames"};

// Whether a chi-square pass is certainly not asked for. Only flags whose
// truth cannot fail are read here; any other object goes to super_binning,
// which takes its truth itself (and reports one that fails).
bool surely_no_chi2(py::handle flag) {
  PyObject* f = flag.ptr();
  const bool plain = f == Py_None || PyBool_Check(f) || PyLong_Check(f) || PyFloat_Check(f);
  return plain && PyObject_IsTrue(f) == 0;
}
}  // namespace

void remember_binning_entries(py::handle super_binning, py::handle bin_codes) {
  g_super_binning = new py::object(py::reinterpret_borrow<py::object>(super_binning));
  g_bin_codes = new py::object(py::reinterpret_borrow<py::object>(bin_codes));
}

py::object coded_binning(py::dict kw, bool write, py::handle rows) {
  // Only the engine's own super_binning, bound at load, is stood in for.
  if (!module_attr("super_binning").is(*g_super_binning)) return py::none();
  if (!surely_no_chi2(kw["chi2_method"])) return py::none();
  py::dict ck;
  for (const char* k : kCodedKeys) ck[k] = kw[k];
  ck["write"] = write;
  ck["rows"] = rows;
  // The entry reports super_binning's own errors.
  return (*g_bin_codes)(**ck);
}

void check_binnable_score(py::handle data, py::handle score, py::handle chi2_method,
                          py::handle rows) {
  if (!data.attr("columns").attr("__contains__")(score).cast<bool>()) return;
  py::object col = data[score];
  if (!py::isinstance(col, bridge::pandas().attr("Series"))) return;
  // Dates, text and categories of text are not binned as numbers.
  bridge::require_numeric_variable(col, score);
  py::object dtype = col.attr("dtype");
  if (!py::isinstance(dtype, bridge::numpy().attr("dtype")) ||
      py::str(dtype.attr("kind")).cast<std::string>()[0] != 'f') {
    return;  // no infinities; anything else is the engine's to report
  }
  const bool chi2 = bridge::arg_bool(chi2_method);
  bridge::DoubleColumn s = bridge::as_double_column(col);
  const bool* keep = nullptr;
  py::array_t<bool> mask;
  if (!rows.is_none()) {
    mask = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(rows);
    if (!mask) throw py::error_already_set();
    if (static_cast<std::size_t>(mask.size()) == s.size) keep = mask.data();
  }
  bool neg = false, pos = false;
  for (std::size_t i = 0; i < s.size; ++i) {
    if (keep && !keep[i]) continue;
    neg = neg || s.data[i] == -std::numeric_limits<double>::infinity();
    pos = pos || s.data[i] == std::numeric_limits<double>::infinity();
  }
  const std::string name = bridge::py_repr(score);
  if (neg) {
    bridge::raise_value_error(
        "Score column " + name +
        " holds -inf, which falls in no bin (every bin is open on the left); mark such "
        "scores missing (NaN) or give them a finite value.");
  }
  if (pos && chi2) {
    bridge::raise_value_error("Score column " + name +
                              " holds inf, which chi-square merging (chi2_method) cannot bin; "
                              "mark such scores missing (NaN) or give them a finite value.");
  }
}

CodedBins coded_bins(const bridge::BinCodes& c) {
  CodedBins out;
  using Codes = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>;
  auto codes = Codes::ensure(c.codes);
  if (!codes) throw py::error_already_set();
  out.codes = codes.data();
  out.n = static_cast<std::size_t>(codes.size());
  out.owner = codes;
  py::list labels = c.labels;
  for (std::size_t j = 0; j < py::len(labels); ++j) {
    out.nums.push_back(py::int_(c.first + static_cast<long>(j)));
    out.labels.push_back(labels[j]);
  }
  return out;
}

BinnedScore bin_for_table(py::dict kw, bool need_frame) {
  BinnedScore b;
  py::object r = coded_binning(kw, need_frame, py::none());
  if (r.is_none() && !need_frame) r = coded_binning(kw, true, py::none());
  py::object frame;
  if (!r.is_none()) {
    const bridge::BinCodes c = bridge::bin_codes_from_python(r);
    if (!c.codes.is_none()) {
      b.frame = c.frame;
      b.source = b.frame.is_none() ? py::object(kw["data"]) : b.frame;
      CodedBins cb = coded_bins(c);
      b.code_array = std::move(cb.owner);
      b.codes = cb.codes;
      b.n = cb.n;
      b.nums = std::move(cb.nums);
      b.labels = std::move(cb.labels);
      return b;
    }
    frame = c.frame;  // a degenerate column, binned and written: read back below
  } else {
    frame = module_attr("super_binning")(**kw)[py::int_(0)];
  }
  BinKeys keys = read_bin_keys(frame, py::str(kBinNum), py::str(kBinRange));
  b.frame = frame;
  b.source = frame;
  b.own_codes = std::move(keys.codes);
  b.codes = b.own_codes.data();
  b.n = b.own_codes.size();
  b.nums = std::move(keys.nums);
  b.labels = std::move(keys.labels);
  return b;
}

}  // namespace orvane::gains_desk
