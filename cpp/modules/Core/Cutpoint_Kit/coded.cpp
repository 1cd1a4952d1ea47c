// _bin_codes: the first pass of super_binning for callers inside the package
// that tabulate the bins right away (the gains and cross-risk tables). Each
// row's bin comes back as a position among the interval labels, so the
// caller need not read the per-row number and label objects back. The result
// is a bridge::BinCodes (bridge/frames/bin_codes.hpp), which the caller reads by name.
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
//   only with include_missing false), as checks before any work decide;
//   otherwise None comes back and the caller bins through super_binning.
//   A `rows` that is not one flag per row of the frame is a ValueError.
#include "bridge/runtime/gil.hpp"
#include "bridge/frames/bin_codes.hpp"
#include "core/binning.hpp"
#include "core/thread_pool.hpp"
#include "cutkit.hpp"

#include <cmath>

namespace orvane::cutkit {

namespace {

py::object bin_codes_written(const ColumnBinning& b) {
  RowVec<std::int32_t> codes;
  py::list labels;
  py::tuple r = run_binning_coded(b, &codes, &labels);
  bridge::BinCodes out{.frame = r[0], .edges = r[1], .first = b.include_missing ? 0 : 1};
  if (py::len(labels) != 0) {  // else a degenerate column: one bin, no cut
    out.codes = bridge::to_numpy(std::move(codes));
    out.labels = labels;
  }
  return bridge::to_python(out);
}

// The rows the unwritten cut is asked about: `rows` (None: all) as a mask.
struct GivenRows {
  std::vector<std::uint8_t> mask;  // empty: every row
  std::size_t n_given = 0;
};

GivenRows given_rows(py::handle rows, std::size_t n) {
  GivenRows g;
  g.n_given = n;
  if (rows.is_none()) return g;
  auto m = py::array_t<bool, py::array::c_style | py::array::forcecast>::ensure(rows);
  if (!m || static_cast<std::size_t>(m.size()) != n) {
    bridge::raise_value_error("rows must be a boolean array with one flag per row of data");
  }
  g.mask.assign(m.data(), m.data() + n);
  g.n_given = 0;
  for (std::uint8_t v : g.mask) g.n_given += v ? 1 : 0;
  return g;
}

// Whether the unwritten cut serves this call: a frame with columns, and a
// float64 score column (one Series of the frame's length) unless no row is
// given (one bin, whatever the column). Checked before any work, so that
// every call it takes it cuts to the end; the others go to super_binning.
bool unwritten_cut_serves(const CutSettings& s, const GivenRows& g) {
  if (py::len(s.data.attr("columns")) == 0) return false;
  if (g.n_given == 0) return true;
  py::object col = s.data[s.column];
  if (!py::isinstance(col, bridge::pandas().attr("Series"))) return false;
  if (py::len(col) != py::len(s.data)) return false;
  py::object dtype = col.attr("dtype");
  return dtype.equal(bridge::numpy().attr("dtype")("float64"));
}

// Each given row with a present score, counted per chunk of rows: the
// working values are these rows in order, so the counts before a chunk give
// the position of its first value.
struct KeptRows {
  std::vector<std::size_t> in_chunk;
  std::size_t chunks = 0, total = 0;
};

KeptRows kept_rows(const double* x, std::size_t n, const std::uint8_t* given) {
  KeptRows k;
  k.in_chunk.assign(core::chunk_count(n), 0);
  {
    orvane::bridge::ReleaseGil nogil;
    k.chunks = core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
      std::size_t m = 0;
      for (std::size_t i = b; i < e; ++i) m += (!given || given[i]) && !std::isnan(x[i]);
      k.in_chunk[c] = m;
    });
  }
  for (std::size_t c = 0; c < k.chunks; ++c) k.total += k.in_chunk[c];
  return k;
}

// Every given row in the one bin of a degenerate column.
py::object one_bin_codes(const GivenRows& g, std::size_t n, bool include_missing) {
  RowVec<std::int32_t> codes(n);
  for (std::size_t i = 0; i < n; ++i) codes[i] = g.mask.empty() || g.mask[i] ? 0 : -1;
  py::list labels;
  labels.append(py::str(include_missing ? "Missing" : "All"));
  return bridge::to_python(bridge::BinCodes{.edges = py::list(),
                                            .codes = bridge::to_numpy(std::move(codes)),
                                            .labels = labels,
                                            .first = include_missing ? 0 : 1});
}

