// The single and grouped WOE charts and the bivar chart files. The charts
// draw from a copy of the rows they are given (lower-cased names, infinite
// WOE and IV cleaned), so the caller's mapping table keeps working; a chart
// that fails closes its figure; file names made from variable and group names
// stay inside the target folder.
#include "chart_kit.hpp"
#include "woe_chart.hpp"
#include "bridge/paths.hpp"

#include <limits>

namespace orvane::chart_kit {

namespace {

namespace wc = orvane::woe_chart;
namespace chart = orvane::bridge::chart;

py::list inf_values() {
  py::list v;
  v.append(std::numeric_limits<double>::infinity());
  v.append(-std::numeric_limits<double>::infinity());
  return v;
}

// A copy with lower-case names and infinite woe / iv replaced by `fill`.
py::object cleaned_copy(py::handle frame, py::object fill) {
  py::list lowered = lower_names(frame.attr("columns"));
  py::object df = frame.attr("copy")();
  df.attr("columns") = lowered;
  for (const char* c : {"woe", "iv"}) {
    br::set_column(df, py::str(c), df[c].attr("replace")(inf_values(), fill));
  }
  return df;
}

using wc::doubles;
using wc::plain_sum;
using wc::py_round;
using wc::tick_labels;

}  // namespace

void plot_woe(py::object woe_df, py::object var_rename, py::object to_show, py::object save_dir,
              py::object fig_name) {
  py::handle pd = br::pandas();
  py::object df = cleaned_copy(woe_df, py::int_(0));
  py::list parts;
  for (py::handle item : df.attr("groupby")("var", py::arg("sort") = true)) {
    py::object part = py::reinterpret_borrow<py::tuple>(item)[1].attr("copy")();
    py::object n = part["n"];
    br::set_column(part, py::str("p"), n.attr("__truediv__")(n.attr("sum")()));
    parts.append(part);
  }
  df = pd.attr("concat")(parts);
  py::object var_name = df["var"].attr("iloc")[py::int_(0)];
  const double iv = py_round(plain_sum(df["iv"]), 5);
  py::list ticks = tick_labels(df["bin_range"]);
  py::object x = df["bin_num"];
  std::vector<double> woe = doubles(df["woe"]);

  wc::Panels pan = wc::make_panels();
  chart::FigureGuard guard(pan.fig);
  py::object ax1 = pan.chart;
  wc::single_bars(ax1, x, df["p"], df["avg_bad"]);
  py::object xc = x + py::float_(0.5);
  wc::proportion_axis(ax1, xc, ticks, true);

  py::object ax2 = chart::twinx(ax1);
  wc::woe_axis(ax2, woe, "WOE (TargetRate)");
  ax2.attr("plot")(xc, df["woe"], py::arg("color") = "black", py::arg("linewidth") = 1.5,
                   py::arg("linestyle") = "-");
  wc::annotate_woe(ax2, xc, df["woe"], df["avg_bad"].attr("tolist")());
  const std::string title =
      wc::title_name(var_rename, var_name) + ": IV=" + br::float_format(iv, 'f', 3);
  wc::chart_title(ax2, title, zhfont());

  // Table: one line per bin and a total line.
  wc::single_table(pan.table, df, "avg_bad", "n_bad", "BadRate", ticks, zhfont());
  wc::save_and_show(pan.fig, save_dir, br::py_str(fig_name), br::arg_bool(to_show));
}

void plot_woe_group(py::object woe_grp_df, py::object grp_name, py::object var_rename,
                    py::object to_show, py::object save_dir, py::object fig_name) {
  py::object df = cleaned_copy(woe_grp_df, br::numpy().attr("nan"));
  py::object grp = PyUnicode_Check(grp_name.ptr()) ? py::object(grp_name.attr("lower")())
                                                    : grp_name;
  py::object var_name = df["var"].attr("iloc")[py::int_(0)];
  py::object group_values = df[grp];  // a grp_name naming no column fails here
  wc::GroupedRows g = wc::grouped_rows(df, grp, "n_bad", "bin_num", "bin_range");
  py::list groups = g.groups, ticks = g.ticks;
  py::object x = g.x;
  const std::size_t ng = groups.size();
  const double width = 0.9 / static_cast<double>(ng);

  wc::Panels pan = wc::make_panels();
  chart::FigureGuard guard(pan.fig);
  py::object ax1 = pan.chart;
  std::vector<py::object> rows(ng);
  for (std::size_t i = 0; i < ng; ++i) {
    py::object r = df[df[grp].attr("__eq__")(groups[i])];
    rows[i] = r;
    py::object plot = r.attr("reset_index")(py::arg("drop") = true);
    py::object n = plot["n"];
    py::object share = n.attr("__truediv__")(n.attr("sum")());
    wc::group_bars(ax1, x, i, ng, width, groups[i], g.n[i], g.n_target[i], share,
                   plot["avg_bad"]);
  }
  py::object xc = x + py::float_(0.5);
  wc::proportion_axis(ax1, xc, ticks, true);

  py::object ax2 = chart::twinx(ax1);
  wc::group_woe_lines(ax2, xc, rows, groups, g.iv);
  wc::woe_axis(ax2, g.woe, "WOE");
  ax2.attr("legend")(py::arg("loc") = 1, py::arg("prop") = wc::default_font_with_cjk(6));
  wc::group_title(ax2, wc::title_name(var_rename, var_name), g.iv, zhfont());

  wc::group_woe_table(pan.table, rows, groups, ticks, zhfont());
  wc::save_and_show(pan.fig, save_dir, br::py_str(fig_name), br::arg_bool(to_show));
}

void get_bivar_graph(py::object data, py::object varlist, py::object sep, py::object ref,
                     py::object save_dir, py::object group, py::object woe_suffix) {
  const bool strip = br::arg_bool(woe_suffix);
  auto part_of = [&](py::handle entry) -> py::str {
    if (!PyUnicode_Check(entry.ptr())) {
      br::raise(PyExc_AttributeError,
                "'" + br::type_name(entry) + "' object has no attribute 'replace'");
    }
    return strip ? py::str(entry.attr("replace")(woe_suffix, "")) : py::str(entry);
  };
  for (py::handle entry : varlist) {
    py::str part = part_of(entry);
    py::object rows = ref[ref["VAR"].attr("__eq__")(part)];
    plot_woe(rows, py::none(), py::bool_(false), save_dir,
             py::str(br::paths::chart_file_name(part.cast<std::string>())));
  }
  if (!br::arg_bool(group)) return;
  // The summaries are taken under the variable part, the name the reference
  // rows carry, so suffixed entries get real statistics.
  py::list parts;
  for (py::handle entry : varlist) parts.append(part_of(entry));
  py::list grp;
  grp.append(group);
  py::object summary = get_mapped_woe_summary(data, ref, sep, parts, grp);
  py::object aligned = align_bin_num(ref, summary, grp);
  for (py::handle part : parts) {
    py::object rows = aligned[aligned["VAR"].attr("__eq__")(part)];
    const std::string file =
        br::paths::chart_file_name(part.cast<std::string>(), br::py_str(group));
    plot_woe_group(rows, group, py::none(), py::bool_(false), save_dir, py::str(file));
  }
}

}  // namespace orvane::chart_kit
