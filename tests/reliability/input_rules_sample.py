"""Input-rule cases of the sampling and reject-inference modules (Cohort_Divide,
Declined_Fill): a 0/1 target that is text or lacks a class, the balancer's share, the
sample flag, list arguments given as text, nullable float columns whose NaN values are
missing, and arguments read only under a condition."""
import numpy as np
import pandas as pd

from Orvane.Sample import Cohort_Divide as cd
from Orvane.Sample import Declined_Fill as dfl

N = 40


def frame(**cols):
    """x (a score in [0, 1]), y (0/1), f (sample flag: every fourth row out of time)."""
    base = {"x": np.linspace(0.05, 0.95, N), "y": np.array([0, 0, 1, 0, 1] * (N // 5)),
            "f": np.where(np.arange(N) % 4 == 0, 2, 1)}
    base.update(cols)
    return pd.DataFrame(base)


YES_NO = np.where(np.arange(N) % 3 == 0, "yes", "no")


def nan_float64(values):
    """A nullable Float64 copy of `values` in which every fourth value is a NaN value (0/0,
    outside the mask) and every fourth, shifted by one, is pd.NA."""
    values = np.asarray(values, dtype=float)
    col = pd.Series(values, dtype="Float64")
    zero = pd.Series(np.where(np.arange(len(values)) % 4 == 0, 0.0, 1.0), dtype="Float64")
    col = col * zero / zero
    col[np.arange(len(values)) % 4 == 1] = pd.NA
    return col


def as_float64(col):
    return col.to_numpy("float64", na_value=np.nan)


def same_as_float64_copy(run, column):
    """run(frame) on a frame whose `column` is Float64 with NaN values and on its float64
    copy give equal frames (compared as float64)."""
    def call():
        nullable = frame(**{column: nan_float64(frame()[column])})
        plain = nullable.assign(**{column: as_float64(nullable[column])})
        got, expected = run(nullable), run(plain)
        assert list(got.columns) == list(expected.columns)
        for c in got.columns:
            a, b = got[c], expected[c]
            if pd.api.types.is_numeric_dtype(b):
                np.testing.assert_allclose(as_float64(a.astype("Float64")), b.astype(float))
            else:
                assert a.tolist() == b.tolist()
    return call


def balance(method, rate=None, **cols):
    return lambda: cd.StratifiedSampler(rate, random_state=1).balance(frame(**cols), "y", method)


BOTH = r"^Target 'y' must hold both classes 0 and 1; found "
TEXT = r"^Target column 'y' must hold 0/1 numbers; found 'no', 'yes'$"

REFUSED = [
    # a target of text, named with its values rather than quoted whole
    *[(f"target: balance {m} yes/no", balance(m, y=YES_NO), ValueError, TEXT)
      for m in ("undersample", "oversample", "smote")],
    ("target: fit_resample yes/no", lambda: cd.SampleBalancer(random_state=1).fit_resample(
        frame()[["x"]], pd.Series(YES_NO, name="y")), ValueError, TEXT),
    ("target: fit_resample yes/no array", lambda: cd.SampleBalancer(random_state=1).fit_resample(
        frame()[["x"]].to_numpy(), YES_NO), ValueError, TEXT),
    ("target: select_sample_seed yes/no", lambda: cd.select_sample_seed(
        frame(y=YES_NO), "f", "x", "y", seed_range=(1, 2)), ValueError, TEXT),
    *[(f"target: {cls.__name__} yes/no", lambda cls=cls: cls("y", "x").infer(
        frame(y=YES_NO), frame()), ValueError, TEXT)
      for cls in (dfl.SimpleAugmentInferrer, dfl.FuzzyAugmentInferrer, dfl.ParcelingInferrer)],
    # one class, or none: never an empty or one-class sample
    *[(f"target: balance {m} all {v}", balance(m, y=v), ValueError, BOTH + f"{v}$")
      for m in ("undersample", "oversample", "smote") for v in (0, 1)],
    ("target: balance with a rate, no bads", balance("undersample", 0.3, y=0), ValueError,
     BOTH + "0$"),
    ("target: balance missing targets only", balance("undersample", y=np.nan), ValueError,
     BOTH + "no values$"),
    ("target: balance other values", balance("oversample", y=np.arange(N) % 2 + 2), ValueError,
     BOTH + "2, 3$"),
    ("target: fit_resample one class", lambda: cd.SampleBalancer(random_state=1).fit_resample(
        frame()[["x"]], frame()["y"] * 0), ValueError, BOTH + "0$"),
    ("target: fit_resample unnamed array", lambda: cd.SampleBalancer().fit_resample(
        np.zeros((4, 1)), np.zeros(4)), ValueError, BOTH + "0.0$"),
    # the balancer's share: 0 to 1 (0 and None: one to one)
    *[(f"errors: SampleBalancer target_ratio {r}", lambda r=r: cd.SampleBalancer(target_ratio=r),
       ValueError, r"^target_ratio must be in \[0, 1\], got " + g + "$")
      for r, g in ((-0.5, r"-0\.5"), (1.5, r"1\.5"), (float("nan"), "nan"))],
    ("errors: target_ratio changed after construction", lambda: _with_ratio(-2).fit_resample(
        frame()[["x"]], frame()["y"]), ValueError, r"^target_ratio must be in \[0, 1\], got -2"),
    # a sample flag without in-time rows
    ("errors: select_sample_seed text flag", lambda: cd.select_sample_seed(
        frame(f=np.where(frame()["f"] == 1, "1", "2")), "f", "x", "y", seed_range=(1, 2)),
     ValueError, r"^Column 'f' \(oot_split_col\) marks no in-time rows: expected the number 1 "
     r"for in-time rows and 2 for out-of-time rows; found '2', '1'$"),
    ("errors: select_sample_seed no flag 1", lambda: cd.select_sample_seed(
        frame(f=2), "f", "x", "y", seed_range=(1, 2)), ValueError, r"oot_split_col.*found 2$"),
    # a list of names given as text
    ("names: split_df exclude_cols text", lambda: cd.CohortDivider().split_df(
        frame(), "y", exclude_cols="xf"), TypeError,
     r"^Argument 'exclude_cols' has incorrect type \(expected list, got str\)$"),
]


def _with_ratio(r):
    b = cd.SampleBalancer(random_state=1)
    b.target_ratio = r
    return b


def _hard(df):
    return dfl.HardCutoffInferrer("y", "x", cutoff=0.5).infer(frame(), df)


def _fuzzy(df):
    return dfl.FuzzyAugmentInferrer("y", "x").infer(df, df)


def _parcel(df):
    return dfl.ParcelingInferrer("y", "x", n_parcels=4).infer(df, df)


def _simple(df):
    return dfl.SimpleAugmentInferrer("y", "x").infer(df, frame())


def _balanced(method):
    return lambda df: cd.StratifiedSampler(random_state=3).balance(df, "y", method)


def _rate_of(df):
    s = cd.StratifiedSampler()
    s.balance(df, "y")
    return pd.DataFrame({"rate": [s.original_rate_]})


def _seed_search(df):
    return cd.select_sample_seed(df, "f", "x", "y", seed_range=(1, 2))


def _hard_na_scores():
    scores = pd.array([0.1, None, 0.7, 0.5, None], dtype="Float64")
    out = dfl.HardCutoffInferrer("y", "x").infer(frame(), pd.DataFrame({"x": scores}))
    assert out["y"].iloc[N:].tolist() == [1, 0, 0, 0, 0]
    assert out["y"].dtype == np.int64


def _simple_rate_without_target():
    # with a bad_rate the approved target is not needed: no column at all (a column of text
    # is refused, below: it would come back beside the inferred 0/1 targets)
    approved = frame().drop(columns="y")
    out = dfl.SimpleAugmentInferrer("y", "x", bad_rate=1).infer(approved, frame())
    assert len(out) == 2 * N and (out["y"].iloc[N:] == 1).all()


def _nearmiss_text_labels():
    Xr, yr = cd.SampleBalancer("nearmiss").fit_resample(frame()[["x"]], pd.Series(YES_NO))
    assert sorted(set(yr)) == ["no", "yes"]


def _text_numbers_as_numbers():
    text = frame(y=frame()["y"].astype(str))
    for run in (_simple, _fuzzy, _parcel, _balanced("undersample")):
        got, expected = run(text), run(frame())
        np.testing.assert_allclose(got["x"], expected["x"])
        np.testing.assert_allclose(pd.to_numeric(got["y"]), expected["y"])


def _empty_seed_range():
    # the flag column is not read without a seed (its target is checked at the door)
    out = cd.select_sample_seed(frame(f="1"), "f", "x", "y", seed_range=(5, 5))
    assert out.shape == (0, 0)


ACCEPTED = [
    # a NaN value inside a nullable float column is missing, as in the float64 copy
    ("missing: hard cut-off Float64 scores with NA", _hard_na_scores),
    ("missing: hard cut-off score NaN values", same_as_float64_copy(_hard, "x")),
    ("missing: fuzzy score NaN values", same_as_float64_copy(_fuzzy, "x")),
    ("missing: fuzzy target NaN values", same_as_float64_copy(_fuzzy, "y")),
    ("missing: parceling score NaN values", same_as_float64_copy(_parcel, "x")),
    ("missing: parceling target NaN values", same_as_float64_copy(_parcel, "y")),
    ("missing: simple rate from target NaN values", same_as_float64_copy(_simple, "y")),
    ("missing: original_rate_ of target NaN values", same_as_float64_copy(_rate_of, "y")),
    *[(f"missing: balance {m} target NaN values", same_as_float64_copy(_balanced(m), "y"))
      for m in ("undersample", "oversample")],
    ("missing: seed search flag NaN values", same_as_float64_copy(_seed_search, "f")),
    ("target: numbers written as text read as numbers", _text_numbers_as_numbers),
    # arguments that may be None, or are read only under a condition
    ("none-ok: Optional arguments as None", lambda: (
        cd.CohortDivider(random_state=None).split_df(frame(), "y", exclude_cols=None,
                                                     test_size=None),
        cd.CohortDivider().split(frame()[["x"]], frame()["y"], test_size=None, stratify=None),
        cd.StratifiedSampler(None, None).sample(frame(), "y", n_samples=None, sample_frac=None),
        cd.SampleBalancer(target_ratio=None, random_state=None).fit_resample(
            frame()[["x"]], frame()["y"]),
        dfl.HardCutoffInferrer("y", "x").infer(frame(), frame(), score_col=None))),
    ("none-ok: target_ratio 0 and 1", lambda: [
        cd.SampleBalancer(target_ratio=r, random_state=1).fit_resample(frame()[["x"]],
                                                                       frame()["y"])
        for r in (0, 1)]),
    ("none-ok: simple with a bad_rate reads no target", _simple_rate_without_target),
    ("none-ok: library undersampler takes text labels", _nearmiss_text_labels),
    ("none-ok: no seeds, no flag read", _empty_seed_range),
]


# ---- arguments read through the door ---------------------------------------------------------

def _yes_no_approved():
    return frame(y=YES_NO)


REFUSED += [
    ("count:ParcelingInferrer-n_parcels-0", lambda: dfl.ParcelingInferrer(n_parcels=0),
     ValueError, r"^n_parcels must be a bin count of at least 1, got 0$"),
    # a yes/no target is refused, not passed on as a mixed target of 'yes', 'no', 1 and 0
    ("target:FuzzyAugmentInferrer-yes-no", lambda: dfl.FuzzyAugmentInferrer("y", "x").infer(
        _yes_no_approved(), frame()[["x"]]),
     ValueError, r"^Target column 'y' must hold 0/1 numbers; found 'no', 'yes'$"),
    # also where the strategy does not read it: the approved targets come back in the one
    # target column beside the inferred 0/1 values
    ("target:HardCutoffInferrer-yes-no", lambda: dfl.HardCutoffInferrer("y", "x").infer(
        _yes_no_approved(), frame()[["x"]]),
     ValueError, r"^Target column 'y' must hold 0/1 numbers; found 'no', 'yes'$"),
    ("target:SimpleAugmentInferrer-rate-yes-no",
     lambda: dfl.SimpleAugmentInferrer("y", "x", bad_rate=0.3).infer(
         _yes_no_approved(), frame()[["x"]]),
     ValueError, r"^Target column 'y' must hold 0/1 numbers; found 'no', 'yes'$"),
    ("numeric:ParcelingInferrer-dates", lambda: dfl.ParcelingInferrer("y", "x").infer(
        frame(x=pd.date_range("2024-01-01", periods=N).as_unit("ns")), frame()[["x"]]),
     TypeError, r"^variable 'x' is not numeric \(dtype datetime64\[ns\]\)$"),
    # a date score of the rejected rows used to end in a raw error
    ("numeric:FuzzyAugmentInferrer-dates", lambda: dfl.FuzzyAugmentInferrer("y", "x").infer(
        frame(), frame(x=pd.date_range("2024-01-01", periods=N).as_unit("ns"))[["x"]]),
     TypeError, r"^variable 'x' is not numeric \(dtype datetime64\[ns\]\)$"),
]


def _parcels_on(target):
    out = dfl.ParcelingInferrer("y", "x", n_parcels=4).infer(frame(y=target), frame()[["x"]])
    return out.reset_index(drop=True)


def _categorical_target_is_its_numbers():
    # a categorical 0/1 target used to fail in reject inference
    y = frame()["y"]
    pd.testing.assert_frame_equal(_parcels_on(pd.Categorical(y)), _parcels_on(y.astype(float)),
                                  check_dtype=False)


ACCEPTED += [
    ("target:ParcelingInferrer-category01", _categorical_target_is_its_numbers),
]
