// The single and grouped WOE charts and the bivar chart files. The charts
// draw from a copy of the rows they are given (lower-cased names, infinite
// WOE and IV cleaned), so the caller's mapping table keeps working; a chart
// that fails closes its figure; file names made from variable and group names
// stay inside the target folder.
#include "chart_kit.hpp"
#include "woe_chart.hpp"

#include <limits>

namespace orvane::chart_kit {

namespace {

namespace wc = orvane::woe_chart;
namespace chart = orvane::bridge::chart;

constexpr const char* kBlue = "#0099CC";  // palette single_01[0]
constexpr const char* kRed = "#FF6666";   // palette single_01[1], red_list[2]
constexpr const char* kGrey = "#000000";  // palette grey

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

std::vector<double> doubles(py::handle s) {
  br::DoubleColumn c = br::as_double_column(s);
  return std::vector<double>(c.data, c.data + c.size);
}

// Python's sum of the values one after another (a missing value makes it missing).
double plain_sum(py::handle s) {
  double total = 0.0;
  for (double v : doubles(s)) total += v;
  return total;
}

double py_round(double x, int digits) {
  return br::builtins().attr("round")(x, digits).cast<double>();
}

py::list tick_labels(py::handle values) {
  py::list out;
  for (py::handle v : py::list(values.attr("tolist")())) out.append(wc::tick_label(v));
  return out;
}

py::dict kw_fontsize(int size) {
  py::dict kw;
  kw["fontsize"] = size;
  return kw;
}

std::string title_name(py::handle var_rename, py::handle var_name) {
  return br::py_str(br::arg_bool(var_rename) ? var_rename : var_name);
}

void set_woe_axis(py::handle ax, const std::vector<double>& woe, const char* label) {
  auto [lo, hi] = wc::woe_limits(woe);
  ax.attr("set_ylim")(lo, hi);
  wc::tick_fontsize(ax, "y");
  ax.attr("set_ylabel")(label, **kw_fontsize(6));
}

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
  ax1.attr("bar")(x, df["p"], py::arg("align") = "edge", py::arg("width") = 0.985,
                  py::arg("color") = kBlue, py::arg("label") = "0", py::arg("alpha") = 0.8);
  ax1.attr("bar")(x, df["p"].attr("__mul__")(df["avg_bad"]), py::arg("align") = "edge",
                  py::arg("width") = 0.985, py::arg("color") = kRed, py::arg("label") = "1");
  ax1.attr("set_xticks")(x + py::float_(0.5), ticks,
                         py::arg("fontproperties") = wc::default_font_with_cjk(6),
                         py::arg("rotation") = 45);
  wc::tick_fontsize(ax1, "y");
  ax1.attr("set_ylim")(py::arg("bottom") = 0.0, py::arg("top") = 1);
  ax1.attr("set_ylabel")("Proportion", **kw_fontsize(6));
  ax1.attr("legend")(py::arg("loc") = 2, py::arg("prop") = wc::default_font_with_cjk(6));

  py::object ax2 = chart::twinx(ax1);
  auto [lo, hi] = wc::woe_limits(woe);
  ax2.attr("set_ylim")(lo, hi);
  py::object xc = x + py::float_(0.5);
  ax2.attr("plot")(xc, df["woe"], py::arg("color") = "black", py::arg("linewidth") = 1.5,
                   py::arg("linestyle") = "-");
  py::list xs = xc.attr("tolist")(), ws = df["woe"].attr("tolist")(),
           bads = df["avg_bad"].attr("tolist")();
  py::dict box;
  box["boxstyle"] = "round";
  box["fc"] = "w";
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const std::string text =
        br::py_format(ws[i], ".3f") + " (" + br::py_format(bads[i], ".2%") + ")";
    ax2.attr("annotate")(text, py::make_tuple(xs[i], ws[i]), py::arg("va") = "center",
                         py::arg("ha") = "center", py::arg("fontsize") = 7, py::arg("bbox") = box);
  }
  wc::tick_fontsize(ax2, "y");
  ax2.attr("set_ylabel")("WOE (TargetRate)", **kw_fontsize(6));
  ax2.attr("set_title")(title_name(var_rename, var_name) + ": IV=" + br::float_format(iv, 'f', 3),
                        py::arg("fontsize") = 12, py::arg("fontproperties") = zhfont());

  // Table: one line per bin and a total line.
  const double n_sum = df["n"].attr("sum")().cast<double>();
  py::list n = df["n"].attr("tolist")(), p = df["p"].attr("tolist")();
  py::list bad = df["avg_bad"].attr("tolist")(), lift = df["lift"].attr("tolist")();
  n.append(n_sum);
  p.append(df["p"].attr("sum")());
  bad.append(df["n_bad"].attr("sum")().cast<double>() / n_sum);
  lift.append(1.0);
  ws.append(0.0);
  py::list cn = wc::formatted(n, ",.0f"), cp = wc::formatted(p, ".2%"),
           cb = wc::formatted(bad, ".2%"), cl = wc::formatted(lift, ".2"),
           cw = wc::formatted(ws, ".3f");
  py::list cells;
  for (std::size_t i = 0; i < cn.size(); ++i) {
    cells.append(py::make_tuple(cn[i], cp[i], cb[i], cl[i], cw[i]));
  }
  ticks.append("total");
  py::list cols;
  for (const char* c : {"N", "Prop", "BadRate", "Lift", "WOE"}) cols.append(c);
  wc::draw_table(pan.table, cells, cols, ticks, 0.2, zhfont());
  wc::save_and_show(pan.fig, save_dir, br::py_str(fig_name), br::arg_bool(to_show));
}

