// Distribution plots of one column: a density curve with a rug, a filled
// density curve, or a histogram with a density curve scaled to its bars. Each
// drawing opens a new figure, draws with seaborn on its axes and leaves the
// figure open with pyplot as its current figure (also when drawing fails), for
// the caller or the notebook to show. The figure is pyplot's only once drawn.
#include "bridge/charts/chart.hpp"
#include "bridge/charts/chart_text.hpp"
#include "bridge/door/roles.hpp"
#include "spread.hpp"

namespace orvane::spread {

namespace {
namespace chart = bridge::chart;

py::handle seaborn() { return bridge::lazy_import("seaborn"); }

py::object plotter_init(py::object self, py::object data, py::object score) {
  bridge::arg_frame("data", data);
  self.attr("data") = data;
  self.attr("score") = score;
  // The caller's frame is kept as given; the column is drawn as the numbers
  // it holds (float64, missing as NaN), whatever dtype holds them.
  py::object column = data[score];
  if (py::isinstance(column, bridge::pandas().attr("Series")))
    column = bridge::canonical_numeric(column, score);
  self.attr("plot_series") = column;
  return py::none();
}

py::object new_figure(py::object figsize) {
  py::dict kw;
  kw["figsize"] = figsize;
  return chart::figure(kw);
}

// Draws on a new figure's axes (the one axes pyplot's current axes would be),
// then hands the figure to pyplot, drawn whole or not.
template <class Draw>
void drawn_and_left_open(py::object figsize, Draw draw) {
  bridge::Turn turn;  // the turn is ours while the figure is drawn and handed over
  py::object fig = new_figure(figsize);
  try {
    draw(fig.attr("gca")());
  } catch (py::error_already_set&) {
    // left with pyplot though the drawing failed, as a pyplot figure would be;
    // a KeyboardInterrupt or SystemExit met while handing it over ends the
    // call in place of the drawing's error
    try {
      chart::hand_to_pyplot(fig);
    } catch (py::error_already_set& e) {
      if (!e.matches(PyExc_Exception)) throw;
      e.discard_as_unraisable("handing a chart figure to pyplot");
    }
    throw;
  }
  chart::hand_to_pyplot(fig);
}

// Title and axis labels; texts the default font cannot draw (a Chinese column
// name or title) take those glyphs from the chart font.
void finish(py::handle ax, py::handle self, py::object title) {
  ax.attr("set_title")(title);
  // The score column's name is drawn as written, at a bounded length.
  ax.attr("set_xlabel")(
      bridge::chart_text::shown(self.attr("score"), bridge::chart_text::kMaxTitle));
  ax.attr("set_ylabel")("Density");
  chart::add_font_fallback(ax.attr("figure"));
}

py::object plot_rugplot(py::object self, py::object figsize, py::object title) {
  drawn_and_left_open(figsize, [&](py::object on) {
    py::object s = self.attr("plot_series");
    py::object ax = seaborn().attr("kdeplot")(s, py::arg("color") = "purple", py::arg("ax") = on);
    seaborn().attr("rugplot")(s, py::arg("color") = "purple", py::arg("ax") = ax);
    finish(ax, self, title);
  });
  return py::none();
}

py::object plot_kdeplot(py::object self, py::object figsize, py::object title) {
  drawn_and_left_open(figsize, [&](py::object on) {
    py::object ax = seaborn().attr("kdeplot")(self.attr("plot_series"), py::arg("fill") = true,
                                              py::arg("color") = "orange", py::arg("ax") = on);
    finish(ax, self, title);
  });
  return py::none();
}

py::object plot_displot(py::object self, py::object figsize, py::object title, py::object nbins) {
  drawn_and_left_open(figsize, [&](py::object on) {
    py::object ax = seaborn().attr("histplot")(self.attr("plot_series"), py::arg("bins") = nbins,
                                               py::arg("kde") = true, py::arg("ax") = on);
    finish(ax, self, title);
  });
  return py::none();
}

py::object plot(py::object self, py::object method, py::object title, py::object figsize,
                py::object nbins) {
  auto is = [&](const char* name) {
    return PyUnicode_Check(method.ptr()) && method.cast<std::string>() == name;
  };
  if (is("rugplot")) {
    return self.attr("plot_rugplot")(py::arg("figsize") = figsize, py::arg("title") = title);
  }
  if (is("kdeplot")) {
    return self.attr("plot_kdeplot")(py::arg("figsize") = figsize, py::arg("title") = title);
  }
  if (is("displot")) {
    return self.attr("plot_displot")(py::arg("figsize") = figsize, py::arg("title") = title,
                                     py::arg("nbins") = nbins);
  }
  bridge::raise_value_error("Unsupported method: " + bridge::py_str(method) +
                            ". Choose from 'rugplot', 'kdeplot', 'displot'.");
}

}  // namespace

void def_plot(py::module_& m) {
  const py::tuple size = py::make_tuple(15, 15);
  bridge::ClassBuilder cb("DistributionPlotter", kModuleName, py::tuple(),
                          R"doc(Distribution plots (seaborn) of one column of a frame.

Each drawing opens a new matplotlib figure and leaves it open for the
caller or the notebook to show or save; nothing is written to disk.

Parameters
----------
data : pandas.DataFrame
    The dataset, kept as given (not copied, not changed).
score : str
    Name of the numeric column to draw, kept as ``plot_series`` with its
    numbers as float64 (nullable, Arrow and categorical numbers alike).

Raises
------
TypeError
    `data` is not a DataFrame.
KeyError
    `score` is not a column of `data`.)doc");
  cb.method("__init__", &plotter_init, py::arg("self"), py::arg("data"), py::arg("score"),
            orvane::bridge::Roles{"data: frame keep", "score: numeric in data"});
  cb.method("plot_rugplot", &plot_rugplot, py::arg("self"), py::arg("figsize") = size,
            py::arg("title") = "Distribution Plot",
            orvane::bridge::Roles{"figsize: values number (0,inf)", "title: text"},
            R"doc(Density curve with a rug of the values, in a new figure.

Parameters
----------
figsize : tuple of (float, float), default (15, 15)
    Figure size in inches.
title : str, default "Distribution Plot"
    Title of the plot.

Returns
-------
None
    The figure stays open (matplotlib's current figure).)doc");
  cb.method("plot_kdeplot", &plot_kdeplot, py::arg("self"), py::arg("figsize") = size,
            py::arg("title") = "Distribution Plot",
            orvane::bridge::Roles{"figsize: values number (0,inf)", "title: text"},
            R"doc(Filled density curve of the values, in a new figure.

Parameters
----------
figsize : tuple of (float, float), default (15, 15)
    Figure size in inches.
title : str, default "Distribution Plot"
    Title of the plot.

Returns
-------
None
    The figure stays open (matplotlib's current figure).)doc");
  cb.method("plot_displot", &plot_displot, py::arg("self"), py::arg("figsize") = size,
            py::arg("title") = "Distribution Plot", py::arg("nbins") = 10,
            orvane::bridge::Roles{"figsize: values number (0,inf)", "nbins: count", "title: text"},
            R"doc(Histogram of equal-width bins with a density curve, in a new figure.

Parameters
----------
figsize : tuple of (float, float), default (15, 15)
    Figure size in inches.
title : str, default "Distribution Plot"
    Title of the plot.
nbins : int, default 10
    Number of histogram bins.

Returns
-------
None
    The figure stays open (matplotlib's current figure).)doc");
  cb.method("plot", &plot, py::arg("self"), py::arg("method") = "displot",
            py::arg("title") = "Distribution Plot", py::arg("figsize") = size,
            py::arg("nbins") = 10,
            orvane::bridge::Roles{"figsize: values number (0,inf)", "method: text or option None",
                                  "nbins: count", "title: text"},
            R"doc(The drawing named by `method`, in a new figure.

Parameters
----------
method : {"displot", "rugplot", "kdeplot"}, default "displot"
    Histogram with density curve, density curve with rug, or filled
    density curve.
figsize : tuple of (float, float), default (15, 15)
    Figure size in inches.
title : str, default "Distribution Plot"
    Title of the plot.
nbins : int, default 10
    Number of histogram bins (``"displot"`` only).

Returns
-------
None
    The figure stays open (matplotlib's current figure).

Raises
------
ValueError
    `method` is not one of the three names.)doc");
  cb.build_into(m);

  bridge::def_function(
      m, "plot_distribution",
      [](py::object data, py::object score, py::object method, py::object title, py::object figsize,
         py::object nbins) {
        py::object p = module().attr("DistributionPlotter")(data, score);
        return p.attr("plot")(py::arg("method") = method, py::arg("title") = title,
                              py::arg("figsize") = figsize, py::arg("nbins") = nbins);
      },
      py::arg("data"), py::arg("score"), py::arg("method") = "displot",
      py::arg("title") = "Distribution Plot", py::arg("figsize") = size, py::arg("nbins") = 10,
      orvane::bridge::Roles{"data: frame", "figsize: values number (0,inf)",
                            "method: text or option None", "nbins: count", "score: numeric in data",
                            "title: text"},
      R"doc(Distribution plot of one column, in a new figure.

``DistributionPlotter(data, score).plot(method, title, figsize, nbins)``.

Parameters
----------
data : pandas.DataFrame
    The dataset; not changed.
score : str
    Name of the numeric column to draw.
method : {"displot", "rugplot", "kdeplot"}, default "displot"
    Histogram with density curve, density curve with rug, or filled
    density curve.
figsize : tuple of (float, float), default (15, 15)
    Figure size in inches.
title : str, default "Distribution Plot"
    Title of the plot.
nbins : int, default 10
    Number of histogram bins (``"displot"`` only).

Returns
-------
None
    The figure stays open (matplotlib's current figure).

Raises
------
TypeError
    `data` is not a DataFrame.
KeyError
    `score` is not a column of `data`.
ValueError
    `method` is not one of the three names.)doc");
}

}  // namespace orvane::spread
