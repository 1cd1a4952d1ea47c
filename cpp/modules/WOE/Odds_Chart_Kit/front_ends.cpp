// The two front-end classes of Odds_Chart_Kit: WOEPlotter holds chart
// settings for plot_woe / plot_woe_group, WOEAnalyzer a reference mapping
// table and a target name for the table, summary, alignment and chart
// functions. Arguments left None fall back to the instance's attributes.
#include "chart_kit.hpp"

namespace orvane::chart_kit {

// Docstrings of the classes and their methods (numpydoc).
namespace front_doc {

// Handed to ClassBuilder in def_plotter_class as the class docstring. The defaults listed here
// restate those of the `__init__` binding by hand, so a changed default has to be edited in both
// places.
constexpr const char* kPlotter = R"doc(Chart settings for ``plot_woe`` and ``plot_woe_group``.

A method argument left as None takes the instance's attribute of the same
name; False, 0 and "" are used as passed.

Parameters
----------
var_rename : object, default None
    When truthy, its text is the title in place of the variable name.
to_show : bool, default True
    Whether charts are shown before they are closed.
save_dir : str or None, default None
    Existing folder charts are saved into; None saves nothing.
fig_name : str, default "var.png"
    File name of saved charts (``plot_group`` uses it too).
grp_name : str or None, default None
    Group column for ``plot_group``.
)doc";

// The folder in the closing note may come from the call or from the instance: with `save_dir`
// "out" stored at construction, a bare `plot(df)` writes into "out".
constexpr const char* kPlotterPlot =
    R"doc(Draw ``plot_woe`` with the instance's settings as fall-backs.

Parameters
----------
woe_df : pandas.DataFrame
    One variable's rows of a WOE mapping table (see ``plot_woe``).
var_rename, to_show, save_dir, fig_name : default None
    As in ``plot_woe``; None takes the instance's attribute.

Returns
-------
None

Raises
------
TypeError
    When ``woe_df`` is not a DataFrame.
KeyError, ValueError, FileNotFoundError
    As ``plot_woe`` raises them.

Notes
-----
Side effects: writes ``<save_dir>/<fig_name>`` when a folder is set.
)doc";

// The KeyError without a group column arises in plot_woe_group: with None both in the call and on
// the instance, the column lookup `df[None]` fails before drawing starts.
constexpr const char* kPlotterPlotGroup =
    R"doc(Draw ``plot_woe_group`` with the instance's settings as fall-backs.

Parameters
----------
woe_grp_df : pandas.DataFrame
    One variable's rows of an aligned group summary (see
    ``plot_woe_group``).
grp_name, var_rename, to_show, save_dir, fig_name : default None
    As in ``plot_woe_group``; None takes the instance's attribute (so an
    instance built without a `fig_name` saves under "var.png").

Returns
-------
None

Raises
------
TypeError
    When ``woe_grp_df`` is not a DataFrame.
KeyError, IndexError, TypeError, ValueError, FileNotFoundError
    As ``plot_woe_group`` raises them (KeyError when no group column is
    set anywhere).

Notes
-----
Side effects: writes ``<save_dir>/<fig_name>`` when a folder is set.
)doc";

// Because nothing is checked at construction, a wrong table or target surfaces at the first method
// that reads it. The error then names the argument of that module function, not the constructor's.
constexpr const char* kAnalyzer =
    R"doc(A reference mapping table and a target name for the WOE table, summary, alignment and chart functions.

Each method forwards to the module function of the same name; an argument
left as None takes the stored ``ref_woe_table`` or ``tgt_name``.

Parameters
----------
ref_woe_table : pandas.DataFrame or None, default None
    Reference ``woe_mapping_table`` (upper-case columns). Stored unchecked:
    the module functions the methods call check it.
tgt_name : str or None, default None
    Name of the 0/1 target column, in any letter case. Stored unchecked:
    the summaries and charts check it when they read it.
)doc";

// The argument is called `dep` here but falls back to the attribute `tgt_name`: an analyzer built
// with `tgt_name="bad"` and called without `dep` uses "bad" as the target column.
constexpr const char* kAnalyzerWoeTable =
    R"doc(Per-bin WOE table of a binned frame (``get_woe_table``).

Parameters
----------
binning_res : pandas.DataFrame
    Frame with `var`, the target and ``_bin_num_<var>`` /
    ``_bin_range_<var>``.
