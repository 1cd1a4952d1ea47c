// Chi-square binning of one column (chi2_binning) and the Binning class, the
// object form of column binning and chi-square binning. Both number the bins
// in label order and label each row with its own interval.
#include "cutkit.hpp"

namespace orvane::cutkit {

namespace {
using bridge::pandas;

// Rows holding a value but no target would be left without a bin; say so
// before anything is written.
void check_targets_present(py::handle frame, py::handle column, py::handle tgt_name) {
  py::object value_present = frame[column].attr("notna")();
  py::object target_missing = frame[tgt_name].attr("isna")();
  py::object bad = value_present.attr("__and__")(target_missing);
  const long long count = bad.attr("sum")().cast<long long>();
  if (count > 0) {
    bridge::raise_value_error(std::to_string(count) + " rows of " + bridge::py_repr(column) +
                              " hold a value but no target " + bridge::py_repr(tgt_name) +
                              "; drop them or fill the target before chi-square binning");
  }
}

struct Chi2Outcome {
  py::object frame;
  py::object edges;  // sorted list
};

// Steps shared by chi2_binning and Binning.run_chi2_binning: `result` is the
// working frame (index 0..n-1), binned by a NumVarBinning on its pair frame.
Chi2Outcome chi2_core(py::object result, py::object column, py::object nbins, int precision,
                      py::object min_bin_prop, py::object tgt_name, bool include_missing,
                      bool equal_freq, py::object bin_colnames, bool ascending,
                      py::object chi2_p, py::object init_equi_bins, py::object fillna,
                      py::object spec_values, py::object init_points) {
  // The two columns copied into a frame of their own (taking them as
  // result[[column, tgt_name]] would first consolidate every block of the
  // frame, object columns included).
  py::object value_col = result[column].attr("copy")();
  py::object target_col = result[tgt_name].attr("copy")();
  py::dict pair_cols;
  pair_cols[column] = value_col;
  pair_cols[tgt_name] = target_col;
  py::object pair = bridge::pandas().attr("DataFrame")(pair_cols);
  const char* method = equal_freq ? "equif" : "equid";
  py::object specials;
  if (include_missing) {
    bridge::set_column(pair, column, pair[column].attr("fillna")(fillna));
    py::list sv;
    sv.append(fillna);
    for (py::handle v : spec_values) sv.append(v);
    specials = sv;
  } else {
    check_targets_present(result, column, tgt_name);
    pair = pair.attr("dropna")();
    result = result[result[column].attr("isnull")().attr("__invert__")()];
    specials = spec_values;
  }
  py::object nvb = numvar_class()(py::arg("var_name") = column, py::arg("spec_values") = specials,
                                  py::arg("spec_digit") = precision);
  py::object binned = nvb.attr("auto_binning")(
      py::arg("df") = pair, py::arg("tgt_name") = tgt_name, py::arg("max_bins") = nbins,
      py::arg("min_prop_in_bin") = min_bin_prop, py::arg("equi_method") = method,
      py::arg("equi_bins") = init_equi_bins, py::arg("binning_criteria") = "chi2",
      py::arg("chi2_p") = chi2_p, py::arg("init_points") = init_points);
  // Edges and labels come from the exact cut points the binner kept, not from
  // the display-rounded bounds of pandas' Interval categories.
  py::object cut_points = nvb.attr("cut_points");
  py::list labels = get_bin_range(cut_points, py::int_(precision), py::bool_(ascending),
                                  py::str(ascending ? "[" : "("), py::str(ascending ? ")" : "]"));
  const std::size_t k = py::len(labels);
  py::object codes_obj = bridge::numpy().attr("asarray")(binned.attr("cat").attr("codes"),
                                                         py::arg("dtype") = "int64");
  auto codes_arr = py::array_t<std::int64_t>::ensure(codes_obj);
  std::vector<std::int64_t> codes(codes_arr.data(), codes_arr.data() + codes_arr.size());
  if (!ascending) {
    for (auto& c : codes) {
      if (c >= 0) c = static_cast<std::int64_t>(k) - 1 - c;
    }
  }
  auto [nums, labs] = number_and_label_columns(codes, labels, include_missing ? 0 : 1);
  install_object_column(result, bin_colnames[py::int_(0)], nums);
  install_object_column(result, bin_colnames[py::int_(1)], labs);
  return {result, sorted_edge_list(cut_points.attr("tolist")())};
}
}  // namespace

py::tuple chi2_binning(py::object data, py::object column, py::object nbins, Precision precision,
                       py::object min_bin_prop, py::object tgt_name, Truthy include_missing,
                       Truthy equal_freq, py::object bin_colnames, Truthy ascending,
                       py::object chi2_p, py::object init_equi_bins, py::object fillna,
                       py::object spec_values, py::object init_points) {
  py::object result = data.attr("reset_index")(py::arg("drop") = true);
  Chi2Outcome o = chi2_core(result, column, nbins, precision, min_bin_prop, tgt_name,
                            include_missing, equal_freq, bin_colnames, ascending, chi2_p,
                            init_equi_bins, fillna, spec_values, init_points);
  return py::make_tuple(o.frame, o.edges);
}

void def_chi2_binning(py::module_& m, py::list spec_default) {
  orvane::bridge::def_function(
      m, "chi2_binning", &chi2_binning, py::arg("data"), py::arg("column"), py::arg("nbins") = 10,
      py::arg("precision") = 5, py::arg("min_bin_prop") = 0.05, py::arg("tgt_name") = py::none(),
      py::arg("include_missing") = true, py::arg("equal_freq") = true,
      py::arg("bin_colnames") = py::make_tuple("_bin_num", "_bin_range"),
      py::arg("ascending") = true, py::arg("chi2_p") = 0.95, py::arg("init_equi_bins") = 100,
      py::arg("fillna") = -999999, py::arg("spec_values") = spec_default,
      py::arg("init_points") = py::none(),
      "Chi-square binning of one column; returns (new frame, edges).");
}

// ---- Binning class ---------------------------------------------------------------

namespace {
constexpr const char* kSettings[] = {
    "column",       "tgt_name",     "nbins",       "precision",   "min_bin_prop",
    "include_missing", "equal_freq", "bin_colnames", "ascending", "right",
    "include_lowest", "tree_binning", "chi2_method", "chi2_p",    "init_equi_bins",
    "fillna",       "spec_values",  "random_state"};

bool truth(py::handle self, const char* name) { return bridge::arg_bool(self.attr(name)); }

py::object run_quick(py::object self) {
  py::object data = self.attr("data");
  py::object column = self.attr("column");
  py::object nbins = self.attr("nbins");
  if (is_py_int(nbins)) {
    self.attr("nbins") =
        py::int_(get_max_nbins(data, nbins, self.attr("min_bin_prop")));
    nbins = self.attr("nbins");
  }
  const bool include_missing = truth(self, "include_missing");
  if (!include_missing) {
    py::list subset;
    subset.append(column);
    data = data.attr("dropna")(py::arg("subset") = subset);
    self.attr("data") = data;
  }
  QuickArgs a;
  a.data = data;
  a.column = column;
  a.labels = py::none();
  a.nbins = nbins;
  a.precision = precision_digits(self.attr("precision"), "precision");
  a.equal_freq = truth(self, "equal_freq");
  a.right = truth(self, "right");
  a.include_lowest = truth(self, "include_lowest");
  a.min_bin_prop = py::float_(0.05);
  a.ascending = truth(self, "ascending");
  a.include_missing = include_missing;
  a.tree_binning = truth(self, "tree_binning");
  a.target = self.attr("tgt_name");
  a.random_state = self.attr("random_state");
  a.fillna = py::int_(-999999);
  a.spec_values = self.attr("spec_values");
  QuickCut qc = quick_cut(a);
  if (qc.empty) {
    // Quick binning handed back no edges: the object keeps that empty edge
    // list, as it keeps the capped count and the reduced frame.
    self.attr("bin_edges") = py::list();
    bridge::raise_value_error("Column " + bridge::py_repr(column) +
                              " has no value left to bin: every kept value is a special value");
  }
  self.attr("bin_edges") = qc.edges;
  py::list labels = get_bin_range(qc.edges, py::int_(a.precision), py::bool_(a.ascending),
                                  py::str(a.include_lowest ? "[" : "("),
                                  py::str(a.right ? "]" : ")"));
  auto [nums, labs] = number_and_label_columns(qc.codes, labels, include_missing ? 0 : 1);
  py::object names = self.attr("bin_colnames");
  install_object_column(data, names[py::int_(0)], nums);
  install_object_column(data, names[py::int_(1)], labs);
  self.attr("result") = data;
  return self;
}

py::object run_chi2(py::object self, py::object init_points) {
  py::object data =
      self.attr("original_data").attr("copy")().attr("reset_index")(py::arg("drop") = true);
  self.attr("data") = data;
  Chi2Outcome o = chi2_core(
      data, self.attr("column"), self.attr("nbins"),
      precision_digits(self.attr("precision"), "precision"), self.attr("min_bin_prop"),
      self.attr("tgt_name"), truth(self, "include_missing"), truth(self, "equal_freq"),
      self.attr("bin_colnames"), truth(self, "ascending"), self.attr("chi2_p"),
      self.attr("init_equi_bins"), self.attr("fillna"), self.attr("spec_values"), init_points);
  self.attr("data") = o.frame;
  self.attr("bin_edges") = o.edges;
  self.attr("result") = o.frame;
  return self;
}

py::object run(py::object self) {
  if (truth(self, "chi2_method")) {
    self.attr("run_quick_binning")();
    py::object init_points = self.attr("bin_edges").attr("copy")();
    self.attr("run_chi2_binning")(py::arg("init_points") = init_points);
  } else {
    self.attr("run_quick_binning")();
  }
  return self;
}

py::object get_result(py::object self, Truthy return_edges) {
  if (return_edges) return py::make_tuple(self.attr("result"), self.attr("bin_edges"));
  return self.attr("result");
}
}  // namespace

void def_binning_class(py::module_& m, py::list spec_default) {
  bridge::ClassBuilder cb("Binning", kModuleName, py::tuple(),
                          "一次数值列分箱的设置与结果：快速分箱，或快速分箱后卡方合并。");
  cb.method(
      "__init__",
      [](py::object self, py::object data, py::object column, py::object tgt_name,
         py::object nbins, py::object precision, py::object min_bin_prop,
         py::object include_missing, py::object equal_freq, py::object bin_colnames,
         py::object ascending, py::object right, py::object include_lowest,
         py::object tree_binning, py::object chi2_method, py::object chi2_p,
         py::object init_equi_bins, py::object fillna, py::object spec_values,
         py::object random_state) {
        self.attr("data") = data.attr("copy")();
        self.attr("original_data") = data.attr("copy")();
        const py::object values[] = {column,       tgt_name,       nbins,         precision,
                                     min_bin_prop, include_missing, equal_freq,   bin_colnames,
                                     ascending,    right,          include_lowest, tree_binning,
                                     chi2_method,  chi2_p,         init_equi_bins, fillna,
                                     spec_values,  random_state};
        for (std::size_t i = 0; i < std::size(kSettings); ++i) {
          self.attr(kSettings[i]) = values[i];
        }
        self.attr("result") = py::none();
        self.attr("bin_edges") = py::none();
        return py::none();
      },
      py::arg("self"), py::arg("data"), py::arg("column"), py::arg("tgt_name") = py::none(),
      py::arg("nbins") = 10, py::arg("precision") = 5, py::arg("min_bin_prop") = 0.05,
      py::arg("include_missing") = true, py::arg("equal_freq") = true,
      py::arg("bin_colnames") = py::make_tuple("_bin_num", "_bin_range"),
      py::arg("ascending") = true, py::arg("right") = true, py::arg("include_lowest") = false,
      py::arg("tree_binning") = false, py::arg("chi2_method") = false, py::arg("chi2_p") = 0.95,
      py::arg("init_equi_bins") = 200, py::arg("fillna") = -999999,
      py::arg("spec_values") = spec_default, py::arg("random_state") = 42);
  cb.method("run_quick_binning", &run_quick, py::arg("self"));
  cb.method("run_chi2_binning", &run_chi2, py::arg("self"), py::arg("init_points") = py::none());
  cb.method("run", &run, py::arg("self"));
  cb.method("get_result", &get_result, py::arg("self"), py::arg("return_edges") = true);
  cb.build_into(m);
}

}  // namespace orvane::cutkit
