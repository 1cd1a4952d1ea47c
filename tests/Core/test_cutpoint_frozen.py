"""run_binning / super_binning results pinned bit for bit on columns large enough for the
threaded paths (several row chunks, the one-pass percentile selection): every written
column's dtype, values, types and order, the index, the edges, and whether the caller's
frame is the one returned. The digests were taken from a known-good build; a change in any
of them is a change in what analysts get back."""
import hashlib

import numpy as np
import pandas as pd
import pytest

import Orvane.Core.Cutpoint_Kit as ck

N = 400_003


def column(kind):
    """A deterministic score column with ties, missing and special values."""
    i = np.arange(N, dtype=np.int64)
    x = ((i * 2654435761) % 1000003) / 997.0 - 300.0
    x[i % 7 == 0] = np.round(x[i % 7 == 0], 1)  # many ties
    x[i % 97 == 0] = -999.0
    x[i % 131 == 0] = -1.0
    if kind == "int":
        return (x * 10).astype(np.int64)
    x[i % 50 == 0] = np.nan
    if kind == "float32":
        return x.astype(np.float32)
    if kind == "negzero":
        x[i % 1009 == 0] = -0.0
        x[i % 1013 == 0] = 0.0
    return x


def frame(kind="float", index="range"):
    df = pd.DataFrame({"id": np.arange(N) % 11, "x": column(kind), "y": np.arange(N) % 3 == 0})
    if index == "shuffled":
        df.index = pd.Index((np.arange(N, dtype=np.int64) * 7919) % N)
    elif index == "text":
        df.index = pd.Index([f"r{k}" for k in range(N)])
    return df


def digest(*parts):
    h = hashlib.sha256()
    for p in parts:
        h.update(p if isinstance(p, bytes) else repr(p).encode())
        h.update(b"|")
    return h.hexdigest()[:16]


def text_dtype_name(dtype):
    # text is object on pandas 2 and pandas 3's str dtype: both read "object"
    return "object" if str(dtype) == "str" else str(dtype)


def fingerprint(df, out, edges, names):
    num, lab = (out[c].to_numpy() for c in names)
    return {
        "same_frame": out is df,
        "columns": list(out.columns),
        "dtypes": [text_dtype_name(t) for t in out.dtypes],
        # the values themselves, not pandas' hashes of them (which treat -0.0 and text
        # differently from one pandas to the next)
        "index": digest(text_dtype_name(out.index.dtype), repr(out.index.tolist())),
        "num_types": sorted({type(v).__name__ for v in num}),
        "num": digest(np.asarray(num, dtype=np.int64).tobytes()),
        "label_types": sorted({type(v).__name__ for v in lab}),
        "label": digest("\n".join(lab).encode()),
        "edges": digest(type(edges).__name__, str(getattr(edges, "dtype", "")),
                        np.asarray(edges, dtype=float).tobytes()),
        "rest": digest(*(out[c].to_numpy().tobytes() for c in ("id", "x", "y"))),
    }


def super_call(**kw):
    def call(df):
        names = kw.get("bin_colnames", ("_bin_num", "_bin_range"))
        out, edges = ck.super_binning(df, "x", "y", return_edges=True, **kw)
        return out, edges, names
    return call


def run_call(**kw):
    def call(df):
        names = kw.get("bin_colnames", ("bin_num", "bin_range"))
        out, edges = ck.run_binning(df, "x", **kw)
        return out, edges, names
    return call


CASES = {
    "super_defaults": (super_call(), "float", "range"),
    "super_drop_missing": (super_call(include_missing=False), "float", "range"),
    "super_descending": (super_call(ascending=False), "float", "range"),
    "super_drop_descending": (super_call(include_missing=False, ascending=False), "float",
                              "shuffled"),
    "super_specials": (super_call(spec_values=[-999, -1]), "float", "range"),
    "super_width": (super_call(equal_freq=False), "float", "range"),
    "super_7_bins_2_places": (super_call(nbins=7, precision=2, bin_colnames=("n", "r")), "float",
                              "text"),
    "super_given_edges": (super_call(nbins=[-np.inf, -100, 0, 50.5, np.inf]), "float", "range"),
    "super_int": (super_call(), "int", "range"),
    "super_int_drop": (super_call(include_missing=False), "int", "shuffled"),
    "super_float32": (super_call(), "float32", "range"),
    "super_negzero": (super_call(include_missing=False), "negzero", "range"),
    "run_defaults": (run_call(), "float", "range"),
    "run_left_closed": (run_call(right=False, include_lowest=True, include_missing=False), "float",
                        "text"),
}

