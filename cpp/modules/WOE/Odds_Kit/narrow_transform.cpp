// WOETransformer.transform without an out-of-time frame, missing values left
// out and quick (or tree) binning, as transform_single repeated gives it:
// each variable is binned on a frame of its own column and the target over
// the rows still kept, instead of on a copy of the whole frame that grows by
// one WOE column per variable. The binning drops the rows where the variable
// is missing (or keeps every row); the rows left after the last variable are
// taken from the frame once, with the same boolean selections the chain of
// copies would have made, and each variable's WOE column added (with its bin
// number and label columns where they are kept). Warnings come in the same
// order.
#include "bridge/frames/bin_codes.hpp"
#include "bridge/frames/frame_columns.hpp"
#include "checks.hpp"
#include "transformer.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace orvane::odds {

namespace {

// train_df[[var, dep]] over the rows kept so far (positions `kept`, all rows
// unless `subset`). Two plain numpy columns go in as arrays: views of the
// frame's own while every row is kept (the binning copies the frame before
// writing to it), taken by numpy otherwise; other columns through pandas.
py::object narrow_frame(py::object train_df, py::handle var, py::handle dep,
                        const py::array_t<std::int64_t>& kept, bool subset) {
  py::handle np = br::numpy();
  py::object var_s = train_df[var], dep_s = train_df[dep];
  auto plain = [&](py::handle series) {
    py::object dtype = series.attr("dtype");
    return py::isinstance(dtype, np.attr("dtype")) && !dtype.attr("hasobject").cast<bool>();
  };
  if (!plain(var_s) || !plain(dep_s)) {
    py::list pair;
    pair.append(var);
    pair.append(dep);
    py::object narrow = train_df[pair];
    return subset ? narrow.attr("take")(kept) : narrow;
  }
  py::object v = var_s.attr("to_numpy")(), d = dep_s.attr("to_numpy")();
  py::object index = train_df.attr("index");
  if (subset) {
    v = v.attr("take")(kept);
    d = d.attr("take")(kept);
    index = index.attr("take")(kept);
  }
  py::dict cols;
  cols[var] = v;
  cols[dep] = d;
  return br::pandas().attr("DataFrame")(cols, py::arg("index") = index, py::arg("copy") = false);
}

// The rows left after the last variable, known before any binning: each
// variable keeps the rows where it has a value, or every row when it has
// none there (its one bin).
std::vector<std::int64_t> rows_left(py::handle train_df, const py::list& vars) {
  const std::size_t n = py::len(train_df);
  std::vector<std::int64_t> rows(n);
  for (std::size_t i = 0; i < n; ++i) rows[i] = static_cast<std::int64_t>(i);
  for (py::handle var : vars) {
    py::array_t<bool> present = train_df[var].attr("notna")().attr("to_numpy")();
    const bool* pr = present.data();
    std::size_t m = 0;
    for (std::int64_t r : rows) m += pr[r] ? 1 : 0;
    if (m == 0) continue;
    std::size_t w = 0;
    for (std::int64_t r : rows) {
      rows[w] = r;  // kept when present: no branch on the data
      w += pr[r] ? 1 : 0;
    }
    rows.resize(w);
  }
  return rows;
}

// The walk over the variables: the rows still kept (positions in train_df,
// ascending) and the rows left after the last variable.
struct NarrowRows {
  py::array_t<std::int64_t> kept;
  bool dropped_any = false;
  std::vector<std::int64_t> final_rows;
};

// Narrows `rows.kept` to the `n_out` rows the binning of `var` kept: all of
// them, or those where the variable is present.
void follow_binning(py::handle narrow, std::size_t n_out, py::handle var, NarrowRows& rows) {
  const std::size_t n_in = py::len(narrow);
  if (n_out == n_in) return;
  py::array_t<bool> present = narrow[var].attr("notna")().attr("to_numpy")();
  std::size_t count = 0;
  for (py::ssize_t i = 0; i < present.size(); ++i) count += present.data()[i] ? 1 : 0;
  if (count != n_out) {
    br::raise(PyExc_RuntimeError,
              "binning " + name_text(var) + " kept rows other than those with a value");
  }
  rows.kept = rows.kept.attr("__getitem__")(present);
  rows.dropped_any = true;
}

// The bins of `var` over the narrow frame straight from the binning engine, as
// each row's label position, without the per-row bin number and label
// columns that the table would only read back and the path then drops. The
// same cut, bins, labels and errors as bin_with_settings gives; None where
// the engine does not cut so (tree binning, a score column other than
// float64): the frame is then binned as transform_single bins it.
std::optional<br::BinCodes> coded_bins(py::handle self, py::handle narrow, py::handle var,
                                       py::handle dep) {
  py::object seed = self.attr("tree_binning_seed");
  py::object r = peers().bin_codes(
      py::arg("data") = narrow, py::arg("score") = var, py::arg("dep") = dep,
      py::arg("nbins") = self.attr("nbins"), py::arg("precision") = self.attr("precision"),
      py::arg("min_bin_prop") = self.attr("min_bin_prop"),
      py::arg("include_missing") = self.attr("include_missing"),
      py::arg("equal_freq") = self.attr("equal_freq"),
      py::arg("spec_values") = self.attr("spec_values"),
      py::arg("tree_binning") = br::arg_bool(seed), py::arg("random_state") = seed,
      py::arg("ascending") = true,
      py::arg("bin_colnames") = py::make_tuple(bin_num_name(var), bin_range_name(var)),
      py::arg("write") = false);
  if (r.is_none()) return std::nullopt;
  br::BinCodes b = br::bin_codes_from_python(r);
  if (b.codes.is_none()) return std::nullopt;
  return b;
}

// The variable's table from its codes, as train_table gives it from the
// written columns: the groups are the bins that hold a row, in bin order
// (pandas' sorted groups of bin number and label); its ids cover the rows the
// written binning would have kept (those in a bin).
BinTable coded_table(py::handle narrow, py::handle var, py::handle dep, const br::BinCodes& b,
                     bool check) {
  auto codes = py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(
      b.codes);
  const std::int32_t* c = codes.data();
  const std::size_t n = static_cast<std::size_t>(codes.size());
  py::list labels(b.labels);
  const std::size_t k = py::len(labels);
  std::vector<std::int64_t> group(k, -1);
  for (std::size_t i = 0; i < n; ++i) {
    if (c[i] >= 0) group[static_cast<std::size_t>(c[i])] = 0;
  }
  py::list nums, present_labels;
  std::int64_t next = 0;
  for (std::size_t j = 0; j < k; ++j) {
    if (group[j] < 0) continue;
    group[j] = next++;
    nums.append(py::int_(static_cast<long>(j) + b.first));
    present_labels.append(labels[j]);
  }
  std::vector<std::int64_t> ids(n);
  for (std::size_t i = 0; i < n; ++i)
    ids[i] = c[i] < 0 ? -1 : group[static_cast<std::size_t>(c[i])];
  const Peers& p = peers();
  BinTable bt = table_of_groups(
      std::move(ids), br::pandas().attr("Series")(nums, py::arg("dtype") = "object"),
      br::numpy().attr("array")(present_labels, py::arg("dtype") = "object"), narrow[var],
      narrow[dep], bin_num_name(var), bin_range_name(var), p.calc_woe, p.calc_iv);
  // The ids of the kept rows only, as over the frame the binning would have made.
  std::size_t w = 0;
  for (std::size_t i = 0; i < n; ++i) {
    bt.ids[w] = bt.ids[i];
    w += c[i] >= 0 ? 1 : 0;
  }
  bt.ids.resize(w);
  warn_if_not_monotonic(bt, var, check);
  return bt;
}

// Where each final row stands among the kept rows (both ascending): one walk
// over the kept rows, each final row found at its own position.
std::vector<std::int64_t> final_positions(const NarrowRows& rows, py::handle var) {
  const std::size_t n_out = static_cast<std::size_t>(rows.kept.size());
  const std::size_t n_final = rows.final_rows.size();
  std::vector<std::int64_t> at(n_final);
  const std::int64_t* pos = rows.kept.data();
  std::size_t i = 0;
  for (std::size_t j = 0; j < n_out && i < n_final; ++j) {
    at[i] = static_cast<std::int64_t>(j);
    i += pos[j] == rows.final_rows[i] ? 1 : 0;
  }
  if (i != n_final) {
    br::raise(PyExc_RuntimeError, "binning " + name_text(var) + " dropped a row kept later");
  }
  return at;
}

// The WOE of the final rows from that of the kept rows.
py::array_t<double> final_woe(const BinTable& bt, const NarrowRows& rows,
                              const std::vector<std::int64_t>& at, py::handle var) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (bt.ids.size() != static_cast<std::size_t>(rows.kept.size())) {
    br::raise(PyExc_RuntimeError, "WOE table of " + name_text(var) + " does not cover its rows");
  }
  py::array_t<double> col(static_cast<py::ssize_t>(at.size()));
  double* out = col.mutable_data();
  for (std::size_t i = 0; i < at.size(); ++i) {
    const std::int64_t id = bt.ids[static_cast<std::size_t>(at[i])];
    out[i] = id < 0 ? kNaN : bt.group_woe[static_cast<std::size_t>(id)];
  }
  return col;
}

