// The helpers every SheetForge member uses: named formats, the writer's
// state, formats made once per distinct set of properties, typed cell
// writes that remember what they wrote, the cursor and the argument checks.
#include "sheetforge.hpp"

#include <algorithm>
#include <cmath>

namespace orvane::sheetforge {

namespace {

py::dict props_of(std::initializer_list<std::pair<const char*, py::object>> items) {
  py::dict d;
  for (auto& [k, v] : items) d[k] = v;
  return d;
}

// Display width of a text: East Asian wide characters count twice.
double text_width(const std::string& utf8) {
  double w = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    w += len >= 3 ? 2.0 : 1.0;
    i += len;
  }
  return w;
}

bool is_missing(py::handle v) {
  if (v.is_none()) return true;
  if (PyFloat_Check(v.ptr())) return false;  // NaN is written as an error value
  py::object na = br::pandas().attr("isna")(v);
  return py::isinstance<py::bool_>(na) && na.cast<bool>();
}

}  // namespace

// Writes one value with xlsxwriter's typed writers; NaN and infinities become
// Excel error values (the workbook is made with nan_inf_to_errors). Text goes
// through write_string whatever it looks like: a category, a name or an
// explanation from a data dictionary beginning with "=" or "http://" stays
// the text it was, never a formula or a link, and "-1" or "1e5" given as text
// stays text. Numbers stay numbers.
void write_value(py::handle ws, long r, long c, py::handle v, py::handle fmt) {
  py::object rr = py::int_(r), cc = py::int_(c);
  if (is_missing(v)) {
    if (!fmt.is_none()) ws.attr("write_blank")(rr, cc, py::none(), fmt);
    return;
  }
  py::handle np = br::numpy();
  if (PyBool_Check(v.ptr()) || py::isinstance(v, np.attr("bool_"))) {
    ws.attr("write_boolean")(rr, cc, py::bool_(br::arg_bool(v)), fmt);
  } else if (PyLong_Check(v.ptr()) || PyFloat_Check(v.ptr()) ||
             (py::isinstance(v, np.attr("number")) &&
              !py::isinstance(v, np.attr("complexfloating")))) {
    ws.attr("write_number")(rr, cc, py::float_(py::reinterpret_borrow<py::object>(v)), fmt);
  } else {
    ws.attr("write_string")(rr, cc, py::str(v), fmt);
  }
}

py::dict workbook_options() {
  py::dict options;
  options["nan_inf_to_errors"] = py::bool_(true);
  // Cells written through the worksheet's general write() (by a caller holding
  // the sheet) take text as text too: no formulas, links or numbers read into it.
  options["strings_to_formulas"] = py::bool_(false);
  options["strings_to_urls"] = py::bool_(false);
  options["strings_to_numbers"] = py::bool_(false);
  return options;
}

namespace {

double value_width(py::handle v) {
  if (v.is_none()) return 0;
  if (PyUnicode_Check(v.ptr())) return text_width(v.cast<std::string>());
  if (PyFloat_Check(v.ptr()) || py::isinstance(v, br::numpy().attr("floating"))) return 10;
  return text_width(br::py_str(v));
}

}  // namespace

py::dict named_formats() {
  py::dict named;
  named["BLUE_H1"] = props_of({{"bold", py::bool_(true)},
                               {"font_size", py::int_(14)},
                               {"font_color", py::str("#FFFFFF")},
                               {"bg_color", py::str("#1F4E78")},
                               {"valign", py::str("vcenter")}});
  named["BLUE_H4"] = props_of({{"bold", py::bool_(true)},
                               {"font_size", py::int_(11)},
                               {"font_color", py::str("#1F4E78")},
                               {"bg_color", py::str("#DDEBF7")},
                               {"valign", py::str("vcenter")}});
  named["TEXT_ITALIC"] = props_of({{"italic", py::bool_(true)},
                                   {"font_size", py::int_(9)},
                                   {"font_color", py::str("#595959")}});
  named["TEXT_NO_FORMAT"] = py::dict();
  named["NUM%.2"] = props_of({{"num_format", py::str("0.00%")}});
  return named;
}

py::dict default_title_props() {
  return props_of({{"bold", py::bool_(true)}, {"font_size", py::int_(11)}});
}
py::dict header_props() {
  return props_of({{"bold", py::bool_(true)},
                   {"border", py::int_(1)},
                   {"bg_color", py::str("#D9E1F2")},
                   {"align", py::str("center")},
                   {"valign", py::str("vcenter")}});
}

namespace {

// The writer's native state is a field of the instance itself, in this base of
// SheetForge, so its attributes (vars()) are those a Python writer would list.
// It is not copied or pickled: copy.copy, copy.deepcopy and pickle refuse the
// writer, as Python refuses an object holding an open file (a copy would write
// the same workbook file as the original).
struct NativeWriter {
  PyObject_HEAD State* state;
};

void native_dealloc(PyObject* self) {
  PyTypeObject* tp = Py_TYPE(self);
  delete reinterpret_cast<NativeWriter*>(self)->state;
  tp->tp_free(self);
  Py_DECREF(tp);  // a heap type's instances hold it
}

PyType_Slot native_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(PyType_GenericNew)},
    {Py_tp_dealloc, reinterpret_cast<void*>(native_dealloc)},
    {Py_tp_doc, const_cast<char*>("The workbook writer's native state.")},
    {0, nullptr},
};

PyType_Spec native_spec = {"SheetForge.SheetForge._NativeWriter", sizeof(NativeWriter), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, native_slots};

// Set once while the module loads.
PyTypeObject* g_native = nullptr;

