// _bin_codes: the first pass of super_binning for callers inside the package
// that tabulate the bins right away (the gains and cross-risk tables). Each
// row's bin comes back as a position among the interval labels, so the
// caller need not read the per-row number and label objects back.
//
// write true: super_binning without chi-square merging, as it is (the same
//   frame, columns, edges and errors), plus the codes over the returned
//   frame's rows and the labels.
// write false: the same cut, codes and labels for a caller that never looks
//   at the binned frame: nothing is written and no frame is made. `rows`
//   (None or a bool array over the frame's rows) stands for the frame of
//   those rows, as if data.loc[rows] had been given; rows outside it, and
//   with include_missing false rows whose score is missing, get code -1.
//   Only a float64 score column without tree binning is cut this way (rows
//   only with include_missing false); otherwise None comes back and the
//   caller bins through super_binning.
#include "core/binning.hpp"
#include "core/thread_pool.hpp"
#include "cutkit.hpp"

#include <cmath>

namespace orvane::cutkit {

namespace {

py::object codes_array(RowVec<std::int32_t>&& v) {
  auto* heap = new RowVec<std::int32_t>(std::move(v));
  py::capsule owner(heap, [](void* p) { delete static_cast<RowVec<std::int32_t>*>(p); });
  return py::array_t<std::int32_t>({static_cast<py::ssize_t>(heap->size())},
                                   {sizeof(std::int32_t)}, heap->data(), owner);
}

[[noreturn]] void raise_no_bin() {
  // A row outside every bin, as the number column would report it.
  bridge::raise_value_error("cannot convert float NaN to integer");
}

py::tuple coded_result(py::object frame, py::object edges, py::object codes, py::object labels,
                       long first) {
  return py::make_tuple(std::move(frame), std::move(edges), std::move(codes), std::move(labels),
                        py::int_(first));
}

py::object bin_codes_written(py::object data, py::object score, py::object dep, py::object nbins,
                             int precision, py::object min_bin_prop, Truthy include_missing,
                             Truthy equal_freq, py::object spec_values, Truthy tree_binning,
                             py::object random_state, Truthy ascending, py::object bin_colnames) {
  RowVec<std::int32_t> codes;
  py::list labels;
  py::tuple r = run_binning_coded(data, score, nbins, precision, min_bin_prop, include_missing,
                                  equal_freq, bin_colnames, ascending, true, false, tree_binning,
                                  dep, random_state, spec_values, &codes, &labels);
  if (py::len(labels) == 0) {  // degenerate column: one bin, no cut
    return coded_result(r[0], r[1], py::none(), py::none(), include_missing ? 0 : 1);
  }
  return coded_result(r[0], r[1], codes_array(std::move(codes)), labels, include_missing ? 0 : 1);
}

py::object bin_codes_unwritten(py::object data, py::object score, py::object nbins, int precision,
                               py::object min_bin_prop, bool include_missing, bool equal_freq,
                               py::object spec_values, bool tree_binning, py::object dep,
                               py::object random_state, bool ascending, py::object rows) {
  if (tree_binning || (include_missing && !rows.is_none())) return py::none();
  const std::size_t n = py::len(data);
  std::vector<std::uint8_t> mask;
  std::size_t n_given = n;
  if (!rows.is_none()) {
    auto m = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(rows);
    if (!m || static_cast<std::size_t>(m.size()) != n) return py::none();
    mask.assign(m.data(), m.data() + n);
    n_given = 0;
    for (std::uint8_t b : mask) n_given += b ? 1 : 0;
  }
  const long first = include_missing ? 0 : 1;
  RowVec<std::int32_t> codes(n);
  auto degenerate = [&](const char* label) {
    for (std::size_t i = 0; i < n; ++i) codes[i] = mask.empty() || mask[i] ? 0 : -1;
    py::list labels;
    labels.append(py::str(label));
    return coded_result(py::none(), py::list(), codes_array(std::move(codes)), labels, first);
  };
  const char* one_bin = include_missing ? "Missing" : "All";
  if (py::len(data.attr("columns")) == 0) return py::none();
  if (n_given == 0) return degenerate(one_bin);
  py::object s = data[score];
  py::handle pd = bridge::pandas();
  if (!py::isinstance(s, pd.attr("Series"))) return py::none();
  py::object dtype = s.attr("dtype");
  if (!dtype.equal(bridge::numpy().attr("dtype")("float64"))) return py::none();
  bridge::DoubleColumn x = bridge::as_double_column(s);
  if (x.size != n) return py::none();
  // Rows given whose score is present, per chunk: the working values are
  // these rows in order, so the counts before a chunk give its first value.
  const std::uint8_t* given = mask.empty() ? nullptr : mask.data();
  std::vector<std::size_t> kept_in(core::chunk_count(n), 0);
  std::size_t used = 0;
  {
    py::gil_scoped_release nogil;
    used = core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
      std::size_t m = 0;
      for (std::size_t i = b; i < e; ++i) m += (!given || given[i]) && !std::isnan(x.data[i]);
      kept_in[c] = m;
    });
  }
  std::size_t kept = 0;
  for (std::size_t c = 0; c < used; ++c) kept += kept_in[c];
  if (kept == 0) return degenerate(one_bin);

