// Orvane.Core.FramePlus: pandas Series and DataFrame subclasses with scorecard
// utility methods. Shared declarations of the module's sources.
#pragma once

#include "bridge/bridge.hpp"
#include "bridge/frames/frame_set.hpp"
#include "bridge/door/roles.hpp"
#include "params.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace orvane::frameplus {

namespace py = pybind11;

inline constexpr const char* kModuleName = ORVANE_MODULE_PATH;

// Objects the module keeps for the life of the process (never released, so
// interpreter teardown order does not matter).
struct ModuleState {
  py::object globals;             // the module's namespace: classes are looked up here
  py::object series_init;         // pandas.Series.__init__
  py::object frame_init;          // pandas.DataFrame.__init__
  py::object categorical_dtype;   // pandas.CategoricalDtype
  py::object unknown_case_error;  // raised for an unknown `how` of unify_table_col_names
};
ModuleState& state();
// Sets the state once, while the module loads (module.cpp).
void keep_state(ModuleState* s);

// The module-level class `name` as it stands now (a global lookup, so the
// pandas hooks always return what the module currently binds).
py::object module_class(const char* name);

// frame[label] as one column. A label the frame lacks raises KeyError
// "<arg> <repr label> is not a column of self" (`arg` names the parameter);
// a label naming several columns (duplicate labels) gives a frame there,
// which no single-column method can use (ValueError).
py::object single_column(py::handle frame, py::handle label, const char* arg);
// That KeyError for `label`.
[[noreturn]] void missing_column(py::handle label, const char* arg);
// Whether `labels` is a list of labels that are each a column of `frame`.
bool all_columns(py::handle frame, py::handle labels);

// Cls(data, *args, **kwargs): every argument goes unchanged to the pandas base
// class's __init__ (`base_init`); `data` is required, by position or keyword.
py::object init_instance(const char* cls, py::handle base_init, py::args args, py::kwargs kwargs);

// True for a column of pandas' categorical dtype. pandas' own element-wise
// apply maps such a column through its categories and keeps the categorical
// dtype where the mapped categories stay distinct; the methods that apply a
// function per element hand these columns to pandas for that reason.
bool is_categorical(py::handle series);

// Score arithmetic and frequency table on one column (score_columns.cpp).
py::object odds_score_column(py::handle series);
py::object scale_score_column(py::handle series);
py::object proc_freq_column(py::handle series);

// Registers `name` on `cb` as a method whose arguments bind to `params`
// (self first) with Python's rules; `roles` are applied to the bound values
// by the bridge's door before `body` receives them, and recorded on the class.
// inspect.signature shows those parameters.
template <class Body>
void add_method(bridge::ClassBuilder& cb, const char* cls, const char* name,
                std::vector<Param> params, const bridge::Roles& roles, const char* doc, Body body) {
  const std::string qualname = std::string(cls) + "." + name;
  std::vector<std::string> names;
  std::vector<py::object> defaults;
  for (const Param& p : params) {
    names.push_back(p.name);
    defaults.push_back(p.default_value);
  }
  auto door = std::make_shared<bridge::Door>(qualname, std::move(names), std::move(defaults),
                                             roles);
  auto sig = std::make_shared<Signature>(qualname, std::move(params));
  cb.method_with_signature(
      name,
      [sig, door, body](py::args args, py::kwargs kwargs) -> py::object {
        door->precheck(args, kwargs);  // before a missing argument is reported
        std::vector<py::object> v = sig->bind(args, kwargs);
        if (!door->active()) return body(v);
        return door->run(v, false, [&] { return body(v); });
      },
      sig->param_list(), doc, door);
}

// Class assembly (series_plus.cpp, frame_plus.cpp).
py::object build_series_plus();
py::object build_frame_plus();

}  // namespace orvane::frameplus
