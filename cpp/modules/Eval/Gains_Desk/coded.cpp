// Bins of a score taken straight from the binning engine as codes (its
// _bin_codes entry), so the per-row number and label objects need not be
// read back; super_binning and read_bin_keys where that entry does not apply.
#include "gains_desk.hpp"

namespace orvane::gains_desk {

namespace {
py::object* g_super_binning = nullptr;
py::object* g_bin_codes = nullptr;

// The keywords of _bin_codes, taken from super_binning's.
constexpr const char* kCodedKeys[] = {"data",          "score",         "dep",
                                      "nbins",         "precision",     "min_bin_prop",
                                      "include_missing", "equal_freq",  "spec_values",
                                      "tree_binning",  "random_state",  "ascending",
                                      "bin_colnames"};
}  // namespace

void remember_binning_entries(py::handle super_binning, py::handle bin_codes) {
  g_super_binning = new py::object(py::reinterpret_borrow<py::object>(super_binning));
  g_bin_codes = new py::object(py::reinterpret_borrow<py::object>(bin_codes));
}

py::object coded_binning(py::dict kw, bool write, py::handle rows) {
  if (!g_bin_codes || g_bin_codes->is_none()) return py::none();
  // Only the engine's own super_binning, bound at load, is stood in for.
  if (!module_attr("super_binning").is(*g_super_binning)) return py::none();
  const int chi2 = PyObject_IsTrue(py::object(kw["chi2_method"]).ptr());
  if (chi2 != 0) {
    if (chi2 < 0) PyErr_Clear();  // super_binning reports it
    return py::none();
  }
  py::dict ck;
  for (const char* k : kCodedKeys) ck[k] = kw[k];
  ck["write"] = write;
  ck["rows"] = rows;
  try {
    return (*g_bin_codes)(**ck);
  } catch (py::error_already_set&) {
    // Nothing was written: super_binning itself runs and reports the
    // failure in its own words.
    return py::none();
  }
}

CodedBins coded_bins(const py::tuple& t) {
  CodedBins out;
  auto codes = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(t[2]);
  if (!codes) throw py::error_already_set();
  out.codes = codes.data();
  out.n = static_cast<std::size_t>(codes.size());
  out.owner = codes;
  const long first = t[4].cast<long>();
  py::list labels = t[3];
  for (std::size_t j = 0; j < py::len(labels); ++j) {
    out.nums.push_back(py::int_(first + static_cast<long>(j)));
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
    py::tuple t = r;
    if (!t[2].is_none()) {
      b.frame = t[0];
      b.source = b.frame.is_none() ? py::object(kw["data"]) : b.frame;
      CodedBins cb = coded_bins(t);
      b.code_array = std::move(cb.owner);
      b.codes = cb.codes;
      b.n = cb.n;
      b.nums = std::move(cb.nums);
      b.labels = std::move(cb.labels);
      return b;
    }
    frame = t[0];  // a degenerate column, binned and written: read back below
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
