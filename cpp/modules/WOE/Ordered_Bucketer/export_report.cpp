// export_woe_report: the fitted binner as a two-sheet workbook written through
// SheetForge. Sheet "WOE分箱明细": the IV summary and one formatted bin table
// per feature (number formats, colour scales over the normal bins, special
// rows in purple, a note below tables with special rows). Sheet "WOE分箱图":
// one title row and one report chart per feature.
//
// The charts go through PNG files of a private temporary folder, named by the
// feature's position (0001.png, ...): the workbook reads them only when it is
// closed, and names made from features could collide ("a/b" and "a_b").
#include "report.hpp"

#include "bridge/files/files.hpp"

#include <array>

namespace orvane::woe::report {

namespace {

using namespace pybind11::literals;

constexpr const char* kSheet1 = "WOE分箱明细";
constexpr const char* kSheet2 = "WOE分箱图";
constexpr const char* kBanner1 = "各特征 WOE 分箱明细";
constexpr const char* kBanner2 = "各特征 WOE 分箱图（整体）";
constexpr const char* kSummaryTitle = "▌ 汇总：各特征 IV 一览";
constexpr const char* kNote = "  ★ 紫色行为特殊值独立分箱，WOE 独立计算，不参与单调约束";
constexpr const char* kDirCategory = "类别";
constexpr const char* kDirUp = "↑ 递增";
constexpr const char* kDirDown = "↓ 递减";
constexpr const char* kMonoYes = "✓";
constexpr const char* kMonoNo = "✗";

// FinalBinsTable columns shown, in order, under their headers.
constexpr std::array<std::pair<const char*, const char*>, 13> kColRename = {{
    {"bin_no", "分箱编号"},
    {"bin_label", "分箱区间"},
    {"n", "样本量"},
    {"bad", "坏样本数"},
    {"good", "好样本数"},
    {"bad_rate", "箱内坏样本率"},
    {"pct_n", "样本占比"},
    {"lift", "Lift"},
    {"pct_bad", "坏件分布占比"},
    {"pct_good", "好件分布占比"},
    {"woe", "WOE值"},
    {"iv", "IV贡献"},
    {"cumiv", "累计IV"},
}};
// These header groups are looked up among the renamed headers, so each text must equal its entry
// in kColRename exactly. A header that is not found is skipped without an error.
constexpr std::array<const char*, 4> kPctHeaders = {"箱内坏样本率", "样本占比", "坏件分布占比",
                                                    "好件分布占比"};
constexpr std::array<const char*, 3> kNum4Headers = {"WOE值", "IV贡献", "累计IV"};
constexpr std::array<const char*, 1> kNum2Headers = {"Lift"};

// The formats are created by one workbook's add_format and are meant for cells of that workbook,
// so they are made anew for each export.
struct Formats {
  py::object pct, num4, num2, sv;
};

Formats make_formats(py::handle wb) {
  // Builds a new dict per call, so the three number formats share font, border and alignment and
  // differ in num_format alone.
  auto based = [&](const char* num_format) {
    py::dict p("border"_a = 1, "align"_a = "center", "valign"_a = "vcenter",
               "font_name"_a = "Calibri", "font_size"_a = 9);
    p["num_format"] = num_format;
    return wb.attr("add_format")(p);
  };
  Formats f;
  f.pct = based("0.00%");
  f.num4 = based("0.0000");
  f.num2 = based("0.00");
  // Sets colours and bold but no number format or border, unlike the three above.
  f.sv = wb.attr("add_format")(
      py::dict("bg_color"_a = "#E8D5F5", "font_color"_a = "#5B2C6F", "bold"_a = true));
  return f;
}

bool truthy(py::handle v) { return bridge::arg_bool(v); }

// A missing sv_table key and a stored None both count as zero rows.
std::size_t sv_rows(py::handle vr) {
  py::object sv = vr.attr("get")("sv_table", py::none());
  return sv.is_none() ? 0 : py::len(sv);
}

// Compares just the first and last WOE in bin order, so the values between do not matter: 0.5,
// -0.2, 0.1 is falling because 0.1 is not above 0.5. An empty table, a single bin or equal ends
// also give the falling label. Categorical features are answered first, before any table is read.
const char* direction(py::handle vr) {
  if (truthy(vr.attr("get")("is_categorical", false))) return kDirCategory;
  py::object wt = vr[py::str("woe_table")];
  if (py::len(wt) == 0) return kDirDown;
  py::list woe = wt.attr("sort_values")("bin")[py::str("woe")].attr("tolist")();
  if (py::len(woe) >= 2 && woe[py::len(woe) - 1].attr("__gt__")(woe[0]).cast<bool>()) {
    return kDirUp;
  }
  return kDirDown;
}

// Builds one row per feature, numbered from 1 in the order of the results dict.
py::object summary_frame(py::handle results) {
  py::list rows;
  long pos = 0;
  for (auto [feat, vr] : py::reinterpret_borrow<py::dict>(results)) {
    ++pos;
    py::dict r;
    r["序号"] = py::int_(pos);
    r["特征名"] = feat;
    r["普通箱数"] = vr[py::str("n_bins")];
    r["特殊值箱数"] = py::int_(sv_rows(vr));
    // Rounded with Python's round and kept as a number, so the cell holds 0.1235 for 0.123456
    // rather than text.
    r["总IV值"] = bridge::builtins().attr("round")(py::float_(vr[py::str("iv")]), 4);
    r["WOE方向"] = direction(vr);
    r["是否单调"] = truthy(vr[py::str("is_monotonic")]) ? kMonoYes : kMonoNo;
    rows.append(r);
  }
  // Naming the columns fixes their order and keeps the headers even when there are no rows.
  py::list cols;
  for (const char* c :
       {"序号", "特征名", "普通箱数", "特殊值箱数", "总IV值", "WOE方向", "是否单调"}) {
    cols.append(py::str(c));
  }
  return bridge::pandas().attr("DataFrame")(rows, "columns"_a = cols);
}

// Title line pieces: head ("  [01] name   |   IV=0.1234   |   普通箱=3"),
// the special-bin hint and the monotone mark.
struct TitleParts {
  // Kept apart because the two sheets join them differently: the table title puts the special-bin
  // hint before the monotone mark, the chart title after it.
  std::string head, sv_hint, mono;
};

TitleParts title_parts(long pos, py::handle feat, py::handle vr, std::size_t n_special) {
  TitleParts t;
  t.head = "  [" + fmt(py::int_(pos), "02d") + "] " + bridge::py_str(feat) +
           "   |   IV=" + fmt(vr[py::str("iv")], ".4f") +
           "   |   普通箱=" + bridge::py_str(vr[py::str("n_bins")]);
  // Left empty when there are no special bins, so the callers can join the pieces without a check.
  if (n_special > 0) t.sv_hint = "   |   特殊值箱=" + std::to_string(n_special);
  t.mono = std::string("   |   单调=") + (truthy(vr[py::str("is_monotonic")]) ? kMonoYes : kMonoNo);
  return t;
}

// Row comes before column in both corners: first row, first column, last row, last column.
py::list cell_range(long r0, long c0, long r1, long c1) {
  py::list out;
  for (long v : {r0, c0, r1, c1}) out.append(py::int_(v));
  return out;
}

// Checks the count before reading any item and reports a wrong one in the words of Python's own
// tuple unpacking.
std::array<long, 4> unpack4(py::handle loc) {
  py::list items = py::list(py::reinterpret_borrow<py::object>(loc));
  const std::size_t n = py::len(items);
  if (n > 4) bridge::raise_value_error("too many values to unpack (expected 4)");
  if (n < 4) {
    bridge::raise_value_error("not enough values to unpack (expected 4, got " + std::to_string(n) +
                              ")");
  }
  return {items[0].cast<long>(), items[1].cast<long>(), items[2].cast<long>(),
          items[3].cast<long>()};
}

// Writes one titled table and then formats it by position. The returned cell range anchors
// everything after it: rows are counted from its top, and columns are found through the headers
// actually written.
void write_feature_block(py::handle em, py::handle ws, const Formats& f, long pos, py::handle feat,
                         py::handle table, py::handle vr) {
  py::list present, headers;
  py::dict rename;
  py::object columns = table.attr("columns");
  for (auto [col, head] : kColRename) {
    // A column the table lacks is left out, which shifts those after it to the left. present and
    // headers grow together, so an index into headers is also the column's offset in the sheet.
    if (!columns.attr("__contains__")(py::str(col)).cast<bool>()) continue;
    present.append(py::str(col));
    headers.append(py::str(head));
    rename[py::str(col)] = py::str(head);
  }
  py::object ddf = table[present].attr("rename")("columns"_a = rename);
  // Taken from the full table because is_special is not among the displayed columns. Entry i
  // belongs to data row i; without that column no row counts as special.
  std::vector<bool> sv_mask(py::len(table), false);
  if (columns.attr("__contains__")(py::str("is_special")).cast<bool>()) {
    std::size_t i = 0;
    for (py::handle v : table[py::str("is_special")].attr("astype")("bool").attr("tolist")()) {
      sv_mask[i++] = v.cast<bool>();
    }
  }
  std::size_t n_special = 0;
  for (bool b : sv_mask) n_special += b;
  const long n_normal = bridge::arg_int("n_bins", vr[py::str("n_bins")]);
  TitleParts t = title_parts(pos, feat, vr, n_special);

  py::object loc = em.attr("write_dataframe")(
      ws, ddf, "title"_a = t.head + t.sv_hint + t.mono, "index"_a = false, "header"_a = true,
      "titleformat"_a = "BLUE_H4", "retCellRange"_a = "value");
  auto [r0, c0, r1, c1] = unpack4(loc);
  // The title and the header fill the first two rows of the block. With r0 = 10 and r1 = 16 the
  // data rows are 12 to 16.
  const long data_r0 = r0 + 2, data_r1 = r1;
  // Finds the sheet column of a header, or -1 when it was not written; callers must test for that
  // before building a range.
  auto colpos = [&](const char* head) -> long {
    for (std::size_t j = 0; j < py::len(headers); ++j) {
      if (headers[j].cast<std::string>() == head) return c0 + static_cast<long>(j);
    }
    return -1;
  };
  auto number_format = [&](const auto& group, py::handle format) {
    for (const char* head : group) {
      long c = colpos(head);
      if (c >= 0) em.attr("set_cell_format")(ws, cell_range(data_r0, c, data_r1, c), format);
    }
  };
  number_format(kPctHeaders, f.pct);
  number_format(kNum4Headers, f.num4);
  number_format(kNum2Headers, f.num2);
  // The scale covers the first n_normal data rows, which relies on normal bins standing before
  // special ones in the table. With data_r0 = 12 and three normal bins it spans rows 12 to 14.
  // With none, the range would end above its start, so both scales are skipped.
  if (n_normal > 0) {
    const long nb_r1 = data_r0 + n_normal - 1;
    if (long c = colpos("WOE值"); c >= 0) {
      em.attr("set_color_scale")(ws, cell_range(data_r0, c, nb_r1, c),
                                 "colors"_a = py::make_tuple("#F4B183", "#FFFFFF", "#A9D08E"));
    }
    if (long c = colpos("Lift"); c >= 0) {
      em.attr("set_color_scale")(ws, cell_range(data_r0, c, nb_r1, c),
                                 "colors"_a = py::make_tuple("#9DC3E6", "#FFFFFF", "#F4B183"));
    }
  }
  // Comes after the number formats, which cover these rows as well, and colours the full width of
  // the block from c0 to c1.
  for (std::size_t i = 0; i < sv_mask.size(); ++i) {
    if (!sv_mask[i]) continue;
    const long r = data_r0 + static_cast<long>(i);
    em.attr("set_cell_format")(ws, cell_range(r, c0, r, c1), f.sv);
  }
  // The note spans 13 columns, the width of a table that has every column of kColRename.
  if (n_special > 0) {
    em.attr("merge_col")(ws, "ncols"_a = 13, "text"_a = kNote, "cformat"_a = "TEXT_ITALIC");
  }
}

// A chart picture into the private temporary folder. A failed write (a full
// device, a file-size limit) is the report's failure: the OSError keeps its
// errno and text and names the report, not the picture file the caller never
// asked for; the picture's own error stays attached as the cause.
void write_picture(const std::string& path, py::handle buf, py::handle report_path) {
  try {
    bridge::files::write_bytes_atomic(py::str(path), buf.attr("getvalue")());
  } catch (py::error_already_set& e) {
    // Other exceptions pass through unchanged; the rewrite below needs the errno and strerror of
    // an OSError.
    if (!e.matches(PyExc_OSError)) throw;
    py::object inner = e.value();
    // Called with errno, text and file name, OSError picks the matching subclass itself, such as
    // PermissionError for EACCES.
    py::object err = py::reinterpret_borrow<py::object>(PyExc_OSError)(
        inner.attr("errno"), inner.attr("strerror"), report_path);
    // Both setters steal a reference, so each is handed one of its own through inc_ref; without
    // that the inner exception would be released too often.
    PyException_SetCause(err.ptr(), inner.inc_ref().ptr());
    PyException_SetContext(err.ptr(), inner.inc_ref().ptr());
    // Uses the type of the built object, which may be a subclass of OSError. The error must be
    // pending before error_already_set is constructed, because that constructor fetches it.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(err.ptr())), err.ptr());
    throw py::error_already_set();
  }
}

// Feature names title the tables and charts of the report: each must be text.
// Checked before any file or folder is made.
void require_text_feature_names(py::handle results) {
  for (auto [feat, vr] : py::reinterpret_borrow<py::dict>(results)) {
    (void)vr;
    // Subclasses of str are accepted as well.
    if (PyUnicode_Check(feat.ptr())) continue;
    bridge::raise_type_error("export_woe_report: feature name " + bridge::py_repr(feat) + " (" +
                             bridge::type_name(feat) +
                             ") must be text (str); rename the column or load the bins under a "
                             "str name");
  }
}

// The order protects the disk: the path type, the fitted state, the feature names and the import
// of the writer are all dealt with before a folder is created. Then come the table sheet, the
// chart sheet, the closing of the workbook and the log line.
void export_woe_report(py::object self, py::object report_path_obj) {
  bridge::arg_str("report_path", report_path_obj);
  self.attr("_check_fitted")();
  require_text_feature_names(self.attr("_results"));
  py::object writer_cls = orvane::bridge::import_module("SheetForge.SheetForge").attr("SheetForge");
  auto [bins, results] = final_state(self);
  py::handle os = bridge::lazy_import("os");
  // Going through abspath gives a bare name such as r.xlsx a folder; its own dirname is empty, and
  // makedirs fails on an empty path.
  os.attr("makedirs")(
      os.attr("path").attr("dirname")(os.attr("path").attr("abspath")(report_path_obj)),
      "exist_ok"_a = true);
  py::object em = writer_cls(report_path_obj, "verbose"_a = false, "gap_number"_a = 1);
  py::object wb = em.attr("workbook");
  Formats f = make_formats(wb);

  py::object ws = em.attr("add_worksheet")(kSheet1);
  em.attr("merge_col")(ws, "ncols"_a = 13, "text"_a = kBanner1, "cformat"_a = "BLUE_H1");
  em.attr("write_dataframe")(ws, summary_frame(results), "title"_a = kSummaryTitle,
                             "index"_a = false, "header"_a = true);
  // Counts through bins, while the summary counts through results, so the numbers agree as long as
  // both dicts hold the features in the same order.
  long pos = 0;
  for (auto [feat, table] : bins) {
    write_feature_block(em, ws, f, ++pos, feat, table, results[feat]);
  }

  py::object ws2 = em.attr("add_worksheet")(kSheet2);
  em.attr("merge_col")(ws2, "ncols"_a = 11, "text"_a = kBanner2, "cformat"_a = "BLUE_H1");
  {
    bridge::files::ScratchFolder tmp;  // the chart sheet's resized pictures
    py::object empty = bridge::pandas().attr("DataFrame")();
    // Restarted so that a feature carries the same number on the chart sheet as on its table.
    pos = 0;
    for (auto [feat, table] : bins) {
      ++pos;
      py::object vr = results[feat];
      SplitTable parts = split_final_table(table, empty);
      py::object img = self.attr("_render_woe_chart")(feat, parts.normal, parts.special, vr,
                                                      "dpi"_a = 120,
                                                      "figsize"_a = py::make_tuple(9, 4.5));
      const std::string img_path = os.attr("path")
                                       .attr("join")(tmp.path(), fmt(py::int_(pos), "04d") + ".png")
                                       .cast<std::string>();
      // The image is handed over as a buffer read through getvalue; the report path goes along
      // just for the error message.
      write_picture(img_path, img, report_path_obj);
      TitleParts t = title_parts(pos, feat, vr, py::len(parts.special));
      em.attr("merge_col")(ws2, "ncols"_a = 11, "text"_a = t.head + t.mono + t.sv_hint,
                           "cformat"_a = "BLUE_H4");
      em.attr("insert_image")(ws2, "figPath"_a = img_path,
                              "figScale"_a = py::make_tuple(0.62, 0.62), "skipby"_a = "row");
    }
    // Has to stay inside this block: the inserted pictures are read during closing, and the
    // scratch folder goes away when tmp leaves scope.
    em.attr("close_workbook")();
  }
  // Reached after the workbook has closed without an exception, so a failed export does not log
  // success.
  log_line("[export_woe_report] 报告已保存至: " + report_path_obj.cast<std::string>() +
           "  (SheetForge, 含图片Sheet)");
}

}  // namespace

// Binds the method when the name matches and returns true; for another name it returns false and
// leaves cb as it was.
bool add_export_member(bridge::ClassBuilder& cb, std::string_view name) {
  if (name != "export_woe_report") return false;
  cb.method(
      "export_woe_report", &export_woe_report, py::arg("self"), py::arg("report_path"),
      bridge::Roles{"report_path: typed str"},
      R"doc(导出 Excel 报告（SheetForge）：Sheet "WOE分箱明细"（IV 汇总与各特征分箱表，特殊值行紫色）与 Sheet "WOE分箱图"（每个特征一张 WOE 图）。

Parameters
----------
report_path : str
    .xlsx 文件路径（所在文件夹不存在时创建；同名文件被覆盖）

Returns
-------
None

Raises
------
RuntimeError
    未拟合（fit 或 load_woe_bins 之前）
TypeError
    report_path 不是 str；某个特征名不是 str（报告以特征名为标题；在写任何文件之前）
ImportError
    无法导入 SheetForge（此时不写任何文件）
OSError
    无法写入报告（临时图片写入失败时同样指明报告路径）

Notes
-----
副作用：写入 report_path 处的工作簿；图片先画入临时文件夹，工作簿关闭后删除；完成后
写一行 INFO 日志。
)doc");
  return true;
}

}  // namespace orvane::woe::report