FROZEN = {
    'run_defaults': {
        'same_frame': True,
        'columns': ['id', 'x', 'y', 'bin_num', 'bin_range'],
        'dtypes': ['int64', 'float64', 'bool', 'object', 'object'],
        'index': '7f2b895f9bd9603c',
        'num_types': ['int'],
        'num': '2d69917a61dab37b',
        'label_types': ['str'],
        'label': 'd85f4f68d5d67bae',
        'edges': 'fdc3deae50fd55c5',
        'rest': 'c94a894699b6a0e0',
    },
    'run_left_closed': {
        'same_frame': False,
        'columns': ['id', 'x', 'y', 'bin_num', 'bin_range'],
        'dtypes': ['int64', 'float64', 'bool', 'object', 'object'],
        'index': '28fba031c97ebcaf',
        'num_types': ['int'],
        'num': '8b233cf41eebc5f9',
        'label_types': ['str'],
        'label': '0c4eedcc98e62876',
        'edges': '9ac0c60343bf1b16',
        'rest': '186ef75725447c11',
    },
    'super_7_bins_2_places': {
        'same_frame': True,
        'columns': ['id', 'x', 'y', 'n', 'r'],
        'dtypes': ['int64', 'float64', 'bool', 'object', 'object'],
        'index': 'debab05bc781d64d',
        'num_types': ['int'],
        'num': 'fd7bceab78003124',
        'label_types': ['str'],
        'label': '8230821e99ac7120',
        'edges': '4455e6c6680e3228',
        'rest': 'c94a894699b6a0e0',
    },
    'super_defaults': {
        'same_frame': True,
        'columns': ['id', 'x', 'y', '_bin_num', '_bin_range'],
        'dtypes': ['int64', 'float64', 'bool', 'object', 'object'],
        'index': '7f2b895f9bd9603c',
        'num_types': ['int'],
        'num': '12ce18c96bcfab61',
        'label_types': ['str'],
        'label': 'bea0e2f73f7806a2',
        'edges': 'fdc3deae50fd55c5',
        'rest': 'c94a894699b6a0e0',
    },
    'super_descending': {
        'same_frame': True,
        'columns': ['id', 'x', 'y', '_bin_num', '_bin_range'],
        'dtypes': ['int64', 'float64', 'bool', 'object', 'object'],
        'index': '7f2b895f9bd9603c',
        'num_types': ['int'],
        'num': '2d69917a61dab37b',
        'label_types': ['str'],
        'label': 'd85f4f68d5d67bae',
        'edges': 'fdc3deae50fd55c5',
        'rest': 'c94a894699b6a0e0',
    },
    'super_drop_descending': {
        'same_frame': False,
        'columns': ['id', 'x', 'y', '_bin_num', '_bin_range'],
        'dtypes': ['int64', 'float64', 'bool', 'object', 'object'],
        'index': 'aefc6769a580748f',
        'num_types': ['int'],
        'num': '7b7187a31d431f45',
        'label_types': ['str'],
        'label': 'c19c10c8d8903a35',
        'edges': '9ac0c60343bf1b16',
        'rest': '186ef75725447c11',
    },
    'super_drop_missing': {
        'same_frame': False,
        'columns': ['id', 'x', 'y', '_bin_num', '_bin_range'],
        'dtypes': ['int64', 'float64', 'bool', 'object', 'object'],
        'index': '07f99712b303fa0a',
        'num_types': ['int'],
        'num': '2092cf235974acb5',
        'label_types': ['str'],
        'label': '7c0ed32ac9359d9c',
        'edges': '9ac0c60343bf1b16',
        'rest': '186ef75725447c11',
    },
    # a float32 column is binned as its float64 copy (the caller's column stays float32)
    'super_float32': {
        'same_frame': True,
        'columns': ['id', 'x', 'y', '_bin_num', '_bin_range'],
        'dtypes': ['int64', 'float32', 'bool', 'object', 'object'],
        'index': '7f2b895f9bd9603c',
        'num_types': ['int'],
        'num': '12ce18c96bcfab61',
        'label_types': ['str'],
        'label': '20ce42421f3845f8',
        'edges': 'd6e3380faf0cc9b1',
        'rest': '15cbb6b233c9b481',
    },
    'super_given_edges': {
        'same_frame': True,
        'columns': ['id', 'x', 'y', '_bin_num', '_bin_range'],
        'dtypes': ['int64', 'float64', 'bool', 'object', 'object'],
        'index': '7f2b895f9bd9603c',
        'num_types': ['int'],
        'num': '3d0a36ac9d36a307',
        'label_types': ['str'],
        'label': 'e6f02155b5b67a50',
        'edges': '800401e79fc89348',
        'rest': 'c94a894699b6a0e0',
    },
    'super_int': {
        'same_frame': True,
        'columns': ['id', 'x', 'y', '_bin_num', '_bin_range'],
        'dtypes': ['int64', 'int64', 'bool', 'object', 'object'],
        'index': '7f2b895f9bd9603c',
        'num_types': ['int'],
        'num': 'bbaf8668811c0b97',
        'label_types': ['str'],
        'label': 'e7d294ecf82ee236',
        'edges': '87f0b53d4f0521d4',
        'rest': '4793b841a83076e2',
    },
    'super_int_drop': {
        'same_frame': False,
        'columns': ['id', 'x', 'y', '_bin_num', '_bin_range'],
        'dtypes': ['int64', 'int64', 'bool', 'object', 'object'],
        'index': '2bd721590365e89e',
        'num_types': ['int'],
        'num': '07b4ad5ecc5e6830',
        'label_types': ['str'],
        'label': 'e7d294ecf82ee236',
        'edges': '87f0b53d4f0521d4',
        'rest': '4793b841a83076e2',
    },
    'super_negzero': {
        'same_frame': False,
        'columns': ['id', 'x', 'y', '_bin_num', '_bin_range'],
        'dtypes': ['int64', 'float64', 'bool', 'object', 'object'],
        'index': '214f9de852899d82',
        'num_types': ['int'],
        'num': 'aa31874c389852e9',
        'label_types': ['str'],
        'label': 'b8fede855008e171',
        'edges': '3588ad008ad0cd97',
        'rest': '99b68e7d7ee4d6fa',
    },
    'super_specials': {
        'same_frame': True,
        'columns': ['id', 'x', 'y', '_bin_num', '_bin_range'],
        'dtypes': ['int64', 'float64', 'bool', 'object', 'object'],
        'index': '7f2b895f9bd9603c',
        'num_types': ['int'],
        'num': '1c1d2f694e12899b',
        'label_types': ['str'],
        'label': '78a5ef92901355c7',
        'edges': '670c2a8becb97d19',
        'rest': 'c94a894699b6a0e0',
    },
    'super_width': {
        'same_frame': True,
        'columns': ['id', 'x', 'y', '_bin_num', '_bin_range'],
        'dtypes': ['int64', 'float64', 'bool', 'object', 'object'],
        'index': '7f2b895f9bd9603c',
        'num_types': ['int'],
        'num': '396d92859cf34c46',
        'label_types': ['str'],
        'label': '2098609c8d74d1f2',
        'edges': 'cbe8c76946fc7601',
        'rest': 'c94a894699b6a0e0',
    },
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_binning_results_unchanged(case):
    call, kind, index = CASES[case]
    df = frame(kind, index)
    out, edges, names = call(df)
    assert fingerprint(df, out, edges, names) == FROZEN[case]
