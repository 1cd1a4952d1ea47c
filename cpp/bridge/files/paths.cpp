// Chart file names shared by the chart writers and the report workbook, and
// the guarded folder removal.
#include "bridge/files/paths.hpp"

#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/runtime/log.hpp"

namespace orvane::bridge::paths {

namespace {

bool is_path_like(py::handle obj) {
  return PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) ||
         has_attr(py::type::handle_of(obj), "__fspath__");
}

// Text of a path for messages (repr, so odd characters stay visible).
std::string shown(const py::object& text) { return py::repr(text).cast<std::string>(); }

// True when `inner` is `outer` or lies below it (both resolved, absolute).
bool inside(py::handle os_path, const py::object& inner, const py::object& outer) {
  return os_path.attr("commonpath")(py::make_tuple(outer, inner)).equal(outer);
}

// The folder that may be deleted for `text`, as an absolute normalised path;
// raises ValueError naming the path when deleting it could reach anything the
// caller did not name.
py::object checked_folder(const py::object& text, const char* param) {
  py::handle os = lazy_import("os");
  py::handle os_path = lazy_import("os.path");
  py::object norm = os_path.attr("abspath")(text);
  auto refuse = [&](const std::string& why) {
    raise_value_error("refusing to remove " + std::string(param) + "=" + shown(text) + " (" +
                      shown(norm) + "): " + why);
  };
  // abspath drops a trailing separator, so "link/" is seen as the link it is,
  // where the tree removal would follow it into the target's contents.
  if (os_path.attr("islink")(norm).cast<bool>()) {
    refuse("it is a symbolic link; remove the link itself, or name the folder it points to");
  }
  py::object real = os_path.attr("realpath")(norm);
  // "link/../x" names a folder next to the link's target, not "x" beside the link.
  if (!os_path.attr("realpath")(text).equal(real)) {
    refuse(
        "its '..' segments pass through a symbolic link, so it does not name the folder "
        "its normalised form names");
  }
  if (os_path.attr("dirname")(real).equal(real)) refuse("it is the filesystem root");
  py::object home = os_path.attr("expanduser")("~");
  if (!home.equal(py::str("~"))) {
    py::object home_real = os_path.attr("realpath")(home);
    if (inside(os_path, home_real, real)) {
      refuse(home_real.equal(real) ? "it is the home folder" : "it holds the home folder");
    }
  }
  py::object cwd = os_path.attr("realpath")(os.attr("getcwd")());
  if (inside(os_path, cwd, real)) {
    refuse(cwd.equal(real) ? "it is the working directory" : "it holds the working directory");
  }
  return norm;
}

}  // namespace

std::string safe_file_stem(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) out += (c == '/' || c == '\\' || c == ':' || c == '\0') ? '_' : c;
  if (out.empty() || out == "." || out == "..") return "_";
  return out;
}

std::string chart_file_name(const std::string& var) { return safe_file_stem(var) + ".png"; }

std::string chart_file_name(const std::string& var, const std::string& group) {
  return safe_file_stem(var + "_" + group) + ".png";
}

void require_file_name_fits(const std::string& file_name, const std::string& owner) {
  if (file_name.size() <= kMaxFileNameBytes) return;
  py::str shown_owner(owner.size() > 80 ? owner.substr(0, 80) + "..." : owner);
  raise_value_error("cannot write the file of " + py::repr(shown_owner).cast<std::string>() +
                    " (a name of " + std::to_string(py::len(py::str(owner))) +
                    " characters): its file name is " + std::to_string(file_name.size()) +
                    " bytes, longer than the " + std::to_string(kMaxFileNameBytes) +
                    " a file system takes; rename it");
}

std::string shared_file_text(const std::string& later, const std::string& file) {
  return "  [WARN] " + later + " 的图表文件名与前面的特征相同，已覆盖: " + file;
}

std::string FileNames::claim(const std::string& owner, const std::string& file_name,
                             OnClash on_clash) {
  require_file_name_fits(file_name, owner);
  auto [it, fresh] = owner_.emplace(file_name, owner);
  if (fresh || it->second == owner) return file_name;
  if (on_clash == OnClash::kShare) {
    root_warning(shared_file_text(owner, file_name));
    return file_name;
  }
  const std::size_t dot = file_name.rfind('.');
  const std::string stem = dot == std::string::npos ? file_name : file_name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : file_name.substr(dot);
  for (int k = 2;; ++k) {
    std::string candidate = stem + "~" + std::to_string(k) + ext;
    auto [at, free] = owner_.emplace(candidate, owner);
    if (!free && at->second != owner) continue;
    require_file_name_fits(candidate, owner);
    root_warning("  [WARN] " + owner + " 的图表文件名与 " + it->second + " 的相同（" + file_name +
                 "），改存为: " + candidate);
    return candidate;
  }
}

void remove_folder_tree(py::handle path, const char* param, RemovalErrors errors) {
  const bool ignore = errors == RemovalErrors::kIgnore;
  if (!is_path_like(path)) {
    if (ignore) return;
    raise_type_error(std::string(param) +
                     " must be a folder path (str, bytes or os.PathLike), got " +
                     py::type::handle_of(path).attr("__name__").cast<std::string>());
  }
  py::handle os = lazy_import("os");
  py::object text = os.attr("fsdecode")(os.attr("fspath")(path));
  if (py::len(text) == 0) return;  // names no folder
  if (text.attr("__contains__")(py::str("\0", 1)).cast<bool>()) {
    if (ignore) return;
    raise_value_error(std::string(param) + "=" + shown(text) +
                      " holds a NUL character and names no folder");
  }
  py::object folder = checked_folder(text, param);
  if (!lazy_import("os.path").attr("lexists")(folder).cast<bool>()) return;
  if (!ignore) {
    lazy_import("shutil").attr("rmtree")(folder);
    return;
  }
  try {
    lazy_import("shutil").attr("rmtree")(folder);
  } catch (py::error_already_set& e) {
    // Failures of the removal itself (permissions, a file in use, a file in
    // place of the folder) are dropped; what was deleted before stays deleted.
    if (!e.matches(PyExc_Exception)) throw;
  }
}

}  // namespace orvane::bridge::paths
