// The one way the toolkit writes a file. Charts, workbooks, reports, CSV tables
// and model files all go through write_file_atomic: the file is written in full
// beside its final name and then put in its place in one step, so a write that
// fails part-way (a full disk, a quota, a file-size limit, an error of the
// library writing it) leaves the file that was there as it was and nothing
// else behind, and a reader never sees a half-written file. All calls need the GIL.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <functional>
#include <string>

namespace orvane::bridge::files {

namespace py = pybind11;

// True when `obj` names a file (str, bytes or os.PathLike); false for a file
// object or buffer that a writer fills itself.
bool is_path(py::handle obj);

// Fills the file `path` by calling `write(target)`, where `target` is a path
// that `write` opens and writes as it would the final one (same file name, so
// whatever a library reads from the name, such as the format from the
// extension or the compression, is unchanged).
//
// - `path` str, bytes or os.PathLike: a symbolic link is followed, so a link
//   to a regular file updates the linked file and the link stays. `target`
//   lies in a fresh private folder beside the final file; once `write`
//   returns, the file is fsynced, takes the permission bits of the file it
//   replaces (a new file has those its writer's open gave it, under the
//   umask), and os.replace puts it onto the final name. On any error the
//   private folder is removed with what it holds and the error propagates.
// - A final name that exists but is not a regular file (a device such as
//   /dev/null, a FIFO, a folder) cannot be replaced: `write(path)` writes it
//   directly.
// - Anything else (a file object, a buffer) goes to `write(path)` as it is.
//
// An OSError of the write propagates as the same OSError subclass naming the
// path as given: "[Errno 28] No space left on device: 'out/m.skops'"; one that
// `write` raised naming another file (a font a chart reads) passes as it is.
using Writer = std::function<void(py::handle target)>;
void write_file_atomic(py::handle path, const Writer& write);

// Writes the bytes `data` to `target`: a path is opened "wb" and closed
// again; anything else (a file object, a buffer) gets target.write(data).
// Not atomic by itself: a writer for write_file_atomic.
void write_bytes(py::handle target, py::handle data);

// write_file_atomic writing the bytes `data` (write_bytes).
void write_bytes_atomic(py::handle path, py::handle data);

// frame.to_csv(path, **kwargs) through write_file_atomic, with the path as
// pandas reads it: "~" expanded; a URL ("scheme://...") and a file object go
// to to_csv as they are (pandas writes those itself).
void write_csv_atomic(py::handle frame, py::handle path, const py::dict& kwargs);

// pandas.read_csv(path, **kwargs) reading every float as the number its text
// writes: to_csv writes the shortest text that reads back as the same double,
// but pandas 2's default parser may land one ulp off (0.30000000000000004
// reads as 0.3), so a table written and read back would no longer equal the
// one written. pandas 2 is asked for its exact ("round_trip") parser; pandas 3
// parses exactly by default and deprecates the option.
py::object read_csv_exact(py::handle path, const py::dict& kwargs = py::dict());

// A private folder (tempfile.mkdtemp(prefix=prefix, dir=dir): mode 0700, a
// name of its own; None takes mkdtemp's default) removed with what it holds
// when it goes out of scope, also when a step raises: a call's intermediate
// files, and the atomic writer's file until it is put in place. The exit gate
// knows it from the moment it exists: a thread stopped at exit removes it as
// it stops, wherever it stops (core::stop_thread_for_good). Made with the GIL.
class ScratchFolder {
 public:
  explicit ScratchFolder(py::handle prefix = py::none(), py::handle dir = py::none());
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  // The folder's path as mkdtemp gave it (str, or bytes for a bytes dir).
  const py::object& path() const { return path_; }

 private:
  py::object path_;
  std::string folder_;  // path_ as the file system takes it
  std::size_t write_id_ = 0;
};

}  // namespace orvane::bridge::files
