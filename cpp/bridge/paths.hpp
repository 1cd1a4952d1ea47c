// Paths the toolkit derives or deletes on the caller's behalf: the chart file
// names that the chart writers save and the WOE report workbook looks up (one
// function, so both always agree), and the one folder removal that refuses a
// path which would delete more than the folder it names.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace orvane::bridge::paths {

namespace py = pybind11;

// A variable's overall chart file, "<var>.png", and its chart by group,
// "<var>_<group>.png", each made safe to join to the chart folder: path
// separators, ":" and NUL become "_" (so the names of "a/b" and "a_b" are the
// same, which callers that write several charts warn about).
std::string chart_file_name(const std::string& var);
std::string chart_file_name(const std::string& var, const std::string& group);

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
