// The one file writer: write beside the final name, fsync, os.replace; and
// the CSV reader that reads floats back exactly as they were written.
#include "bridge/files/files.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "bridge/runtime/errors.hpp"
#include "bridge/runtime/gil.hpp"
#include "bridge/runtime/libs.hpp"
#include "bridge/runtime/pandas_version.hpp"
#include "core/forced_unwind.hpp"
#include "core/thread_pool.hpp"

namespace orvane::bridge::files {

namespace {

// A path's bytes as the file system takes them (C API only: no Python frame
// runs between making a folder and telling the exit gate of it).
std::string fs_bytes(const py::object& path) {
  if (PyBytes_Check(path.ptr()))
    return std::string(PyBytes_AS_STRING(path.ptr()), PyBytes_GET_SIZE(path.ptr()));
  py::object encoded = py::reinterpret_steal<py::object>(PyUnicode_EncodeFSDefault(path.ptr()));
  if (!encoded) throw py::error_already_set();
  return std::string(PyBytes_AS_STRING(encoded.ptr()), PyBytes_GET_SIZE(encoded.ptr()));
}

void fsync_file(py::handle os, const py::object& file) {
  py::object fd = os.attr("open")(file, os.attr("O_RDONLY"));
  try {
    os.attr("fsync")(fd);
  } catch (core::ForcedUnwind&) {
    throw;  // the thread is being ended: no clean-up that needs the GIL
  } catch (...) {
    os.attr("close")(fd);
    throw;
  }
  os.attr("close")(fd);
}

// Raises the OSError held by `e` again, as the same subclass, with `shown` as
// its file name: the error names the file the caller asked for, not the
// temporary one, and says what happened ("[Errno 28] No space left on device").
[[noreturn]] void raise_naming(py::error_already_set& e, py::handle shown) {
  py::object err = e.value();
  py::handle type = reinterpret_cast<PyObject*>(Py_TYPE(err.ptr()));
  py::object no = err.attr("errno");
  py::object renamed = no.is_none() ? type(py::str("{}: {!r}").attr("format")(err, shown))
                                    : type(no, err.attr("strerror"), shown);
  if (py::object tb = e.trace()) PyException_SetTraceback(renamed.ptr(), tb.ptr());
  PyErr_SetObject(type.ptr(), renamed.ptr());
  throw py::error_already_set();
}

bool exists_not_regular(py::handle os, const py::object& file) {
  if (!lazy_import("os.path").attr("exists")(file).cast<bool>()) return false;
  py::object mode = os.attr("stat")(file).attr("st_mode");
  return !lazy_import("stat").attr("S_ISREG")(mode).cast<bool>();
}

// write(target), noting in `foreign` whether it raised an OSError naming a
// file other than `target` (a font or picture a chart reads): that error is
// about the other file and passes as it is.
void call_writer(const Writer& write, py::handle target, bool& foreign) {
  try {
    write(target);
  } catch (py::error_already_set& e) {
    if (e.matches(PyExc_OSError)) {
      py::handle os = lazy_import("os");
      py::object named = e.value().attr("filename");
      const bool names_target = is_path(named) &&
                                os.attr("fspath")(named).equal(os.attr("fspath")(target));
      foreign = !named.is_none() && !names_target;
    }
    throw;
  }
}

void write_replacing(py::handle os, const py::object& final_path, const Writer& write,
                     bool& foreign) {
  py::handle os_path = lazy_import("os.path");
  py::object mode = py::none();  // permission bits of the file replaced
  if (os_path.attr("exists")(final_path).cast<bool>()) {
    mode = lazy_import("stat").attr("S_IMODE")(os.attr("stat")(final_path).attr("st_mode"));
  }
  // The private folder beside the final file: the file is written inside it
  // under its final name, so nothing in the target's folder has a name some
  // library would read differently, and a failure leaves nothing behind.
  py::object beside = os_path.attr("dirname")(final_path);
  py::object prefix = py::str(".orvane-");
  if (PyBytes_Check(beside.ptr())) prefix = lazy_import("os").attr("fsencode")(prefix);
  ScratchFolder folder(prefix, beside);
  py::object target = os_path.attr("join")(folder.path(), os_path.attr("basename")(final_path));
  call_writer(write, target, foreign);
  fsync_file(os, target);
  if (!mode.is_none()) os.attr("chmod")(target, mode);
  os.attr("replace")(target, final_path);
}

}  // namespace

ScratchFolder::ScratchFolder(py::handle prefix, py::handle dir) {
  path_ = lazy_import("tempfile").attr("mkdtemp")(py::arg("prefix") = prefix, py::arg("dir") = dir);
  // At once, with no Python call between (a thread the exit gate stops at its
  // next call removes the folders it has in flight): the gate knows the
  // folder before anything is written into it.
  folder_ = fs_bytes(path_);
  write_id_ = core::exit_gate::track_write(folder_);
}

// Plain file-system calls, no Python: no Python code runs here (no signal
// handler, whose KeyboardInterrupt a destructor would have to drop), and none
// is needed where the interpreter can no longer run it. Removal errors are
// dropped: the call's own result (or error) is what the caller needs.
ScratchFolder::~ScratchFolder() {
  // Without the GIL, this runs in an unwind of a thread that the interpreter
  // ends as it shuts down (pthread_exit from a wait for the GIL inside the
  // call): the unwind would go on through frames that let go of Python
  // objects without the GIL. The thread stops here for good instead; stopping
  // removes its folders in flight, this one with them.
  if (!this_thread_holds_gil()) core::stop_thread_for_good();
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(folder_), ignored);
  core::exit_gate::untrack_write(write_id_);
}