var : str
    Variable column name.
dep : str or None, default None
    Target column; None takes ``tgt_name``.

Returns
-------
tuple of (pandas.DataFrame, dict)
    The per-bin table and the label -> WOE dictionary, as
    ``get_woe_table`` returns them.

Raises
------
TypeError
    When ``binning_res`` is not a DataFrame.
KeyError
    A column is missing.
)doc";

// `var` has no stored counterpart, so it must be given on each call; the table and the target are
// the two arguments with a fall-back.
constexpr const char* kAnalyzerSingle =
    R"doc(Per-bin WOE table of new data on the reference bins (``get_mapped_woe_summary_single``).

Parameters
----------
data : pandas.DataFrame
    New rows with the variable and target columns.
var : str
    Variable name.
ref_woe_table : pandas.DataFrame or None, default None
    Reference table; None takes the stored one.
tgt_name : str or None, default None
    Target column; None takes the stored one.

Returns
-------
pandas.DataFrame
    The mapped summary, with the reference table's columns.

Raises
------
TypeError
    When ``data`` or the reference table is not a DataFrame (naming it).
KeyError, ValueError
    As ``get_mapped_woe_summary_single`` raises them.
)doc";

// None for `grp_name` means no grouping here, unlike in WOEPlotter, where None takes a stored
// attribute. The analyzer keeps no group column to fall back on.
constexpr const char* kAnalyzerGrp =
    R"doc(Mapped WOE tables per group (``get_mapped_woe_summary_grp``).

Parameters
----------
data : pandas.DataFrame
    New rows with the variable, target and grouping columns.
var : str
    Variable name.
ref_woe_table : pandas.DataFrame or None, default None
    Reference table; None takes the stored one.
tgt_name : str or None, default None
    Target column; None takes the stored one.
grp_name : list of str or None, default None
    Grouping columns, passed on as given (None: no grouping).

Returns
-------
pandas.DataFrame
    The grouped (or plain) mapped summary.

Raises
------
TypeError
    When ``data`` or the reference table is not a DataFrame (naming it).
KeyError, ValueError
    As ``get_mapped_woe_summary_grp`` raises them.
)doc";

// None has two meanings in this signature: for the table and the target it selects the stored
// value, while for `varlist` and `grp_name` it is passed through and the module function gives it
// its meaning.
constexpr const char* kAnalyzerSummary =
    R"doc(Mapped WOE tables of several variables (``get_mapped_woe_summary``).

Parameters
----------
data : pandas.DataFrame
    New rows with the variable, target and grouping columns.
ref_woe_table : pandas.DataFrame or None, default None
    Reference table; None takes the stored one.
tgt_name : str or None, default None
    Target column; None takes the stored one.
varlist : list of str or None, default None
    Variables, passed on as given (None: every VAR of the reference).
grp_name : list of str or None, default None
    Grouping columns, passed on as given.

Returns
-------
pandas.DataFrame
    The variables' summaries stacked in order.

Raises
------
TypeError
    When ``data`` or the reference table is not a DataFrame (naming it).
KeyError, ValueError
    As ``get_mapped_woe_summary`` raises them.
)doc";

// The arguments carry the module function's own names, `woe_table` rather than `ref_woe_table`,
// which also marks that the stored reference is not consulted.
constexpr const char* kAnalyzerAlign =
    R"doc(Lay every group onto the reference bins (``align_bin_num``).

The stored table is not used: all three arguments are required.

Parameters
----------
woe_table : pandas.DataFrame
    Reference table (BIN_RANGE and VAR are read).
grp_woe_df : pandas.DataFrame
    Grouped summary with BIN_RANGE, VAR, BIN_NUM and the grouping columns.
grp_name : list of str
    Grouping columns.

Returns
-------
pandas.DataFrame
    The aligned group summary (BIN_RANGE, VAR, BIN_NUM 1..k, then the
    other columns).

Raises
------
TypeError
    When ``woe_table`` or ``grp_woe_df`` is not a DataFrame (naming it).
KeyError
    A required column is missing.
)doc";

// The suffix is removed with a plain text replace, so it goes wherever it occurs in an entry, not
// just at the end: "age_woe" gives "age", and "a_woe_b" gives "a_b". An empty suffix leaves the
// entries as they are.
constexpr const char* kAnalyzerBivar =
    R"doc(Write the bivariate chart files (``get_bivar_graph``) with the stored table and target.

