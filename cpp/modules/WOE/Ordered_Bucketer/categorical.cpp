// Categorical fit: one bin per distinct non-missing value (in sorted order),
// missing values in a "[Missing]" bin. Distinct values come from pandas
// (unique/factorize); rows are counted per value natively.
#include "fitting.hpp"

#include <cmath>
#include <limits>

namespace orvane::woe::fitting {

namespace br = orvane::bridge;

namespace {

py::list sort_categories(py::handle cats) {
  py::handle sorted = br::builtins().attr("sorted");
  try {
    return sorted(cats);
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_TypeError)) throw;
  }
  return sorted(cats, py::arg("key") = br::builtins().attr("str"));
}

std::pair<double, double> totals(py::handle t) {
  return {py::float_(t.attr("sum")()).cast<double>(),
          py::float_(t.attr("__eq__")(0).attr("sum")()).cast<double>()};
}

}  // namespace

py::dict categorical_fit_one(py::handle self, const Settings& st, py::handle df, py::handle feat) {
  py::list two;
  two.append(feat);
  two.append(st.target_col);
  py::object sub = df[two];
  py::object nan_mask = sub[feat].attr("isna")();
  py::object normal = sub[nan_mask.attr("__invert__")()];
  py::object col = normal[feat];
  auto [ntb, ntg] = totals(normal[st.target_col]);
  auto [ftb, ftg] = totals(sub[st.target_col]);
  py::list cats = sort_categories(py::list(col.attr("dropna")().attr("unique")()));

  // Codes of the rows by distinct value (first-occurrence order, as unique gives).
  py::tuple fz = br::pandas().attr("factorize")(col);
  py::dict code_of;
  {
    Py_ssize_t i = 0;
    for (py::handle u : fz[1]) code_of[u] = py::int_(i++);
  }
  std::vector<std::int64_t> codes = br::numpy()
                                        .attr("asarray")(fz[0], py::arg("dtype") = "int64")
                                        .cast<std::vector<std::int64_t>>();
  br::DoubleColumn y = br::as_double_column(normal[st.target_col]);
  std::vector<mono::Counts> counts(static_cast<std::size_t>(py::len(fz[1])));
  for (std::size_t i = 0; i < codes.size(); ++i)
    if (codes[i] >= 0) counts[codes[i]].add(y.data[i]);

  py::list records;
  std::vector<double> woes;
  long bin = 0;
  for (py::handle cat : cats) {
    const mono::Counts& c = counts[code_of[cat].cast<std::size_t>()];
    mono::BinStats s = bin_stats_py(c.n, c.bad, c.good, ntb, ntg, st.eps);
    py::dict d = stats_dict(s);
    d["bin"] = py::int_(bin++);
    d["cat_value"] = cat;
    d["bin_label"] = py::str(cat);
    records.append(d);
    woes.push_back(s.woe);
  }
  py::object wt = records_frame(records, categorical_table_columns());
  py::dict groups;
  if (nan_mask.attr("any")().cast<bool>()) {
    groups[py::float_(std::numeric_limits<double>::quiet_NaN())] = sub[nan_mask];
  }
  py::object svt = compute_sv_table(self, st, groups, ftb, ftg);
  py::dict out;
  out["edges"] = py::list();
  out["woe_table"] = wt;
  out["sv_table"] = svt;
  out["iv"] = py::float_(round6(table_iv(wt) + table_iv(svt)));
  out["is_monotonic"] = py::bool_(mono::is_monotone(woes));
  out["n_bins"] = py::int_(py::len(wt));
  out["is_categorical"] = py::bool_(true);
  out["categories"] = py::list(cats);
  return out;
}

bool add_categorical_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name == "_sort_categories") {
    cb.static_method(
        "_sort_categories",
        [](py::object cats) { return sort_categories(br::arg_list("cats", cats)); },
        py::doc(member_doc("_sort_categories")), py::arg("cats"));
  } else if (name == "_categorical_fit_one") {
    cb.method(
        "_categorical_fit_one",
        [](py::object self, py::object df, py::object feat) {
          br::arg_str("feat", feat);
          return categorical_fit_one(self, read_settings(self), df, feat);
        },
        py::doc(member_doc("_categorical_fit_one")), py::arg("self"), py::arg("df"), py::arg("feat"));
  } else {
    return false;
  }
  return true;
}

}  // namespace orvane::woe::fitting
