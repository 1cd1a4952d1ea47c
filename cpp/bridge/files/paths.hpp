// Paths the toolkit derives or deletes on the caller's behalf: the chart file
// names that the chart writers save and the WOE report workbook looks up (one
// function, so both always agree), and the one folder removal that refuses a
// path which would delete more than the folder it names.
#pragma once

#include <pybind11/pybind11.h>

#include <map>
#include <string>

namespace orvane::bridge::paths {

namespace py = pybind11;

// A file name made from a variable, feature or group name, safe to join to a
// folder: path separators, ":" and NUL become "_", and "", "." and ".." become
// "_" so the name never leaves the folder.
std::string safe_file_stem(const std::string& name);

// A variable's overall chart file, "<var>.png", and its chart by group,
// "<var>_<group>.png", each made safe to join to the chart folder: path
// separators, ":" and NUL become "_" (so the names of "a/b" and "a_b" are the
// same, which callers that write several charts warn about).
std::string chart_file_name(const std::string& var);
std::string chart_file_name(const std::string& var, const std::string& group);

// The longest file name (in bytes of its UTF-8 form) that common file systems
// take; a longer name fails only when the file is opened.
inline constexpr std::size_t kMaxFileNameBytes = 255;

// Refuses, with ValueError naming `owner` (the variable, feature or segment the
// file is for), a file name longer than kMaxFileNameBytes. Writers call it for
// every file of a call before they draw anything, so a name the file system
// cannot take fails at once instead of after minutes of drawing.
void require_file_name_fits(const std::string& file_name, const std::string& owner);

// The warning a writer gives when two names of one call map to one file name,
// the later chart replacing the earlier one: "  [WARN] <later>
// 的图表文件名与前面的特征相同，已覆盖: <file>".
std::string shared_file_text(const std::string& later, const std::string& file);

// The file names of one call that writes several files, claimed up front
// (before anything is drawn): every name is checked with
// require_file_name_fits, and a name claimed by a second owner is either shared
// (the later file replaces the earlier one) with the shared_file_text warning,
// or made distinct with a warning naming the file it is saved under instead.
class FileNames {
 public:
  enum class OnClash { kShare, kDistinct };
  // The file `owner` writes under `file_name` (a name made by chart_file_name
  // or the writer's own rule from one): `file_name` itself, or, with
  // kDistinct when another owner has it, the name with "~2", "~3", ...
  // inserted before its extension (the first of them nobody has).
  std::string claim(const std::string& owner, const std::string& file_name, OnClash on_clash);

 private:
  std::map<std::string, std::string> owner_;  // file name -> first owner
};

// What a removal does with the errors of the removal itself (a missing folder,
// a file in place of a folder, a permission error part way through). A refused
// path always raises.
enum class RemovalErrors { kRaise, kIgnore };

// Deletes the folder tree at `path` (str, bytes or os.PathLike; `param` names
// the argument in errors). The path is normalised first (trailing separators,
// "." and ".." segments), and before anything is deleted a ValueError naming
// the path refuses: a symbolic link (also one written with a trailing
// separator), a path whose ".." segments pass through a symbolic link, the
// filesystem root, the home folder or a folder holding it, and the working
// directory or a folder holding it. "" and a path that does not exist delete
// nothing. With kRaise other failures reach the caller (a non-path argument as
// TypeError); with kIgnore they are dropped and the call returns.
void remove_folder_tree(py::handle path, const char* param, RemovalErrors errors);

}  // namespace orvane::bridge::paths