bool is_path(py::handle obj) {
  return PyUnicode_Check(obj.ptr()) || PyBytes_Check(obj.ptr()) ||
         has_attr(py::type::handle_of(obj), "__fspath__");
}

void write_file_atomic(py::handle path, const Writer& write) {
  if (!is_path(path)) {
    write(path);
    return;
  }
  py::handle os = lazy_import("os");
  py::object shown = os.attr("fspath")(path);
  bool foreign = false;
  try {
    py::handle os_path = lazy_import("os.path");
    py::object final_path = os_path.attr("realpath")(shown);
    // A device, FIFO or folder (also a name ending in a separator or empty)
    // cannot be replaced by a file: written (or refused by open) in place, as
    // it always was.
    if (py::len(os_path.attr("basename")(shown)) == 0 || exists_not_regular(os, final_path)) {
      call_writer(write, path, foreign);
    } else {
      write_replacing(os, final_path, write, foreign);
    }
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_OSError) || foreign) throw;
    raise_naming(e, shown);
  }
}

void write_bytes(py::handle target, py::handle data) {
  if (!is_path(target)) {
    target.attr("write")(data);
    return;
  }
  py::object file = builtins().attr("open")(target, "wb");
  try {
    file.attr("write")(data);
  } catch (core::ForcedUnwind&) {
    throw;  // the thread is being ended: no clean-up that needs the GIL
  } catch (...) {
    file.attr("close")();
    throw;
  }
  file.attr("close")();
}

void write_bytes_atomic(py::handle path, py::handle data) {
  write_file_atomic(path, [&](py::handle target) { write_bytes(target, data); });
}

void write_csv_atomic(py::handle frame, py::handle path, const py::dict& kwargs) {
  py::object to_csv = frame.attr("to_csv");
  py::object where = py::reinterpret_borrow<py::object>(path);
  if (is_path(path)) {
    where = lazy_import("os").attr("fspath")(path);
    if (PyUnicode_Check(where.ptr())) {
      if (where.attr("__contains__")(py::str("://")).cast<bool>()) {
        to_csv(where, **kwargs);  // a URL: pandas (fsspec) writes it
        return;
      }
      where = lazy_import("os.path").attr("expanduser")(where);
    }
  }
  write_file_atomic(where, [&](py::handle target) { to_csv(target, **kwargs); });
}

py::object read_csv_exact(py::handle path, const py::dict& kwargs) {
  py::dict options = kwargs.attr("copy")();  // the caller's dict is left as it is
  if (pandas_major() < 3) options["float_precision"] = py::str("round_trip");
  return pandas().attr("read_csv")(path, **options);
}

}  // namespace orvane::bridge::files
