// Small result tables made from their blocks: the numeric columns of one dtype
// joined into one two-dimensional block, each text column a block of its own,
// then one frame from the blocks. A copying DataFrame constructor ends with
// the same blocks, after inferring and checking every column on its own,
// which costs more than the rest of a ten-row table.
#include "bridge/frames/frame.hpp"
#include "bridge/frames/frame_columns.hpp"
#include "bridge/runtime/libs.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace orvane::bridge {

namespace {

// A column joins a block of its dtype when it is a one-dimensional numpy
// array of a plain number or bool dtype; its key is that dtype's text.
std::string numeric_key(const py::array& a) {
  const char kind = a.dtype().kind();
  if (a.ndim() != 1 || (kind != 'b' && kind != 'i' && kind != 'u' && kind != 'f')) return {};
  if (!a.dtype().attr("isnative").cast<bool>()) return {};
  return py::str(a.dtype().attr("str")).cast<std::string>();
}

}  // namespace

py::object stored_objects(py::handle objects) {
  py::object series = pandas().attr("Series")(objects, py::arg("copy") = false);
  py::object dtype = series.attr("dtype");
  if (!py::isinstance(dtype, numpy().attr("dtype"))) return series.attr("array");
  if (dtype.attr("kind").cast<std::string>() == "O") return series.attr("to_numpy")();
  return py::none();
}

py::object frame_from_blocks_public(const py::list& blocks, py::handle index, py::handle columns) {
  py::handle pd = pandas();
  py::dict by_position;
  for (py::handle b : blocks) {
    py::object values = b.attr("__getitem__")(0);
    py::array_t<std::int64_t> at = py::array_t<std::int64_t, py::array::forcecast>::ensure(
        b.attr("__getitem__")(1));
    if (!at) throw py::error_already_set();
    const bool two_d = py::isinstance<py::array>(values) && values.attr("ndim").cast<int>() == 2;
    for (py::ssize_t r = 0; r < at.size(); ++r) {
      py::object col = two_d ? values.attr("__getitem__")(r) : values;
      // the dtype named: an object column stays one (not inferred as text)
      by_position[py::int_(at.at(r))] = pd.attr("Series")(col, py::arg("dtype") = col.attr("dtype"),
                                                          py::arg("copy") = false);
    }
  }
  py::dict ordered;
  for (std::size_t j = 0; j < py::len(by_position); ++j)
    ordered[py::int_(j)] = by_position[py::int_(j)];
  py::object out = pd.attr("DataFrame")(ordered);
  out.attr("index") = index;
  out.attr("columns") = columns;
  return out;
}

py::object FrameBuilder::build_blocks() const {
  if (!block_internals() || py::len(columns_) == 0) return build();
  py::handle np = numpy();
  py::handle pd = pandas();
  py::handle extension = pd.attr("api").attr("extensions").attr("ExtensionArray");
  struct Group {
    std::string key;
    std::vector<py::object> columns;
    std::vector<std::int64_t> at;
  };
  std::vector<Group> groups;
  py::list blocks, names;
  std::int64_t j = 0;
  py::ssize_t rows = -1;
  auto own_block = [&](py::object values, std::int64_t at) {
    std::vector<std::int64_t> one{at};
    blocks.append(py::make_tuple(values, to_numpy(std::move(one))));
  };
  for (auto [name, value] : columns_) {
    names.append(name);
    const py::ssize_t n = static_cast<py::ssize_t>(py::len(value));
    if (rows >= 0 && n != rows) return build();  // the constructor names the fault
    rows = n;
    py::object v = py::reinterpret_borrow<py::object>(value);
    if (py::isinstance<py::array>(v)) {
      auto a = py::reinterpret_borrow<py::array>(v);
      std::string key = numeric_key(a);
      if (!key.empty()) {
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const Group& x) { return x.key == key; });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{key, {}, {}});
        g->columns.push_back(v);
        g->at.push_back(j++);
        continue;
      }
      if (a.dtype().kind() != 'O' || a.ndim() != 1) return build();
      // Objects are stored as pandas infers them (text as its str dtype on
      // pandas 3), the way the constructor would store this column.
      py::object stored = stored_.contains(name) ? v : stored_objects(v);
      if (stored.is_none()) return build();  // dates or numbers: the constructor's own way
      own_block(py::isinstance<py::array>(stored) ? stored.attr("reshape")(1, n) : stored, j++);
    } else if (py::isinstance(v, extension)) {
      own_block(v, j++);
    } else {
      return build();
    }
  }
  for (Group& g : groups) {
    py::list cols;
    for (py::object& c : g.columns) cols.append(c);
    blocks.append(py::make_tuple(np.attr("vstack")(cols), to_numpy(std::move(g.at))));
  }
  py::object index = pd.attr("RangeIndex")(rows < 0 ? 0 : rows);
  if (!column_index_) column_index_ = pd.attr("Index")(names);
  // A view: a frame that renames its columns' index leaves the others alone.
  return frame_from_blocks(blocks, index, column_index_.attr("view")());
}