Parameters
----------
data : pandas.DataFrame
    Rows to compare across groups (read only with a `group`).
varlist : list of str
    Variables to draw.
sep : str or None, default None
    Target column; None takes ``tgt_name``.
ref_woe_table : pandas.DataFrame or None, default None
    Reference table; None takes the stored one.
save_dir : str or None, default None
    Existing folder for the files; None draws and writes nothing.
group : str or None, default None
    Group column; None draws the reference charts only.
woe_suffix : str, default "_woe"
    Text removed from each entry to form the variable part.

Returns
-------
None

Raises
------
TypeError
    When ``data`` or the reference table is not a DataFrame (naming it).
KeyError, ValueError, AttributeError, FileNotFoundError
    As ``get_bivar_graph`` raises them.

Notes
-----
Side effects: writes ``<variable>.png`` and, with a group,
``<variable>_<group>.png`` into `save_dir`.
)doc";

}  // namespace front_doc

namespace {

// `value` when it is not None, else the instance's attribute `name`.
py::object or_attr(py::handle self, py::object value, const char* name) {
  // The test is for None, not for truth, so False, 0 and "" from the caller win over the
  // attribute. The attribute is read at call time, so assigning to it after construction affects
  // later calls. A caller cannot pass None to override a stored value: with `save_dir` "out" on
  // the instance, `save_dir=None` still yields "out". The explicit py::object gives both branches
  // of the conditional one type, since `attr` returns an accessor.
  return value.is_none() ? py::object(self.attr(name)) : value;
}

// The module function `name` as the analyst calls it, door included: the
// settings an analyzer fills in from its attributes (the target, the table)
// are then checked as the arguments they become.
py::object module_entry(const char* name) {
  // Looked up by name on each call rather than kept from load time, when the module is still being
  // filled. A name the module does not define therefore shows up as an error on the call, not
  // while the classes are built.
  return orvane::bridge::import_module(kModuleName).attr(name);
}

// The plot methods call the C++ chart functions directly instead of going through module_entry, so
// the roles given to each binding here describe the arguments as the caller passes them, before
// the attributes are filled in.
void def_plotter_class(py::module_& m) {
  // The name and kModuleName are what Python code sees as the class's identity, so changing either
  // affects callers that refer to the class by them.
  br::ClassBuilder cb("WOEPlotter", kModuleName, py::tuple(), front_doc::kPlotter);
  // These defaults are the last fall-back of both plot methods. "var.png" is shared by plot and
  // plot_group, so charts saved into one folder under the default aim at the same file unless the
  // caller names them apart.
  cb.method(
      "__init__",
      [](py::object self, py::object var_rename, py::object to_show, py::object save_dir,
         py::object fig_name, py::object grp_name) {
        // The attribute names must match the strings given to or_attr in the methods below. A
        // renamed attribute would still compile and fail when a method falls back on it.
        py::setattr(self, "var_rename", var_rename);
        py::setattr(self, "to_show", to_show);
        py::setattr(self, "save_dir", save_dir);
        py::setattr(self, "fig_name", fig_name);
        py::setattr(self, "grp_name", grp_name);
      },
      py::arg("self"), py::arg("var_rename") = py::none(), py::arg("to_show") = true,
      py::arg("save_dir") = py::none(), py::arg("fig_name") = "var.png",
      py::arg("grp_name") = py::none(),
      br::Roles{"var_rename: any (shown as its text in the title when truthy)", "to_show: flag",
                "save_dir: path", "fig_name: path", "grp_name: text"});
  // Each setting defaults to None, even the flag `to_show`, so that an argument left out can be
  // told from an explicit False. With a default of true here, the instance's `to_show` would never
  // be used.
  cb.method(
      "plot",
      [](py::object self, py::object woe_df, py::object var_rename, py::object to_show,
         py::object save_dir, py::object fig_name) {
        // The fall-backs are resolved first, so plot_woe receives plain values and knows nothing
        // of the instance. It converts `to_show` and `fig_name` itself, which also covers values
        // taken from attributes.
        plot_woe(woe_df, or_attr(self, var_rename, "var_rename"), or_attr(self, to_show, "to_show"),
                 or_attr(self, save_dir, "save_dir"), or_attr(self, fig_name, "fig_name"));
      },
      py::arg("self"), py::arg("woe_df"), py::arg("var_rename") = py::none(),
      py::arg("to_show") = py::none(), py::arg("save_dir") = py::none(),
      py::arg("fig_name") = py::none(), front_doc::kPlotterPlot,
      br::Roles{"woe_df: frame", "var_rename: any (shown as its text in the title when truthy)",
                "to_show: flag", "save_dir: path", "fig_name: path"});
  // `grp_name` comes second, ahead of the settings shared with plot, so positional calls of the
  // two methods do not line up after the frame.
  cb.method(
      "plot_group",
      [](py::object self, py::object woe_grp_df, py::object grp_name, py::object var_rename,
         py::object to_show, py::object save_dir, py::object fig_name) {
        // A text group name may be in any letter case: plot_woe_group lower-cases it to match the
        // lower-cased columns of its working copy, so "Region" finds a column "REGION".
        plot_woe_group(woe_grp_df, or_attr(self, grp_name, "grp_name"),
                       or_attr(self, var_rename, "var_rename"), or_attr(self, to_show, "to_show"),
                       or_attr(self, save_dir, "save_dir"), or_attr(self, fig_name, "fig_name"));
      },
      py::arg("self"), py::arg("woe_grp_df"), py::arg("grp_name") = py::none(),
      py::arg("var_rename") = py::none(), py::arg("to_show") = py::none(),
      py::arg("save_dir") = py::none(), py::arg("fig_name") = py::none(),
      front_doc::kPlotterPlotGroup,
      br::Roles{"woe_grp_df: frame", "grp_name: text",
                "var_rename: any (shown as its text in the title when truthy)", "to_show: flag",
                "save_dir: path", "fig_name: path"});
  // Comes after the last `cb.method` call, as the class is built from what the builder has been
  // given; a new method belongs above this line.
  cb.build_into(m);
}

// Apart from align_bin_num, the methods go through module_entry, because the stored table and
// target were accepted unchecked and get their checks as arguments of the module function.
void def_analyzer_class(py::module_& m) {
  br::ClassBuilder cb("WOEAnalyzer", kModuleName, py::tuple(), front_doc::kAnalyzer);
  // Both arguments may be left out. An analyzer without a table or target can still serve calls
  // that pass their own, since the attributes are read just for arguments that are None.
  cb.method(
      "__init__",
      [](py::object self, py::object ref_woe_table, py::object tgt_name) {
        // The table is stored as received, with no copy made here.
        py::setattr(self, "ref_woe_table", ref_woe_table);
        py::setattr(self, "tgt_name", tgt_name);
      },
      py::arg("self"), py::arg("ref_woe_table") = py::none(), py::arg("tgt_name") = py::none(),
      br::Roles{"ref_woe_table: any (stored unchecked; the methods hand it to the module "
                "functions, which check it)",
                "tgt_name: any (stored unchecked; the summaries and charts check the target's "
                "name when they read it)"});
  cb.method(
      "get_woe_table",
      [](py::object self, py::object binning_res, py::object var, py::object dep) {
        // The third position of the module function is the target, so `tgt_name` stands in for
        // `dep` although the names differ.
        return module_entry("get_woe_table")(binning_res, var, or_attr(self, dep, "tgt_name"));
      },
      py::arg("self"), py::arg("binning_res"), py::arg("var"), py::arg("dep") = py::none(),
      front_doc::kAnalyzerWoeTable,
      br::Roles{"binning_res: frame numeric=self.tgt_name", "var: numeric in binning_res",
                "dep: numeric in binning_res"});
  cb.method(
      "get_mapped_woe_summary_single",
      [](py::object self, py::object data, py::object var, py::object ref, py::object tgt) {
        // `ref` and `tgt` are short C++ names for what Python callers pass as `ref_woe_table` and
        // `tgt_name`; the py::arg list pairs names with lambda parameters by position, so both
        // lists must keep the same order.
        return module_entry("get_mapped_woe_summary_single")(
            data, var, or_attr(self, ref, "ref_woe_table"), or_attr(self, tgt, "tgt_name"));
      },
      py::arg("self"), py::arg("data"), py::arg("var"), py::arg("ref_woe_table") = py::none(),
      py::arg("tgt_name") = py::none(), front_doc::kAnalyzerSingle,
      br::Roles{"data: frame", "var: text", "ref_woe_table: frame", "tgt_name: text"});
  cb.method(
      "get_mapped_woe_summary_grp",
      [](py::object self, py::object data, py::object var, py::object ref, py::object tgt,
         py::object grp_name) {
        // `grp_name` is handed over without or_attr: the analyzer has no such attribute, and a
        // fall-back would raise instead of meaning "no grouping".
        return module_entry("get_mapped_woe_summary_grp")(data, var,
                                                          or_attr(self, ref, "ref_woe_table"),
                                                          or_attr(self, tgt, "tgt_name"), grp_name);
      },
      py::arg("self"), py::arg("data"), py::arg("var"), py::arg("ref_woe_table") = py::none(),
      py::arg("tgt_name") = py::none(), py::arg("grp_name") = py::none(), front_doc::kAnalyzerGrp,
      br::Roles{"data: frame", "var: numeric in data", "ref_woe_table: frame", "tgt_name: text",
                "grp_name: text or values"});
  cb.method(
      "get_mapped_woe_summary",
      [](py::object self, py::object data, py::object ref, py::object tgt, py::object varlist,
         py::object grp_name) {
        // The table and target come straight after `data` here, with `varlist` behind them, while
        // the single and grouped forms put `var` second. All are py::object, so a swapped pair
        // compiles and goes wrong at run time.
        return module_entry("get_mapped_woe_summary")(data, or_attr(self, ref, "ref_woe_table"),
                                                      or_attr(self, tgt, "tgt_name"), varlist,
                                                      grp_name);
      },
      py::arg("self"), py::arg("data"), py::arg("ref_woe_table") = py::none(),
      py::arg("tgt_name") = py::none(), py::arg("varlist") = py::none(),
      py::arg("grp_name") = py::none(), front_doc::kAnalyzerSummary,
      br::Roles{"data: frame", "ref_woe_table: frame", "tgt_name: text",
                "varlist: names numeric in data", "grp_name: text or values"});
  // Offered on the class so that the whole sequence, summary then alignment then charts, can be
  // run from one object, though it needs no state from it.
  cb.method(
      "align_bin_num",
      [](py::object, py::object woe_table, py::object grp_woe_df, py::object grp_name) {
        // Calls the C++ function directly, since no argument is filled in from the instance. The
        // unnamed first parameter still has to be there to receive `self`.
        return align_bin_num(woe_table, grp_woe_df, grp_name);
      },
      py::arg("self"), py::arg("woe_table"), py::arg("grp_woe_df"), py::arg("grp_name"),
      front_doc::kAnalyzerAlign,
      br::Roles{"woe_table: frame", "grp_woe_df: frame",
                "grp_name: names or name group in grp_woe_df"});
  cb.method(
      "get_bivar_graph",
      [](py::object self, py::object data, py::object varlist, py::object sep, py::object ref,
         py::object save_dir, py::object group, py::object woe_suffix) {
        // The target goes before the table, the reverse of get_mapped_woe_summary. An analyzer
        // without a `tgt_name` can still draw the reference charts, because the target is read
        // just when `group` is given; with a group, a target of None is refused as not being text.
        // `save_dir` has no stored fall-back, so None here really means that nothing is written.
        module_entry("get_bivar_graph")(data, varlist, or_attr(self, sep, "tgt_name"),
                                        or_attr(self, ref, "ref_woe_table"), save_dir, group,
                                        woe_suffix);
      },
      py::arg("self"), py::arg("data"), py::arg("varlist"), py::arg("sep") = py::none(),
      py::arg("ref_woe_table") = py::none(), py::arg("save_dir") = py::none(),
      py::arg("group") = py::none(), py::arg("woe_suffix") = "_woe", front_doc::kAnalyzerBivar,
      br::Roles{"data: frame", "varlist: names",
                "sep: any (the target's name, read only for the charts by group, where it is "
                "checked as text and found in any letter case)",
                "ref_woe_table: frame", "save_dir: path", "group: text", "woe_suffix: text"});
  // Registers the finished class in the module under construction, the same module that
  // module_entry later imports by name.
  cb.build_into(m);
}

}  // namespace

// Declared in chart_kit.hpp for the module's load code. The bindings look up the module functions
// when called, so these classes can be defined before those functions are in the module.
void def_front_ends(py::module_& m) {
  // The two classes do not refer to each other, so their order here is free.
  def_plotter_class(m);
  def_analyzer_class(m);
}

}  // namespace orvane::chart_kit
