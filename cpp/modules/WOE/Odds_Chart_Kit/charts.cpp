// The single and grouped WOE charts and the bivar chart files. The charts
// draw from a copy of the rows they are given (lower-cased names, infinite
// WOE and IV cleaned), so the caller's mapping table keeps working; a chart
// that fails closes its figure; file names made from variable and group names
// stay inside the target folder.
#include "chart_kit.hpp"
#include "woe_chart.hpp"
#include "bridge/files/paths.hpp"

#include <limits>
#include <set>
#include <string>
#include <vector>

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

// The file of every chart get_bivar_graph writes, decided before any is
// drawn: each name is checked against the file system's limit, and two
// variables whose names map to one file are told. A chart by group keeps the
// name OddsWorkbook looks it up under; an overall chart whose name is some
// variable's chart by group ("f_g.png" for variable "f_g" and for "f" by "g")
// is saved under a distinct name instead, so neither replaces the other.
struct BivarFiles {
  std::vector<std::string> overall;
  std::vector<std::string> by_group;
};

BivarFiles bivar_files(const std::vector<std::string>& parts, const std::string* group) {
  namespace paths = br::paths;
  using OnClash = paths::FileNames::OnClash;
  BivarFiles out;
  paths::FileNames files;
  std::set<std::string> group_files;
  if (group) {
    for (const std::string& part : parts) {
      out.by_group.push_back(
          files.claim(part, paths::chart_file_name(part, *group), OnClash::kShare));
      group_files.insert(out.by_group.back());
    }
  }
  for (const std::string& part : parts) {
    const std::string file = paths::chart_file_name(part);
    const OnClash on_clash = group_files.count(file) ? OnClash::kDistinct : OnClash::kShare;
    out.overall.push_back(files.claim(part, file, on_clash));
  }
  return out;
}

}  // namespace

void plot_woe(py::object woe_df, py::object var_rename, py::object to_show, py::object save_dir,
              py::object fig_name) {
  br::arg_frame("woe_df", woe_df);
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
  wc::draw_single(df, wc::kMappingLayout, wc::title_name(var_rename, var_name), zhfont(),
                  {save_dir, br::py_str(fig_name), br::arg_bool(to_show)});
}

void plot_woe_group(py::object woe_grp_df, py::object grp_name, py::object var_rename,
                    py::object to_show, py::object save_dir, py::object fig_name) {
  br::arg_frame("woe_grp_df", woe_grp_df);
  py::object df = cleaned_copy(woe_grp_df, br::numpy().attr("nan"));
  py::object grp = PyUnicode_Check(grp_name.ptr()) ? py::object(grp_name.attr("lower")())
                                                   : grp_name;
  py::object var_name = df["var"].attr("iloc")[py::int_(0)];
  py::object group_values = df[grp];  // a grp_name naming no column fails here
  wc::draw_grouped(df, grp, wc::kMappingLayout, wc::title_name(var_rename, var_name), zhfont(),
                   {save_dir, br::py_str(fig_name), br::arg_bool(to_show)});
}

void get_bivar_graph(py::object data, py::object varlist, py::object sep, py::object ref,
                     py::object save_dir, py::object group, py::object woe_suffix) {
  // data is read only for the grouped charts: without a group the reference
  // charts are drawn from ref_woe_table alone, and data may be None.
  const bool grouped = br::arg_bool(group);
  if (grouped) {
    br::arg_frame("data", data);
    check_bivar_group(data, group);  // before the first chart is drawn
    // The target is read only here: its name is text, found in any letter case.
    if (!PyUnicode_Check(sep.ptr())) br::raise_arg_type("sep", "str", sep);
    check_bivar_target(data, sep);
  }
  br::arg_frame("ref_woe_table", ref);
  varlist = br::arg_name_list("varlist", varlist);
  const bool strip = br::arg_bool(woe_suffix);
  auto part_of = [&](py::handle entry) -> py::str {
    // The chart files are named after the entry's text: an entry that is no
    // text (a tuple label of two-level columns, say) names no file.
    if (!PyUnicode_Check(entry.ptr())) {
      br::raise(PyExc_AttributeError, "varlist " + py::repr(entry).cast<std::string>() +
                                          " is not text: chart file names are made from it");
    }
    return strip ? py::str(entry.attr("replace")(woe_suffix, "")) : py::str(entry);
  };
  py::list parts;
  std::vector<std::string> part_texts;
  for (py::handle entry : varlist) {
    parts.append(part_of(entry));
    part_texts.push_back(parts[parts.size() - 1].cast<std::string>());
  }
  const std::string group_text = grouped ? br::py_str(group) : "";
  const BivarFiles files = bivar_files(part_texts, grouped ? &group_text : nullptr);
  for (std::size_t i = 0; i < part_texts.size(); ++i) {
    py::object rows = ref[br::rows_labelled(ref["VAR"], parts[i])];
    // A variable with no reference row has nothing to draw: named as the door
    // names a missing column (the charts of the entries before it stay).
    if (py::len(rows) == 0)
      br::raise_value_error("varlist " + py::repr(parts[i]).cast<std::string>() +
                            " is not a VAR of ref_woe_table");
    plot_woe(rows, py::none(), py::bool_(false), save_dir, py::str(files.overall[i]));
  }
  if (!grouped) return;
  // The summaries are taken under the variable part, the name the reference
  // rows carry, so suffixed entries get real statistics.
  py::list grp;
  grp.append(group);
  // Through the module's entry, so that the variables (named here without
  // their suffix), the target and the group are read as their canonical copies.
  py::object summary = orvane::bridge::import_module(kModuleName)
                           .attr("get_mapped_woe_summary")(data, ref, sep, parts, grp);
  py::object aligned = align_bin_num(ref, summary, grp);
  for (std::size_t i = 0; i < part_texts.size(); ++i) {
    py::object rows = aligned[br::rows_labelled(aligned["VAR"], parts[i])];
    plot_woe_group(rows, group, py::none(), py::bool_(false), save_dir, py::str(files.by_group[i]));
  }
}

}  // namespace orvane::chart_kit