std::size_t BlockAssembly::add_numpy(py::handle dtype, std::int64_t at) {
  auto g = std::find_if(groups_.begin(), groups_.end(),
                        [&](const Group& x) { return x.dtype.equal(dtype); });
  if (g == groups_.end()) {
    g = groups_.insert(groups_.end(), Group{py::reinterpret_borrow<py::object>(dtype), {}, {}});
  }
  g->at.push_back(at);
  slots_.emplace_back(static_cast<std::size_t>(g - groups_.begin()),
                      static_cast<py::ssize_t>(g->at.size() - 1));
  return slots_.size() - 1;
}

void BlockAssembly::add_own(py::object values, std::int64_t at) {
  std::vector<std::int64_t> one{at};
  own_.append(py::make_tuple(std::move(values), to_numpy(std::move(one))));
}

void BlockAssembly::allocate(std::size_t rows) {
  for (Group& g : groups_) {
    g.values = numpy().attr("empty")(py::make_tuple(g.at.size(), rows), py::arg("dtype") = g.dtype);
  }
}

py::array BlockAssembly::row(std::size_t slot) const {
  const auto& [group, r] = slots_.at(slot);
  return groups_[group].values.attr("__getitem__")(r);
}

py::object BlockAssembly::frame(py::handle index, py::handle columns) const {
  py::list blocks;
  for (const Group& g : groups_) {
    std::vector<std::int64_t> at = g.at;
    blocks.append(py::make_tuple(g.values, to_numpy(std::move(at))));
  }
  for (py::handle b : own_) blocks.append(b);
  return frame_from_blocks(blocks, index, columns);
}

py::object columns_with(py::handle columns, const std::vector<py::object>& names,
                        std::vector<std::vector<std::int64_t>>& pos) {
  // A name given twice is written twice: its last values, where its first
  // writing put it.
  py::dict last;
  for (std::size_t i = 0; i < names.size(); ++i) last[names[i]] = py::int_(i);
  pos.assign(names.size(), {});
  py::list labels = columns.attr("tolist")();
  for (std::size_t j = 0; j < labels.size(); ++j) {
    PyObject* hit = PyDict_GetItemWithError(last.ptr(), labels[j].ptr());
    if (!hit) {
      if (PyErr_Occurred()) throw py::error_already_set();
      continue;
    }
    pos[py::cast<std::size_t>(py::handle(hit))].push_back(static_cast<std::int64_t>(j));
  }
  py::object out = py::reinterpret_borrow<py::object>(columns);
  std::int64_t next = static_cast<std::int64_t>(labels.size());
  py::set placed;
  for (const py::object& name : names) {
    const auto i = py::cast<std::size_t>(last[name]);
    if (!pos[i].empty() || placed.contains(name)) continue;
    placed.add(name);
    out = out.attr("insert")(next, name);
    pos[i].push_back(next++);
  }
  return out;
}

}  // namespace orvane::bridge
