// The stacked mapping table, its CSV file (pandas' writer and reader with
// their defaults) and transform through mapping_woe. A reloaded table is split
// per variable by a boolean mask on VAR, never by query text, so numeric names
// and names holding quotes select their own rows.
#include "keeper.hpp"

namespace orvane::keeper {

namespace {
constexpr const char* kBadInput = "Please give either CSV path or Pandas DataFrame as an input! ";
}

py::object get_mapping_table(py::object woe_dict) {
  py::list tables = py::reinterpret_borrow<py::dict>(woe_dict).attr("values")();
  return br::pandas().attr("concat")(tables);
}

void save_mapping_table(py::object woe_dict, py::object save_dir) {
  get_mapping_table(woe_dict).attr("to_csv")(save_dir, py::arg("index") = false);
}

py::tuple load_mapping_table(py::object mapping_table_csv) {
  py::handle pd = br::pandas();
  py::object table;
  if (PyUnicode_Check(mapping_table_csv.ptr())) {
    table = pd.attr("read_csv")(mapping_table_csv);
  } else if (py::isinstance(mapping_table_csv, pd.attr("DataFrame"))) {
    table = mapping_table_csv;
  } else {
    br::raise_attribute_error(kBadInput);
  }
  py::object var_col = table["VAR"];
  py::list varlist = var_col.attr("drop_duplicates")().attr("tolist")();
  py::dict woe_dict;
  for (py::handle var : varlist) {
    woe_dict[var] = table[var_col.attr("__eq__")(var)];
  }
  return py::make_tuple(varlist, woe_dict);
}

py::object transform(py::object data, py::object varlist, py::object woe_mapping_table,
                     py::object woe_suffix) {
  return peers().mapping_woe(data, varlist, woe_mapping_table, py::arg("suffix") = woe_suffix,
                             py::arg("drop_bin_info") = true);
}

void plot_bivar_graph_func(py::object data, py::object varlist, py::object dep,
                           py::object ref_woe_table, py::object group, py::object save_dir) {
  peers().get_bivar_graph(py::arg("data") = data, py::arg("varlist") = varlist,
                          py::arg("sep") = dep, py::arg("ref_woe_table") = ref_woe_table,
                          py::arg("group") = group, py::arg("save_dir") = save_dir);
}

void def_storage(py::module_& m) {
  br::def_function(m, "load_mapping_table", &load_mapping_table,
                   py::arg("mapping_table_csv"),
                   "(varlist, woe_dict) of a stacked mapping table given as a CSV path or a "
                   "DataFrame.");
  br::def_function(m, "get_mapping_table", &get_mapping_table, py::arg("woe_dict"),
                   "The per-variable tables of woe_dict stacked in dict order.");
  br::def_function(m, "save_mapping_table", &save_mapping_table, py::arg("woe_dict"),
                   py::arg("save_dir"), "Writes the stacked table to the CSV file save_dir.");
  br::def_function(m, "transform", &transform, py::arg("data"), py::arg("varlist"),
                   py::arg("woe_mapping_table"), py::arg("woe_suffix") = "_woe",
                   "A copy of data with one WOE column per variable.");
  br::def_function(m, "plot_bivar_graph_func", &plot_bivar_graph_func, py::arg("data"),
                   py::arg("varlist"), py::arg("dep"), py::arg("ref_woe_table"), py::arg("group"),
                   py::arg("save_dir"), "get_bivar_graph with a given table and folder.");
}

}  // namespace orvane::keeper
