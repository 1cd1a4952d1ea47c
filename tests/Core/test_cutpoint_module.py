"""Cutpoint_Kit load-time effects, module names and shared defaults."""
import inspect
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import Orvane.Core.Cutpoint_Kit as ck


PUBLIC = [
    "get_max_nbins", "get_decision_tree_binning_edges", "NumVarBinning", "cre_pvt",
    "merge_bins", "observed_laplace", "cat_2_list", "get_bin_range", "get_bin_range_list",
    "chi2_auto_binning", "quick_binning", "Binning", "chi2_binning", "run_binning",
    "super_binning",
]


def test_load_effects_in_a_fresh_process():
    code = (
        "import logging, sys\n"
        "import pandas as pd\n"
        "assert not logging.getLogger().handlers\n"
        "import Orvane.Core.Cutpoint_Kit as ck\n"
        "root = logging.getLogger()\n"
        "assert root.level == logging.INFO and len(root.handlers) == 1\n"
        # pandas 2 only: pandas 3 warns on those options, and loading leaves them alone
        "if int(pd.__version__.split('.')[0]) < 3:\n"
        "    assert pd.get_option('future.no_silent_downcasting') is True\n"
        "    assert pd.options.mode.chained_assignment is None\n"
        "assert 'sklearn' not in sys.modules\n"
        "assert ck.logger.name == 'Orvane.Core.Cutpoint_Kit' and not ck.logger.handlers\n"
        "logging.info('hello %s')\n"
    )
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    assert r.stderr == "hello %s\n"


def test_module_names():
    import numpy as np
    import pandas as pd
    from scipy.stats import chi2, chi2_contingency

    assert ck.pd is pd and ck.np is np
    assert ck.chi2 is chi2 and ck.chi2_contingency is chi2_contingency
    names = [n for n in vars(ck) if n in PUBLIC]
    assert names == PUBLIC


def test_spec_values_default_is_an_empty_list():
    for fn in (ck.get_decision_tree_binning_edges, ck.quick_binning, ck.run_binning,
               ck.super_binning, ck.chi2_binning, ck.Binning.__init__):
        assert inspect.signature(fn).parameters["spec_values"].default == []


def test_classes_are_plain_python_classes():
    import copy
    import pickle

    import pandas as pd

    nv = ck.NumVarBinning("v", spec_values=[1])
    assert vars(nv) == {"var_name": "v", "spec_values": [1], "spec_digit": 3, "bins": None,
                        "cut_points": None, "bin_names": None}
    assert pickle.loads(pickle.dumps(nv)).__dict__ == nv.__dict__
    b = ck.Binning(pd.DataFrame({"x": [1.0]}), "x")
    assert list(vars(b))[:3] == ["data", "original_data", "column"]
    assert list(vars(b))[-2:] == ["result", "bin_edges"]
    assert copy.copy(b).column == "x"


# ---- precision of a wrong kind ------------------------------------------------------


def _small():
    return pd.DataFrame({"x": np.arange(20, dtype=float), "y": [0, 1] * 10})


PRECISION_CALLS = {
    "run_binning": lambda p: ck.run_binning(_small(), "x", nbins=3, precision=p),
    "super_binning": lambda p: ck.super_binning(_small(), "x", "y", nbins=3, precision=p),
    "super_binning_chi2": lambda p: ck.super_binning(_small(), "x", "y", nbins=3, precision=p,
                                                     chi2_method=True, init_equi_bins=5),
    "quick_binning": lambda p: ck.quick_binning(_small(), "x", nbins=3, precision=p),
    "chi2_binning": lambda p: ck.chi2_binning(_small(), "x", nbins=3, precision=p,
                                              tgt_name="y", init_equi_bins=5),
    "Binning": lambda p: ck.Binning(_small(), "x", "y", nbins=3, precision=p).run(),
    "Binning_chi2": lambda p: ck.Binning(_small(), "x", "y", nbins=3, precision=p,
                                         chi2_method=True, init_equi_bins=5).run(),
}


# decimal places are an int: text and None are refused by the argument's role, a float with
# a fraction by the entry, all in the same words
@pytest.mark.parametrize("value, expected, got", [(None, "int", "NoneType"),
                                                  (2.5, "int", "float"),
                                                  ("2", "int", "str")])
@pytest.mark.parametrize("call", list(PRECISION_CALLS))
def test_precision_of_a_wrong_kind_names_the_parameter(call, value, expected, got):
    with pytest.raises(TypeError) as err:
        PRECISION_CALLS[call](value)
    assert str(err.value) == (f"Argument 'precision' has incorrect type (expected {expected}, "
                              f"got {got})")


@pytest.mark.parametrize("call", list(PRECISION_CALLS))
def test_precision_takes_any_integer(call):
    # numpy integers and bools read as whole numbers, as numpy's round takes them.
    PRECISION_CALLS[call](np.int64(2))
    PRECISION_CALLS[call](True)
    with pytest.raises(OverflowError):
        PRECISION_CALLS[call](2**40)


# ---- the names of the two bin columns ------------------------------------------------

NAME_ENTRIES = {
    "run_binning": lambda d, names: ck.run_binning(d, "x", nbins=3, bin_colnames=names),
    "super_binning_chi2": lambda d, names: ck.super_binning(
        d, "x", "y", nbins=3, chi2_method=True, init_equi_bins=5, bin_colnames=names),
    "chi2_binning": lambda d, names: ck.chi2_binning(d, "x", nbins=3, tgt_name="y",
                                                     init_equi_bins=5, bin_colnames=names),
    "Binning": lambda d, names: ck.Binning(d, "x", "y", nbins=3, bin_colnames=names).run(),
}


def _names_frame():
    return pd.DataFrame({"x": np.arange(12.0), "y": [0, 1, 1] * 4})


@pytest.mark.parametrize("entry", list(NAME_ENTRIES))
@settings(max_examples=25, deadline=None)
@given(names=st.one_of(st.text(max_size=4), st.binary(max_size=4)))
def test_a_text_of_bin_column_names_is_refused_not_spelt_out(entry, names):
    # "ab" used to name the columns "a" and "b"; any text or bytes is refused as a whole
    data = _names_frame()
    kind = type(names).__name__
    with pytest.raises(TypeError, match=rf"^Argument 'bin_colnames' has incorrect type "
                                        rf"\(expected list, got {kind}\)$"):
        NAME_ENTRIES[entry](data, names)
    assert data.columns.tolist() == ["x", "y"]


@pytest.mark.parametrize("entry", list(NAME_ENTRIES))
@pytest.mark.parametrize("names", [("n", "r"), ["n", "r"], pd.Index(["n", "r"])])
def test_two_names_in_a_list_tuple_or_index_name_the_columns(entry, names):
    out = NAME_ENTRIES[entry](_names_frame(), names)
    frame = out if isinstance(out, pd.DataFrame) else (
        out[0] if isinstance(out, tuple) else out.result)
    assert frame.columns.tolist()[-2:] == ["n", "r"]
