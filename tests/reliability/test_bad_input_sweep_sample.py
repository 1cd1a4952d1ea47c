"""Bad-input sweep over the sampling and reject-inference modules (Cohort_Divide,
Declined_Fill): every awkward frame and every parameter given a value of a wrong kind
gives a result or a clear Python error, never a crash, a hang or a C++ message, and the
caller's frames are unchanged. Each probe runs in a child process."""
import numpy as np
import pandas as pd
import pytest

from Orvane.Sample import Cohort_Divide as cd
from Orvane.Sample import Declined_Fill as dfl

from sweep_kit import (check_frames, check_good_input, check_params, frame_groups, normal,
                       param_groups, target, warm_up)


def prep(df):
    """The columns these calls read besides x and y: a sample flag, a score in [0, 1]."""
    n = len(df)
    df["f"] = np.where(np.arange(n) % 4 == 0, 2, 1)
    df["s"] = np.linspace(0.05, 0.95, n) if n else np.array([], dtype=float)


CALLS = {
    "split_df": lambda df: cd.CohortDivider(random_state=1).split_df(df, "y"),
    "split": lambda df: cd.CohortDivider(random_state=1, stratify=False).split(df[["x"]], df["y"]),
    "undersample": lambda df: cd.StratifiedSampler(0.5, random_state=1).balance(df, "y"),
    "oversample": lambda df: cd.StratifiedSampler(0.5, random_state=1).balance(
        df, "y", method="oversample"),
    "smote": lambda df: cd.StratifiedSampler(0.5, random_state=1).balance(
        df[["x", "y"]], "y", method="smote"),
    "sample": lambda df: cd.StratifiedSampler(random_state=1).sample(df, "y", n_samples=10),
    "balancer_random": lambda df: cd.SampleBalancer(random_state=1).fit_resample(df[["x"]],
                                                                                  df["y"]),
    "balancer_tomek": lambda df: cd.SampleBalancer("tomek").fit_resample(df[["x"]], df["y"]),
    "seed_search": lambda df: cd.select_sample_seed(df, "f", "x", "y", seed_range=(1, 2)),
    "simple": lambda df: dfl.SimpleAugmentInferrer("y", "x").infer(df, df),
    "hard": lambda df: dfl.HardCutoffInferrer("y", "x").infer(df, df),
    "fuzzy": lambda df: dfl.FuzzyAugmentInferrer("y", "x").infer(df, df),
    "fuzzy_probabilities": lambda df: dfl.FuzzyAugmentInferrer("y", "s").infer(df, df),
    "parceling": lambda df: dfl.ParcelingInferrer("y", "x", n_parcels=4).infer(df, df),
}

@pytest.fixture(scope="module", autouse=True)
def imported():
    warm_up(CALLS.values(), good, prep)


# Faults of modules mended elsewhere, as (call, frame) or (target, param, value).
KNOWN = {}


@pytest.mark.parametrize("call_name, frame_name", frame_groups(CALLS, KNOWN))
def test_bad_frames(call_name, frame_name, tmp_path):
    check_frames(call_name, frame_name, CALLS, tmp_path, KNOWN, prep=prep)


def good():
    df = pd.DataFrame({"x": normal, "y": target()})
    prep(df)
    return df


def method(cls, name, ctor_params):
    """A call of cls(**ctor).name(**rest), ctor being the arguments named in ctor_params."""
    def call(**kw):
        ctor = {k: kw.pop(k) for k in ctor_params if k in kw}
        return getattr(cls(**ctor), name)(**kw)
    return call


TARGETS = {
    "split_df": (method(cd.CohortDivider, "split_df", ["random_state", "stratify"]),
                 dict(random_state=1, stratify=True, df=good, target="y", exclude_cols=["f"],
                      test_size=0.25)),
    "split": (method(cd.CohortDivider, "split", ["random_state"]),
              dict(random_state=1, X=lambda: good()[["x"]], y=lambda: good()["y"],
                   test_size=0.25, stratify=False)),
    "balance": (method(cd.StratifiedSampler, "balance", ["target_rate", "random_state"]),
                dict(target_rate=0.5, random_state=1, df=good, target="y",
                     method="undersample")),
    "sample": (method(cd.StratifiedSampler, "sample", ["random_state"]),
               dict(random_state=1, df=good, target="y", n_samples=None, sample_frac=0.5)),
    "fit_resample": (method(cd.SampleBalancer, "fit_resample",
                            ["method", "target_ratio", "random_state"]),
                     dict(method="random", target_ratio=0.5, random_state=1,
                          X=lambda: good()[["x"]], y=lambda: good()["y"])),
    "select_sample_seed": (cd.select_sample_seed,
                           dict(master_df=good, oot_split_col="f", model="x", tgt_name="y",
                                seed_range=(1, 2), ins_prop=0.7)),
    "simple": (method(dfl.SimpleAugmentInferrer, "infer", ["target_col", "bad_rate"]),
               dict(target_col="y", bad_rate=0.2, df_approved=good, df_rejected=good,
                    score_col="x")),
    "hard": (method(dfl.HardCutoffInferrer, "infer", ["cutoff"]),
             dict(cutoff=0.5, df_approved=good, df_rejected=good, score_col="s")),
    "fuzzy": (method(dfl.FuzzyAugmentInferrer, "infer", ["target_col", "weight_factor"]),
              dict(target_col="y", weight_factor=0.9, df_approved=good, df_rejected=good,
                   score_col="s")),
    "parceling": (method(dfl.ParcelingInferrer, "infer", ["target_col", "n_parcels"]),
                  dict(target_col="y", n_parcels=4, df_approved=good, df_rejected=good,
                       score_col="s")),
    "factory": (dfl.DeclinedFillFactory.create, dict(method="fuzzy", target_col="y")),
}


@pytest.mark.parametrize("target_name, param, wrong", param_groups(TARGETS, KNOWN))
def test_wrong_kind_of_argument(target_name, param, wrong, tmp_path):
    check_params(target_name, param, wrong, TARGETS, tmp_path, KNOWN)


@pytest.mark.parametrize("target_name", list(TARGETS))
def test_targets_work_on_good_input(target_name, tmp_path):
    check_good_input(target_name, TARGETS, tmp_path)