// A bin column of the binned narrow frame over the final rows: the values it
// stores (numpy values, or its extension array), taken at `at`.
py::object final_bin_column(py::handle binned, py::handle name, const py::array& at) {
  py::object series = binned[name];
  py::object values = py::isinstance(series.attr("dtype"), br::numpy().attr("dtype"))
                          ? series.attr("to_numpy")()
                          : series.attr("array");
  return values.attr("take")(at);
}

// The chain's frame: a copy where no row went, else the kept rows selected
// by one boolean mask (successive masks select the same rows and index).
py::object final_frame(py::object train_df, const std::vector<std::int64_t>& final_rows) {
  const std::size_t n = py::len(train_df);
  if (final_rows.size() == n) return train_df.attr("copy")(py::arg("deep") = py::none());
  py::array_t<bool> mask(static_cast<py::ssize_t>(n));
  bool* mp = mask.mutable_data();
  std::fill(mp, mp + n, false);
  for (std::int64_t r : final_rows) mp[r] = true;
  return train_df.attr("loc")(py::arg("axis") = 0)[mask];
}

}  // namespace

// Another transformer class or an overridden transform_single, other
// settings, a frame that is not a plain DataFrame with unique flat labels,
// or names that would meet (a variable given twice or named like the target,
// a WOE or bin column already present) take the step path.
bool narrow_applies(py::handle self, py::handle train_df, const py::list& vars, py::handle dep) {
  if (Py_TYPE(self.ptr()) != reinterpret_cast<PyTypeObject*>(transformer_class().ptr())) {
    return false;
  }
  py::object inst_dict = br::getattr_or(self, "__dict__", py::none());
  if (inst_dict.is_none() || py::bool_(inst_dict.attr("__contains__")("transform_single"))) {
    return false;
  }
  if (br::arg_bool(self.attr("include_missing")) || checks::chi2_on(self.attr("chi2_config"))) {
    return false;
  }
  if (!is_plain_frame(train_df) || py::len(train_df) == 0) return false;
  py::object columns = train_df.attr("columns");
  auto has_column = [&](py::handle name) {
    return py::bool_(columns.attr("__contains__")(name)).cast<bool>();
  };
  if (vars.empty() || !has_column(dep)) return false;
  py::set names;  // every label the chain would write, and the variables
  names.add(dep);
  for (py::handle var : vars) {
    if (!has_column(var) || names.contains(var)) return false;
    names.add(var);
  }
  for (py::handle var : vars) {
    for (py::str made :
         {py::str(name_text(var) + "_woe"), bin_num_name(var), bin_range_name(var)}) {
      if (has_column(made) || names.contains(made)) return false;
      names.add(made);
    }
  }
  return true;
}