// Each row's label position from its working value, pandas.cut's rule
// (closed on the right, a value outside the edges in no bin); rows not given,
// or with a missing score when those are dropped, get -1. A kept row in no
// bin is the ValueError the number column would raise.
RowVec<std::int32_t> label_positions(const QuickCut& qc, const double* x, std::size_t n,
                                     const std::uint8_t* given, const KeptRows& kept,
                                     bool include_missing, bool ascending, std::size_t k) {
  RowVec<std::int32_t> codes(n);
  const std::vector<double>& edges = qc.cut_edges;
  const auto top = static_cast<std::int64_t>(qc.n_categories) - 1;
  const double* work = qc.work.data();
  std::vector<std::uint8_t> bad(kept.in_chunk.size(), 0);
  {
    orvane::bridge::ReleaseGil nogil;
    std::vector<std::size_t> start(kept.chunks + 1, 0);
    for (std::size_t c = 0; c < kept.chunks; ++c) start[c + 1] = start[c] + kept.in_chunk[c];
    core::run_row_chunks(n, [&](std::size_t b, std::size_t e, std::size_t c) {
      std::int32_t* out = codes.data();
      std::size_t w = include_missing ? b : start[c];
      for (std::size_t i = b; i < e; ++i) {
        if (!include_missing && ((given && !given[i]) || std::isnan(x[i]))) {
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
    if (b) raise_no_bin(&qc);
  }
  return codes;
}

py::object bin_codes_unwritten(const ColumnBinning& b, const GivenRows& g) {
  const std::size_t n = py::len(b.data);
  if (g.n_given == 0) return one_bin_codes(g, n, b.include_missing);
  bridge::DoubleColumn x = bridge::as_double_column(b.data[b.column]);
  const std::uint8_t* given = g.mask.empty() ? nullptr : g.mask.data();
  const KeptRows kept = kept_rows(x.data, n, given);
  if (kept.total == 0) return one_bin_codes(g, n, b.include_missing);

  check_nbins_type(b.nbins);
  QuickArgs a(b);
  // The cap can come back as a float with a whole value (368 // 18.4 is
  // 19.0); the cut takes it as the whole number it stands for, as
  // run_binning does, since the cut refuses a float count.
  if (is_py_int(b.nbins)) {
    a.nbins = py::int_(get_max_nbins_rows(py::int_(g.n_given), b.nbins, b.min_bin_prop));
  }
  a.want_codes = false;
  a.keep_index = false;
  a.row_mask = given;
  // Without missing rows the bin-count cap counts the frame left after they
  // are dropped.
  if (!b.include_missing) a.cap_rows = py::int_(kept.total);
  QuickCut qc = quick_cut(a);
  if (qc.empty) raise_only_special_values(b.column);
  py::list labels = get_bin_range(qc.edges, py::int_(b.precision), py::bool_(b.ascending),
                                  py::str("("), py::str("]"));
  RowVec<std::int32_t> codes = label_positions(qc, x.data, n, given, kept, b.include_missing,
                                               b.ascending, py::len(labels));
  return bridge::to_python(bridge::BinCodes{.edges = qc.edges,
                                            .codes = bridge::to_numpy(std::move(codes)),
                                            .labels = labels,
                                            .first = b.include_missing ? 0 : 1});
}

}  // namespace

// Kept for the package's callers rather than bound in the module's namespace.
void def_bin_codes(py::module_& m) {
  orvane::bridge::keep_function(
      m, "_bin_codes",
      [](py::object data, py::object score, py::object dep, py::object nbins, Precision precision,
         py::object min_bin_prop, Truthy include_missing, Truthy equal_freq, py::object spec_values,
         Truthy tree_binning, py::object random_state, Truthy ascending, py::object bin_colnames,
         Truthy write, py::object rows) -> py::object {
        check_bin_count(nbins, "nbins");
        // super_binning's first pass: right-closed bins, "(a, b]" labels.
        const ColumnBinning b(
            cut_settings(data, score, nbins, precision, equal_freq, true, false, ascending,
                         include_missing, tree_binning, dep, random_state, spec_values),
            min_bin_prop, bin_colnames);
        if (write) return bin_codes_written(b);
        // Not cut unwritten: tree binning, and given rows with missing scores binned.
        if (b.tree_binning || (b.include_missing && !rows.is_none())) return py::none();
        const GivenRows g = given_rows(rows, py::len(data));
        if (!unwritten_cut_serves(b, g)) return py::none();
        return bin_codes_unwritten(b, g);
      },
      py::arg("data"), py::arg("score"), py::arg("dep"), py::arg("nbins"), py::arg("precision"),
      py::arg("min_bin_prop"), py::arg("include_missing"), py::arg("equal_freq"),
      py::arg("spec_values"), py::arg("tree_binning"), py::arg("random_state"),
      py::arg("ascending"), py::arg("bin_colnames"), py::arg("write"), py::arg("rows") = py::none(),
      "Internal: the first binning pass with each row's label position, as a BinCodes named "
      "tuple (frame or None, edges, codes or None, labels or None, first bin number); None "
      "when the unwritten cut does not serve the call.");
}

}  // namespace orvane::cutkit
