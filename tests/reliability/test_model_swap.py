"""A model refitted in one thread while another applies it: every result the reader gets is
wholly the old model's or wholly the new one's. A fit builds its state aside and installs it in
one step; a reader takes the state once when it starts."""
import logging
import threading

import numpy as np
import pandas as pd
import pytest

from Orvane.Model.Logit_Kit import LRMaster
from Orvane.WOE.Odds_Keeper import Odds_Keeper
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner

FEATS = [f"x{i}" for i in range(6)]
CALLS = 40


def frame(seed, n=6000, shift=0.0):
    rng = np.random.default_rng(seed)
    df = pd.DataFrame(rng.normal(shift, 1.0, size=(n, len(FEATS))), columns=FEATS)
    logit = df["x0"] - 0.7 * df["x1"] + 0.4 * df["x2"] * (1 + shift)
    df["y"] = (rng.random(n) < 1 / (1 + np.exp(-logit))).astype(int)
    return df


@pytest.fixture(autouse=True)
def quiet_logs():
    logging.disable(logging.INFO)
    yield
    logging.disable(logging.NOTSET)


def race(fit_a, fit_b, read, refs):
    """Fits A and B in turn in a thread while the caller reads CALLS times; returns how many
    reads matched neither reference (and checks the fits raised nothing)."""
    stop = threading.Event()
    errors = []

    def refit():
        try:
            i = 0
            while not stop.is_set():
                (fit_b if i % 2 == 0 else fit_a)()
                i += 1
        except BaseException as e:  # pragma: no cover - reported below
            errors.append(e)

    t = threading.Thread(target=refit)
    t.start()
    mixed = 0
    try:
        for _ in range(CALLS):
            got = read()
            if not any(same(got, ref) for ref in refs):
                mixed += 1
    finally:
        stop.set()
        t.join(120)
    assert not t.is_alive() and errors == []
    return mixed


def same(a, b):
    try:
        pd.testing.assert_frame_equal(a, b) if isinstance(a, pd.DataFrame) else \
            np.testing.assert_array_equal(a, b)
        return True
    except AssertionError:
        return False


def test_apply_woe_during_a_refit_sees_one_whole_fit():
    a, b, new = frame(1), frame(2, shift=0.5), frame(3)
    binner = MonotoneWOEBinner(FEATS, "y").fit(a)
    ref_a = binner.apply_woe(new)
    ref_b = MonotoneWOEBinner(FEATS, "y").fit(b).apply_woe(new)
    assert not same(ref_a, ref_b)
    assert race(lambda: binner.fit(a), lambda: binner.fit(b), lambda: binner.apply_woe(new),
                [ref_a, ref_b]) == 0
    # and a refinement in the same way: the refined model or the one before it
    binner.fit(a)
    refined = MonotoneWOEBinner(FEATS, "y").fit(a).refine_chi2(a, chi2_p=0.5).apply_woe(new)
    assert race(lambda: binner.fit(a), lambda: binner.refine_chi2(a, chi2_p=0.5),
                lambda: binner.apply_woe(new), [ref_a, refined]) == 0


def test_keeper_transform_during_a_refit_sees_one_whole_fit():
    a, new = frame(1), frame(3)
    keeper = Odds_Keeper(a, FEATS, "y")
    keeper.fit(nbins=4)
    ref_4 = keeper.transform(new)
    keeper.fit(nbins=7)
    ref_7 = keeper.transform(new)
    assert not same(ref_4, ref_7)
    assert race(lambda: keeper.fit(nbins=4), lambda: keeper.fit(nbins=7),
                lambda: keeper.transform(new), [ref_4, ref_7]) == 0


def test_logistic_predict_during_a_refit_sees_one_whole_fit():
    a, b, new = frame(1), frame(2, shift=0.5), frame(3)
    m = LRMaster(standardize=True)
    m.fit(a, FEATS[:3], "y")
    ref_a = m.predict_proba(new)
    m.fit(b, FEATS[2:], "y")
    ref_b = m.predict_proba(new)
    assert not same(ref_a, ref_b)
    assert race(lambda: m.fit(a, FEATS[:3], "y"), lambda: m.fit(b, FEATS[2:], "y"),
                lambda: m.predict_proba(new), [ref_a, ref_b]) == 0