void plot_woe_group(py::object woe_grp_df, py::object grp_name, py::object var_rename,
                    py::object to_show, py::object save_dir, py::object fig_name) {
  py::handle pd = br::pandas();
  py::object df = cleaned_copy(woe_grp_df, br::numpy().attr("nan"));
  py::object grp = PyUnicode_Check(grp_name.ptr()) ? py::object(grp_name.attr("lower")())
                                                    : grp_name;
  py::object var_name = df["var"].attr("iloc")[py::int_(0)];
  py::object group_values = df[grp];  // a grp_name naming no column fails here
  py::dict spec;
  spec["iv"] = py::make_tuple("iv", "sum");
  spec["n"] = py::make_tuple("n", "sum");
  spec["n_bad"] = py::make_tuple("n_bad", "sum");
  py::object summary = df.attr("groupby")(grp, py::arg("sort") = true).attr("agg")(**spec);
  py::list groups = summary.attr("index").attr("tolist")();
  std::vector<double> g_iv = doubles(summary["iv"]), g_n = doubles(summary["n"]),
                      g_bad = doubles(summary["n_bad"]);
  py::object bins = df["bin_num"].attr("drop_duplicates")();
  py::object x = bins.attr("to_numpy")();
  py::object xticks = df.attr("groupby")("bin_num", py::arg("sort") = true)["bin_range"].attr(
      "max")();
  py::list ticks = tick_labels(xticks);
  const std::size_t ng = groups.size();
  const double width = 0.9 / static_cast<double>(ng);
  std::vector<double> woe_all = doubles(df["woe"]);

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
    py::object left = x + py::float_(static_cast<double>(i) * (width + 0.01));
    const double tr = py_round(g_bad[i] / g_n[i], 5);
    const std::string label = br::py_str(groups[i]) + " N=" +
                              br::py_format(py::float_(g_n[i]), ",.0f") + " TR=" +
                              br::float_format(tr, '%', 2);
    ax1.attr("bar")(left, share, py::arg("align") = "edge", py::arg("width") = width,
                    py::arg("color") = kBlue,
                    py::arg("alpha") = 0.5 + (0.5 / static_cast<double>(ng)) * (i + 1),
                    py::arg("label") = label);
    ax1.attr("bar")(left, share.attr("__mul__")(plot["avg_bad"]), py::arg("align") = "edge",
                    py::arg("width") = width, py::arg("color") = kRed, py::arg("alpha") = 1);
  }
  ax1.attr("set_xticks")(x + py::float_(0.5), ticks,
                         py::arg("fontproperties") = wc::default_font_with_cjk(6),
                         py::arg("rotation") = 45);
  ax1.attr("set_ylim")(py::arg("bottom") = 0.0, py::arg("top") = 1);
  wc::tick_fontsize(ax1, "y");
  ax1.attr("set_ylabel")("Proportion", **kw_fontsize(6));
  ax1.attr("legend")(py::arg("loc") = 2, py::arg("prop") = wc::default_font_with_cjk(6));

  py::object ax2 = chart::twinx(ax1);
  for (std::size_t i = 0; i < ng; ++i) {
    py::object plot = rows[i].attr("reset_index")(py::arg("drop") = true);
    ax2.attr("plot")(x + py::float_(0.5), plot["woe"], py::arg("color") = kGrey,
                     py::arg("linewidth") = 1,
                     py::arg("alpha") = 0.2 + (0.8 / static_cast<double>(ng)) * (i + 1),
                     py::arg("label") = br::py_str(groups[i]) + " IV=" +
                                        br::float_format(py_round(g_iv[i], 5), 'f', 2));
  }
  set_woe_axis(ax2, woe_all, "WOE");
  ax2.attr("legend")(py::arg("loc") = 1, py::arg("prop") = wc::default_font_with_cjk(6));
  const double iv_min = *std::min_element(g_iv.begin(), g_iv.end());
  const double iv_max = *std::max_element(g_iv.begin(), g_iv.end());
  ax2.attr("set_title")(title_name(var_rename, var_name) + ": IV_range=" +
                            br::float_format(iv_min, 'f', 2) + "-" +
                            br::float_format(iv_max, 'f', 2),
                        py::arg("fontsize") = 12, py::arg("fontproperties") = zhfont());

  // Table of WOE by bin and group, placed by row label of the first group.
  py::object tbl = pd.attr("DataFrame")();
  py::list col_labels;
  for (std::size_t i = 0; i < ng; ++i) {
    br::set_column(tbl, groups[i], rows[i]["woe"]);
    col_labels.append(br::py_str(groups[i]) + "_woe");
  }
  py::list cells;
  for (py::handle line : py::list(tbl.attr("values").attr("tolist")())) {
    cells.append(wc::formatted(line, ".3f"));
  }
  wc::draw_table(pan.table, cells, col_labels, ticks, 1.0 / static_cast<double>(ng), zhfont());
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
             py::str(chart::safe_file_stem(part.cast<std::string>()) + ".png"));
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
    const std::string stem = part.cast<std::string>() + "_" + br::py_str(group);
    plot_woe_group(rows, group, py::none(), py::bool_(false), save_dir,
                   py::str(chart::safe_file_stem(stem) + ".png"));
  }
}

}  // namespace orvane::chart_kit
