// The shared chart layer: every chart module draws through these helpers, so
// figure creation, titles and legends with a font preset, twin axes, saving,
// showing and closing read the same everywhere and a chart function stays a
// short list of what it draws. All calls need the GIL.
//
// A chart draws on figure and axes objects it holds, never through pyplot's
// current figure or axes: figure() and subplots() make a matplotlib Figure on
// the Agg canvas that pyplot does not know, so a caller's own pyplot calls in
// any thread (plt.figure, plt.plot, plt.title, plt.savefig) act only on the
// caller's figures while ours is drawn, and ours never lands on theirs. A
// figure that the chart leaves with pyplot (left open for the caller) is
// handed to pyplot at its end (hand_to_pyplot), under the turn, and from then
// on is pyplot's like any figure plt.figure makes. A figure that is shown and
// then saved or closed is pyplot's for the show only (finish): handed over
// just before plt.show() and taken back as soon as it returns
// (take_from_pyplot), so its file is written from a figure pyplot no longer
// holds, out of reach of a caller's pyplot calls in any thread.
#pragma once

#include "bridge/runtime/package_turn.hpp"

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace orvane::bridge::chart {

namespace py = pybind11;

// matplotlib.pyplot, imported on first use, for the calls that act on its
// state (handing a figure over, showing, closing, an entry specified to draw
// on the current figure): the calling thread must hold the chart turn
// (runtime/package_turn.hpp). Module set-up that only keeps a reference to pyplot takes
// bridge::pyplot() instead.
py::handle plt();

// Closes the figure it holds when it goes out of scope, unless released: a
// chart function that raises part-way leaves no figure open (close: a figure
// pyplot never got is dropped, one handed to it is closed). Closing never
// throws; an error while closing is dropped so the original one propagates.
// While it guards a figure it holds the chart turn once more, so the figure
// is closed under the turn whatever order the entry's own Turn goes in.
class FigureGuard {
 public:
  FigureGuard() = default;
  explicit FigureGuard(py::object fig) { reset(std::move(fig)); }
  FigureGuard(const FigureGuard&) = delete;
  FigureGuard& operator=(const FigureGuard&) = delete;
  ~FigureGuard();
  // Starts guarding `fig` (closing any figure guarded before).
  void reset(py::object fig);
  // Stops guarding and hands the figure back (it stays open).
  py::object release();
  const py::object& fig() const { return fig_; }

 private:
  std::optional<Turn> turn_;
  py::object fig_;
};

// A new figure of the chart's own, as plt.figure(figsize=(w, h), **kwargs)
// makes it (the same defaults, frame on, rcParams["figure.hooks"] run on it)
// but not registered with pyplot: matplotlib.figure.Figure on the Agg canvas.
py::object figure(double width, double height, const py::dict& kwargs = py::dict());
// The same at matplotlib's default size.
py::object figure(const py::dict& kwargs);

// fig, axes = plt.subplots(nrows, ncols, figsize=(w, h), **kwargs) on a
// figure of the chart's own (figure()); `axes` is what matplotlib returns
// (one Axes, or an array of them; pass squeeze=False in kwargs for
// always-2-D). The keywords of Figure.subplots go to it, the rest to the figure.
struct Subplots {
  py::object fig;
  py::object axes;
};
Subplots subplots(int nrows, int ncols, double width, double height,
                  const py::dict& kwargs = py::dict());
Subplots subplots(int nrows, int ncols, const py::dict& kwargs = py::dict());

// Hands a figure of the chart's own to pyplot, as plt.figure would have held
// it from the start: a manager of the current backend (whose canvas then draws
// it) under the next free figure number, the current figure, redrawn on
// change in interactive mode; pyplot's warning once more than
// rcParams["figure.max_open_warning"] figures are open. For a chart whose
// figure is shown or stays open for the caller, at its end, under the turn. A
// figure pyplot already holds is left as it is.
void hand_to_pyplot(py::handle fig);

// fig.add_subplot(*args).
py::object add_subplot(py::handle fig, py::args spec);
// ax.twinx() / ax.twiny().
py::object twinx(py::handle ax);
py::object twiny(py::handle ax);

// ax.set_title(text, fontdict=fontdict) (fontdict omitted when None), extra kwargs added.
py::object set_title(py::handle ax, const std::string& text, py::handle fontdict = py::none(),
                     const py::dict& kwargs = py::dict());
// ax.set_xlabel / set_ylabel with an optional fontdict.
py::object set_xlabel(py::handle ax, const std::string& text, py::handle fontdict = py::none(),
                      const py::dict& kwargs = py::dict());
py::object set_ylabel(py::handle ax, const std::string& text, py::handle fontdict = py::none(),
                      const py::dict& kwargs = py::dict());
// fig.suptitle(text, **kwargs).
py::object suptitle(py::handle fig, const std::string& text, const py::dict& kwargs = py::dict());
// ax.legend(**kwargs); with a FontProperties `prop` when not None.
py::object legend(py::handle ax, py::handle prop = py::none(), const py::dict& kwargs = py::dict());

// fig.tight_layout(**kwargs), with each Axes' layout box measured once. Given
// a `rect`, matplotlib fits the subplots twice (the second time inside the
// rect moved in by the first fit's margins) and each fit measures the layout
// box of every Axes again; nothing moves between the two fits (the subplot
// parameters are set after both), so the second fit takes the boxes the
// first measured and the layout is the one tight_layout makes. Either way
// the layout works out each axis' ticks and each text's layout once
// (chart_passes.hpp).
void tight_layout(py::handle fig, const py::dict& kwargs = py::dict());

// fig.savefig(path, **kwargs); `path` may be str or path-like (the file is
// replaced atomically through files::write_file_atomic) or a file object. The
// texts of `fig` get the glyph fallback first (add_font_fallback). A raster
// file from the Agg canvas is written with one draw: the tight box (for
// bbox_inches "tight") measured once at the save dpi (each Axis measured
// once in it) and handed to savefig, the titles kept where the box placed
// them for the draw, no layout pass for a layout engine that does nothing
// (the one tight_layout leaves), each axis' ticks and each text's layout
// worked out once for the tight box and the draw (chart_passes.hpp), and a
// PNG without Pillow options or metadata encoded by the chart layer
// (chart_png.hpp); the pixels are those savefig writes when asked plainly.
// kGiven: the caller gave the texts the fallback itself (add_font_fallback, as
// a chart does before tight_layout measures them) and has added or changed no
// text since; save does not walk the figure's artists a second time.
enum class Fallback { kAdd, kGiven };
void save(py::handle fig, py::handle path, const py::dict& kwargs = py::dict(),
          Fallback fallback = Fallback::kAdd);
// Shows a chart: `fig` handed to pyplot (hand_to_pyplot), then plt.show(),
// which shows every figure pyplot holds. The figure stays pyplot's.
void show(py::handle fig);
// Takes a figure handed to pyplot back once its show has returned: out of
// pyplot's registry as plt.close(fig) takes it (nothing to take where the
// show closed its window or switched the backend), pyplot's redraw hook off,
// and on an Agg canvas of its own again, as figure() made it. Whatever the
// show did to the figure's canvas, the figure is then saved as a figure
// never shown is, through the one save path, and no pyplot call reaches it.
void take_from_pyplot(py::handle fig);
// plt.close(fig) for a figure pyplot holds; a figure never handed to it is
// left to be freed (pyplot's state is not touched).
void close(py::handle fig);
// plt.close('all'): every figure pyplot holds, the caller's too.
void close_all();
// plt.gcf() / plt.gca(): pyplot's current figure and axes (a new figure when
// none is open), for an entry specified to draw on them.
py::object gcf();
py::object gca();
// Whether pyplot has a figure open.
bool has_open_figure();

// Whether `save_path` asks for a file: not None and truthy ("" saves nothing).
bool wants_file(py::handle save_path);

// The end of a chart function that made its own figure: the glyph fallback
// for its texts (add_font_fallback), then show (plt.show()) when `to_show` is
// truthy (show, then take_from_pyplot) and save (fig.savefig(save_path,
// **save_kwargs)) when `save_path` asks for a file, in the order given; the
// figure is pyplot's only during the show and ends closed. The guard closes
// the figure instead if showing or saving raises.
enum class ShowSave { kShowThenSave, kSaveThenShow };
void finish(FigureGuard& guard, py::handle to_show, py::handle save_path, ShowSave order,
            const py::dict& save_kwargs = py::dict());

// Entry i of a list of colours; beyond its end, matplotlib's own cycle "C<i>",
// so a chart of more series than a palette holds still tells them apart.
py::object color_at(py::handle colors, std::size_t i);

// fontdict[key][field]: one entry of a font preset.
py::object font_field(py::handle fontdict, const char* key, const char* field);

// matplotlib.font_manager.FontProperties(fname=path).
py::object font_properties(const std::string& path);
// The shipped chart font, <Orvane package>/ref_font/KaiTi.ttf, located from
// the installed package (never a system path). The file is not checked.
std::string shipped_font_path();
// FontProperties of the shipped font, created once and cached.
py::object shipped_font();

// Chinese glyphs in the library's fonts. A chart keeps the font family it
// draws in (the default one, or one a text asks for) and takes only the
// glyphs that family lacks (Chinese feature, group and dataset names) from the
// shipped font, through matplotlib's per-glyph fallback along a list of
// families. Text the family can draw looks exactly as without the fallback,
// and no process-wide setting (rcParams) changes.
//
// The family name the shipped font is registered under in matplotlib's font
// manager, on first use: a name of its own ("Orvane KaiTi"), so that a copy
// of the same font installed elsewhere on the machine is never taken in its
// place.
std::string fallback_family();
// `family` (one family name or a list of them) followed by fallback_family().
py::list with_fallback(py::handle family);
// FontProperties in the default family (rcParams "font.family") with the
// shipped font as fallback, at `size` points.
py::object default_font(double size);
// Appends fallback_family() to the families of every text of `fig` that is
// drawn from a family rather than a font file and holds a character the
// family's font lacks: titles, axis and tick labels, legends, annotations,
// free texts and table cells. A text the font draws whole is left as it is
// (a font with fallbacks lays out every text more slowly), and so is what is
// not drawn: hidden artists and the axes of an Axes whose axis is off. The tick labels of
// one axis are taken together and all get the fallback when one needs it, so
// tick labels made later (which copy the first tick) keep it: labels of
// matplotlib's number formatters are digits and signs, checked against the
// font without laying the ticks out; any other axis sets its labels for the
// current view first (a category axis names its ticks only then). Call it when the chart is drawn
// and before anything measures its texts (tight_layout, saving, showing). Calling it again changes
// nothing.
void add_font_fallback(py::handle fig);

// The connection of a label box to the point it names, for annotate's
// arrowprops "connectionstyle": the straight line of matplotlib's default
// connection ("arc3", rad 0), cut where it leaves the text's box (patchA) and
// enters a box at its end (patchB), then shortened by shrinkA and shrinkB
// pixels at its ends, as matplotlib cuts it. matplotlib finds those points by
// bisection against the box's outline and circles around the ends, on every
// measure and draw of the chart; here they come in closed form from the
// box's extent, exact where the line crosses a straight side of the box (a
// label's line runs straight up or down from the middle of its box) and
// within a pixel's fraction of the outline's stroke otherwise. As there, each
// box cuts the line at the first side it crosses from its start (a box not
// yet placed, while a chart is measured before its draw, may not lie on the
// line at all: the line then stays whole).
py::object box_connector();

// Whether `connection` is a function box_connector made: its line runs
// straight between the ends it is given.
bool is_box_connector(py::handle connection);

// Python's str.format: format_text("{:.2%}", x) reads as Python writes it.
template <class... Args>
std::string format_text(const char* fmt, Args&&... args) {
  return py::str(fmt).attr("format")(std::forward<Args>(args)...).template cast<std::string>();
}

// os.path.join(folder, file_name) after checking that the resolved path lies
// inside the resolved folder; raises ValueError otherwise.
std::string path_inside(const std::string& folder, const std::string& file_name);

}  // namespace orvane::bridge::chart