  check_nbins_type(nbins);
  if (is_py_int(nbins)) nbins = get_max_nbins_rows(py::int_(n_given), nbins, min_bin_prop);
  QuickArgs a;
  a.data = data;
  a.column = score;
  a.labels = py::none();
  a.nbins = nbins;
  a.precision = precision;
  a.equal_freq = equal_freq;
  a.right = true;
  a.include_lowest = false;
  a.min_bin_prop = py::float_(0.05);
  a.ascending = ascending;
  a.include_missing = include_missing;
  a.tree_binning = false;
  a.target = dep;
  a.random_state = random_state;
  a.fillna = py::int_(-999999);
  a.spec_values = spec_values;
  a.want_codes = false;
  a.keep_index = false;
  if (!mask.empty()) a.row_mask = mask.data();
  // Without missing rows the bin-count cap counts the frame left after they
  // are dropped.
  if (!include_missing) a.cap_rows = py::int_(kept);
  QuickCut qc = quick_cut(a);
  if (qc.empty) {
    bridge::raise_value_error("Column " + bridge::py_repr(score) +
                              " has no value left to bin: every kept value is a special value");
  }
  py::list labels = get_bin_range(qc.edges, py::int_(precision), py::bool_(ascending),
                                  py::str("("), py::str("]"));
  const std::size_t k = py::len(labels);
  const std::vector<double>& edges = qc.cut_edges;
  const auto top = static_cast<std::int64_t>(qc.n_categories) - 1;
  const double* work = qc.work.data();
  std::vector<std::uint8_t> bad(kept_in.size(), 0);
  {
    py::gil_scoped_release nogil;
    std::vector<std::size_t> start(used + 1, 0);
    for (std::size_t c = 0; c < used; ++c) start[c + 1] = start[c] + kept_in[c];
    // pandas.cut's rule: closed on the right, a value outside the edges in
    // no bin.
    core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
      std::int32_t* out = codes.data();
      std::size_t w = include_missing ? b : start[c];
      for (std::size_t i = b; i < e; ++i) {
        if (!include_missing && ((given && !given[i]) || std::isnan(x.data[i]))) {
          out[i] = -1;
          continue;
        }
        std::int64_t code = -1;
        core::cut_codes(work + w++, 1, edges, true, false, &code);
        if (code >= 0 && !ascending) code = top - code;
        if (code < 0 || static_cast<std::size_t>(code) >= k) {
          bad[c] = 1;
          out[i] = -1;
          continue;
        }
        out[i] = static_cast<std::int32_t>(code);
      }
    });
  }
  for (std::uint8_t b : bad) {
    if (b) raise_no_bin();
  }
  return coded_result(py::none(), qc.edges, codes_array(std::move(codes)), labels, first);
}

}  // namespace

void def_bin_codes(py::module_& m) {
  orvane::bridge::def_function(
      m, "_bin_codes",
      [](py::object data, py::object score, py::object dep, py::object nbins, Precision precision,
         py::object min_bin_prop, Truthy include_missing, Truthy equal_freq,
         py::object spec_values, Truthy tree_binning, py::object random_state, Truthy ascending,
         py::object bin_colnames, Truthy write, py::object rows) -> py::object {
        if (write) {
          return bin_codes_written(data, score, dep, nbins, precision, min_bin_prop,
                                   include_missing, equal_freq, spec_values, tree_binning,
                                   random_state, ascending, bin_colnames);
        }
        return bin_codes_unwritten(data, score, nbins, precision, min_bin_prop, include_missing,
                                   equal_freq, spec_values, tree_binning, dep, random_state,
                                   ascending, rows);
      },
      py::arg("data"), py::arg("score"), py::arg("dep"), py::arg("nbins"), py::arg("precision"),
      py::arg("min_bin_prop"), py::arg("include_missing"), py::arg("equal_freq"),
      py::arg("spec_values"), py::arg("tree_binning"), py::arg("random_state"),
      py::arg("ascending"), py::arg("bin_colnames"), py::arg("write"),
      py::arg("rows") = py::none(),
      "Internal: the first binning pass with each row's label position; returns (frame or None, "
      "edges, codes or None, labels or None, first bin number), or None when the unwritten cut "
      "does not apply.");
}

}  // namespace orvane::cutkit