py::object transform_narrow(py::object self, py::object train_df, py::handle caller,
                            const py::list& vars, py::object dep,
                            py::object check_monotonicity_flag) {
  const bool ret_table = br::arg_bool(self.attr("ret_woe_table"));
  const bool keep_bins = !br::arg_bool(self.attr("drop_bin_info"));
  const bool check = br::arg_bool(check_monotonicity_flag);
  const br::FrameBlocks caller_blocks(caller);
  NarrowRows rows;
  rows.final_rows = rows_left(train_df, vars);
  rows.kept = br::numpy().attr("arange")(py::len(train_df), py::arg("dtype") = "int64");
  // per variable: its WOE over the final rows; with kept bins, also its bin
  // number and label columns as the binning wrote them, over the final rows
  std::vector<py::object> names, values;
  py::list pieces;
  for (py::handle v : vars) {
    py::object var = py::reinterpret_borrow<py::object>(v);
    py::object narrow = narrow_frame(train_df, var, dep, rows.kept, rows.dropped_any);
    BinTable bt;
    py::object binned;
    std::optional<br::BinCodes> coded;
    if (!keep_bins) coded = coded_bins(self, narrow, var, dep);
    if (coded) {
      bt = coded_table(narrow, var, dep, *coded, check);
      follow_binning(narrow, bt.ids.size(), var, rows);
    } else {
      binned = bin_with_settings(self, narrow, var, dep);
      bt = train_table(binned, var, dep, check);
      follow_binning(narrow, py::len(binned), var, rows);
    }
    const std::vector<std::int64_t> at = final_positions(rows, var);
    if (keep_bins) {
      py::array taken = br::to_numpy(std::vector<std::int64_t>(at));
      for (py::str name : {bin_num_name(var), bin_range_name(var)}) {
        values.push_back(final_bin_column(binned, name, taken));
        names.push_back(name);
      }
    }
    values.push_back(final_woe(bt, rows, at, var));
    names.push_back(py::str(name_text(var) + "_woe"));
    if (ret_table) pieces.append(mapping_piece(bt.table, var));
  }
  py::object train = final_frame(train_df, rows.final_rows);
  if (keep_bins) {
    // In one step, each numpy dtype one block; then joined as transform_single's chain
    // leaves the frame (the caller's blocks kept, the other blocks of a dtype as one).
    br::set_columns(train, names, values);
    br::consolidate(train, &caller_blocks);
  } else {
    // The WOE columns join the frame as one block.
    br::put_columns(train, names, br::numpy().attr("stack")(values));
  }
  values.clear();
  py::dict fnl_res;
  fnl_res["TRAIN"] = train;
  if (!ret_table) return fnl_res;
  return py::make_tuple(fnl_res, br::pandas().attr("concat")(pieces));
}

}  // namespace orvane::odds
