"""The table generated from declared roles: for an entry's argument of a data role, every good
representation of its data gives the result of the float64 copy, every bad one is refused
naming the argument or column, and the caller's frame is left as it was.

Each area lists its entries in recipes_<area>.py as RECIPES, a list of Recipe. A recipe knows
how to make valid arguments (`make`: a dict of keyword arguments, frames holding float64
numbers, float64 0/1 targets and object groups) and how to call the entry with them (`call`);
`project` turns the result into what is compared (frames, series, arrays, numbers, dicts,
lists and tuples of them are compared as they are). `vary` limits the varied arguments
(default: every argument with a data role); `skip` names representations the entry cannot
take by its own contract (with the reason, e.g. "bool: needs more than two values"). `roles`
adds or replaces role texts (argument -> role) for data the entry reads past its own arguments:
a frame an object stored earlier, or a frame inside a container such as a dict of test sets;
the recipe then makes that frame an argument of its own (under the name the role refers to) and
`call` puts it where the entry reads it."""
import dataclasses
import math
from typing import Any, Callable

import numpy as np
import pandas as pd


@dataclasses.dataclass
class Recipe:
    entry: str                                # qualified name, as entries.entries() gives it
    make: Callable[[], dict]                  # fresh keyword arguments
    call: Callable[[dict], Any]               # calls the entry with them
    project: Callable[[Any], Any] = lambda r: r
    vary: tuple = ()                          # argument names to vary; () = all data roles
    skip: dict = dataclasses.field(default_factory=dict)  # representation -> reason
    inout: bool = False                       # the entry writes columns into its frame
    roles: dict = dataclasses.field(default_factory=dict)  # argument -> role text, added
    id: str = ""
    drawing: bool = False                     # its good calls draw charts into files
    # forms the entry's documentation names as accepted, beyond what each role kind accepts:
    # argument -> list of values, or of zero-argument callables that make one (a frame, a
    # generator); each must pass the door and the entry (the acceptance table)
    accepts: dict = dataclasses.field(default_factory=dict)


# ---- representations ---------------------------------------------------------------------

def _floats(values):
    return np.asarray(pd.Series(values, dtype="float64"), dtype="float64")


def _float64_nan_inside(x):
    # a nullable float column holding NaN values outside its mask
    return pd.arrays.FloatingArray(x.copy(), np.zeros(len(x), dtype=bool))


def _integral(x):
    v = x[~np.isnan(x)]
    return bool(np.all(v == np.round(v)))


def _zero_one(x):
    v = x[~np.isnan(x)]
    return bool(np.isin(v, [0.0, 1.0]).all())


def numeric_reps(x):
    """Good representations of float64 values `x` (NaN missing): name -> array-like."""
    x = _floats(x)
    has_nan = bool(np.isnan(x).any())
    reps = {
        "Float64": pd.array(x, dtype="Float64"),
        "Float64-nan": _float64_nan_inside(x),
        "float32": x.astype("float32"),
        "object": np.array([None if math.isnan(v) else float(v) for v in x], dtype=object),
        "category": pd.Categorical(x),
        "double[pyarrow]": pd.array(x, dtype="double[pyarrow]"),
    }
    if _integral(x):
        reps["Int64"] = pd.array([pd.NA if math.isnan(v) else int(v) for v in x], dtype="Int64")
        reps["int64[pyarrow]"] = pd.array(
            [None if math.isnan(v) else int(v) for v in x], dtype="int64[pyarrow]")
        if _zero_one(x):
            reps["boolean"] = pd.array(
                [pd.NA if math.isnan(v) else bool(v) for v in x], dtype="boolean")
            reps["bool[pyarrow]"] = pd.array(
                [None if math.isnan(v) else bool(v) for v in x], dtype="bool[pyarrow]")
            if not has_nan:
                reps["bool"] = x.astype(bool)
    return reps


def numeric_bad(n):
    """Bad representations (name -> array-like) of a numeric argument of length n."""
    return {
        "datetime": pd.date_range("2020-01-01", periods=n, freq="D").values,
        "timedelta": pd.to_timedelta(np.arange(n), unit="D").values,
        "text": np.array([f"v{i % 3}" for i in range(n)], dtype=object),
        "string": pd.array([f"v{i % 3}" for i in range(n)], dtype="string"),
        "category-text": pd.Categorical([f"v{i % 3}" for i in range(n)]),
    }


def target_reps(y):
    y = _floats(y)
    reps = {
        "Float64": pd.array(y, dtype="Float64"),
        "Float64-nan": _float64_nan_inside(y),
        "Int64": pd.array([pd.NA if math.isnan(v) else int(v) for v in y], dtype="Int64"),
        "boolean": pd.array([pd.NA if math.isnan(v) else bool(v) for v in y], dtype="boolean"),
        "text01": np.array([None if math.isnan(v) else str(int(v)) for v in y], dtype=object),
        "category01": pd.Categorical([None if math.isnan(v) else int(v) for v in y]),
    }
    if not np.isnan(y).any():
        reps["int64"] = y.astype("int64")
        reps["bool"] = y.astype(bool)
    return reps


def target_bad(y):
    y = _floats(y)
    return {
        "yes/no": np.array(["yes" if v == 1 else "no" for v in y], dtype=object),
        "two": np.where(y == 1, 2.0, y),
    }


def group_reps(g):
    """Good representations of object group labels `g` (None missing) that give the same
    groups as the object copy."""
    g = list(g)
    out = {
        "category": pd.Categorical(g),
        "string": pd.array(g, dtype="string"),
        "object-mixed-missing": np.array(
            [(np.nan if i % 2 else None) if v is None else v for i, v in enumerate(g)],
            dtype=object),
    }
    return out


# ---- values given as one column -------------------------------------------------------------

def column_reps(x):
    """`x` (values given for a data role) as one column of two dimensions, which the door reads
    as that column: name -> (the two-dimensional form, its column as the 1-d call gives it)."""
    frame = x.to_frame() if isinstance(x, pd.Series) else pd.DataFrame({"c": x})
    array = np.asarray(x).reshape(-1, 1)
    return {"one-column frame": (frame, frame.iloc[:, 0]), "(n, 1) array": (array, array[:, 0])}


def wide(x):
    """`x` beside itself: two columns where one is meant, refused naming the argument."""
    return np.column_stack([np.asarray(x), np.asarray(x)])
