// Small result tables made from their blocks: the numeric columns of one dtype
// joined into one two-dimensional block, each text column a block of its own,
// then one frame from the blocks. A copying DataFrame constructor ends with
// the same blocks, after inferring and checking every column on its own,
// which costs more than the rest of a ten-row table.
#include "bridge/frame.hpp"
#include "bridge/frame_columns.hpp"
#include "bridge/libs.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace orvane::bridge {

namespace {

// How this pandas takes a frame made of blocks: the public constructor of
// pandas 3, the block maker and manager of pandas 2, or neither (the
// DataFrame constructor then).
enum class BlockApi { kUnknown, kPublic, kManager, kNone };

BlockApi block_api() {
  // Found once for the process. The look-up calls Python (imports), where
  // another thread may take the GIL and ask too: the answer is found in a
  // local and stored whole, so no thread ever reads a half-made one (both
  // find the same answer).
  static BlockApi api = BlockApi::kUnknown;
  if (api != BlockApi::kUnknown) return api;
  BlockApi found = BlockApi::kNone;
  py::handle importlib = lazy_import("importlib.util");
  if (!importlib.attr("find_spec")("pandas.api.internals").is_none()) {
    py::handle m = lazy_import("pandas.api.internals");
    if (py::hasattr(m, "create_dataframe_from_blocks")) found = BlockApi::kPublic;
  } else if (py::hasattr(pandas().attr("DataFrame"), "_from_mgr")) {
    py::handle m = lazy_import("pandas.core.internals.api");
    if (py::hasattr(m, "make_block")) found = BlockApi::kManager;
  }
  api = found;
  return api;
}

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

py::object FrameBuilder::build_blocks() const {
  const BlockApi api = block_api();
  if (api == BlockApi::kNone || py::len(columns_) == 0) return build();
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

py::object frame_from_blocks(const py::list& blocks, py::handle index, py::handle columns) {
  if (block_api() == BlockApi::kPublic) {
    return lazy_import("pandas.api.internals")
        .attr("create_dataframe_from_blocks")(blocks, py::arg("index") = index,
                                              py::arg("columns") = columns);
  }
  py::handle make_block = lazy_import("pandas.core.internals.api").attr("make_block");
  py::list made;
  for (py::handle b : blocks) {
    made.append(
        make_block(b.attr("__getitem__")(0), py::arg("placement") = b.attr("__getitem__")(1)));
  }
  py::list axes;
  axes.append(columns);
  axes.append(index);
  py::object manager =
      lazy_import("pandas.core.internals").attr("BlockManager")(py::tuple(made), axes);
  return pandas()
      .attr("DataFrame")
      .attr("_from_mgr")(manager, py::arg("axes") = manager.attr("axes"));
}

}  // namespace orvane::bridge