NativeWriter* native_of(py::handle self) {
  if (!g_native || !PyObject_TypeCheck(self.ptr(), g_native)) {
    br::raise_type_error("SheetForge: not a SheetForge writer");
  }
  return reinterpret_cast<NativeWriter*>(self.ptr());
}

}  // namespace

py::object native_base() {
  if (!g_native) {
    PyObject* t = PyType_FromSpec(&native_spec);
    if (!t) throw py::error_already_set();
    g_native = reinterpret_cast<PyTypeObject*>(t);  // kept for the process
  }
  return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject*>(g_native));
}

State& new_state(py::handle self) {
  NativeWriter* w = native_of(self);
  auto fresh = std::make_unique<State>();
  delete std::exchange(w->state, fresh.release());
  return *w->state;
}

State& state_of(py::handle self) {
  State* st = native_of(self)->state;
  if (!st) br::raise_runtime_error("SheetForge: the writer was not initialised");
  return *st;
}

py::object workbook_of(py::handle self) { return self.attr("workbook"); }

Sheet& sheet_of(State& st, py::handle ws) {
  for (auto& s : st.sheets) {
    if (s->ws.is(ws)) return *s;
  }
  br::raise_value_error("SheetForge: the worksheet was not added through this writer");
}

long gap_of(py::handle self) {
  return static_cast<long>(br::arg_int("gap_number", self.attr("gap_number")));
}

py::object resolve_props(State& st, py::handle cformat) {
  if (cformat.is_none()) return py::none();
  if (py::isinstance<py::str>(cformat)) {
    py::str name = py::reinterpret_borrow<py::str>(cformat);
    if (!st.named.contains(name)) {
      br::raise_value_error("SheetForge: unknown named format " + br::py_repr(cformat));
    }
    return st.named[name];
  }
  if (py::isinstance<py::dict>(cformat)) return cformat.attr("copy")();
  py::object props = br::getattr_or(cformat, kPropsAttr, py::none());
  if (!props.is_none()) return props;
  return py::reinterpret_borrow<py::object>(cformat);
}

py::object format_for(py::handle self, State& st, py::handle props) {
  if (props.is_none()) return py::none();
  if (!py::isinstance<py::dict>(props)) return py::reinterpret_borrow<py::object>(props);
  py::dict d = py::reinterpret_borrow<py::dict>(props);
  if (py::len(d) == 0) return py::none();
  py::list items = br::builtins().attr("sorted")(d.attr("items")(),
                                                 py::arg("key") = br::builtins().attr("repr"));
  py::str key = py::repr(items);
  if (st.format_cache.contains(key)) return st.format_cache[key];
  py::object fmt = workbook_of(self).attr("add_format")(d);
  st.format_cache[key] = fmt;
  return fmt;
}

py::object merge_props(py::handle base, py::handle over) {
  if (over.is_none()) return py::reinterpret_borrow<py::object>(base);
  if (!py::isinstance<py::dict>(over) || base.is_none() || !py::isinstance<py::dict>(base)) {
    return py::reinterpret_borrow<py::object>(over);
  }
  // A new dict: the properties of a format are shared by every cell that has it.
  py::dict out = base.attr("copy")();
  for (auto [k, v] : py::reinterpret_borrow<py::dict>(over)) out[k] = v;
  return out;
}

void put(py::handle self, State& st, Sheet& sh, long r, long c, py::handle v, py::handle props,
         bool track_width) {
  py::object fmt = format_for(self, st, props);
  write_value(sh.ws, r, c, v, fmt);
  sh.cells[{r, c}] = Cell{py::reinterpret_borrow<py::object>(v),
                          py::reinterpret_borrow<py::object>(props)};
  if (track_width) sh.widths[c] = std::max(sh.widths[c], value_width(v));
}

void move_after(py::handle self, State& st, py::handle skipby, long r0, long c0, long r1, long c1) {
  if (skipby.is_none()) return;
  std::string how = br::arg_str_value("skipby", skipby);
  if (how == "row") {
    st.row = r1 + 1 + gap_of(self);
    st.col = c0;
  } else if (how == "col") {
    st.row = r0;
    st.col = c1 + 1 + gap_of(self);
  } else {
    br::raise_value_error("SheetForge: skipby must be 'row', 'col' or None, got " +
                          br::py_repr(skipby));
  }
}

py::object range_result(py::handle ret, long r0, long c0, long r1, long c1) {
  if (ret.is_none()) return py::none();
  if (br::arg_str_value("retCellRange", ret) != "value") {
    br::raise_value_error("SheetForge: retCellRange must be 'value' or None, got " +
                          br::py_repr(ret));
  }
  py::list out;
  for (long v : {r0, c0, r1, c1}) out.append(py::int_(v));
  return out;
}

std::pair<long, long> cell_arg(py::handle loc) {
  py::sequence s = py::reinterpret_borrow<py::sequence>(loc);
  if (py::len(s) != 2) br::raise_value_error("SheetForge: a cell is a (row, column) pair");
  return {static_cast<long>(br::arg_int("loc", s[0])), static_cast<long>(br::arg_int("loc", s[1]))};
}

std::vector<long> range_arg(py::handle cell_range) {
  py::sequence s = py::reinterpret_borrow<py::sequence>(cell_range);
  if (py::len(s) != 4) {
    br::raise_value_error(
        "SheetForge: a range is [first row, first column, last row, last column]");
  }
  // By index: an item of a sequence (a numpy array's int64) lives only as long
  // as the expression that asked for it, so it is read within that expression.
  std::vector<long> out;
  for (std::size_t i = 0; i < 4; ++i)
    out.push_back(static_cast<long>(br::arg_int("cell_range", s[i])));
  return out;
}

}  // namespace orvane::sheetforge
