"""Gains_Desk performance summaries (get_perf_summary, per OOT segment) and
PerformanceEvaluator, on top of score_curves.evaluate_performance."""
import math
import logging

import numpy as np
import pandas as pd
import pytest

import Orvane.Core.Cutpoint_Kit as ck
import Orvane.Eval.Gains_Desk as gd

SUMMARY = ["N_BUMP", "MIN_RISK_DEP", "MAX_RISK_DEP", "KS_IN_GAINS", "LIFT_IN_GAINS", "IV",
           "N_BINS"]
HEAD = ["index", "N", "avgTrue", "avgScore", "KS", "AUC", "Btm10%_TargetRate",
        "Top10%_TargetRate", "Btm10%_Lift", "Top10%_Lift", "AUC_Shift", "KS_Shift"]


def sample(n, seed, shift=0.0):
    rng = np.random.default_rng(seed)
    risk = rng.normal(size=n)
    return pd.DataFrame({
        "score": np.round(risk + rng.normal(size=n) + shift, 4),
        "bad": (rng.random(n) < 1 / (1 + np.exp(-(1.2 * risk - 1.2)))).astype(np.int64),
        "bad2": (rng.random(n) < 1 / (1 + np.exp(-(risk - 1.0)))).astype(np.int64),
        "f1": risk,
        "f2": rng.normal(size=n),
        "grp": rng.choice([3, 1, 2], size=n),
    })


class Model:
    def predict_proba(self, x):
        p = 1 / (1 + np.exp(-(x.to_numpy() @ np.array([1.0, 0.2]))))
        return np.column_stack([1 - p, p])


@pytest.fixture
def calls(monkeypatch):
    """Every call Gains_Desk makes to evaluate_performance, passed through to it."""
    real = gd.evaluate_performance
    seen = []

    def recording(**kw):
        seen.append(kw)
        return real(**kw)

    monkeypatch.setattr(gd, "evaluate_performance", recording)
    return seen


@pytest.fixture
def shown(monkeypatch):
    import IPython.display

    out = []
    monkeypatch.setattr(IPython.display, "display", lambda obj: out.append(obj.copy()))
    return out


def gains_summary(frame, **kw):
    return gd.get_gains_table(frame.copy(), "bad", score="score", retSummary=True,
                              include_missing=False, init_equi_bins=1000, chi2_p=0.9, **kw)


# ---- get_perf_summary -----------------------------------------------------------------


def test_summary_of_three_samples(calls, shown, tmp_path):
    tr, va, oo = sample(400, 1), sample(300, 2), sample(300, 3, shift=0.3)
    csv = tmp_path / "perf.csv"
    t = gd.get_perf_summary(tr, va, oo, "bad", scr_name="score", rpt_save_path=str(csv))
    assert list(t.columns) == HEAD + SUMMARY
    assert t["index"].tolist() == ["ins", "oos", "oot"] and list(t.index) == [0, 1, 2]
    np.testing.assert_allclose(t["Top10%_Lift"], t["Top10%_TargetRate"] / t["avgTrue"])
    assert math.isnan(t.AUC_Shift[0]) and math.isnan(t.KS_Shift[0])
    assert t.AUC_Shift[2] == pytest.approx(t.AUC[1] / t.AUC[2] - 1)
    for i, frame in enumerate((tr, va, oo)):
        want = gains_summary(frame).iloc[0]
        pd.testing.assert_series_equal(t.loc[i, SUMMARY], want[SUMMARY], check_names=False,
                                       check_dtype=False)
    pd.testing.assert_frame_equal(pd.read_csv(csv), t, check_dtype=False)
    assert len(shown) == 1 and list(calls[0]["datasets"]) == ["ins", "oos", "oot"]
    assert calls[0]["square_figsize"] == 5 and "pct_bin_edges" not in calls[0]


@pytest.mark.parametrize("validation", [None, "given"])
def test_shift_compares_with_the_previous_sample(validation):
    tr, oo = sample(400, 1), sample(300, 3)
    va = sample(300, 2) if validation else None
    t = gd.get_perf_summary(tr, va, oo, "bad", scr_name="score", display=False)
    last = t.iloc[-1]
    prev = t.iloc[-2]
    assert last["index"] == "oot" and last.KS_Shift == pytest.approx(prev.KS / last.KS - 1)
    only = gd.get_perf_summary(None, None, oo, "bad", scr_name="score", display=False)
    assert only["index"].tolist() == ["oot"] and only[["AUC_Shift", "KS_Shift"]].isna().all(None)


@pytest.mark.parametrize(
    "model, feature_cols, code",
    [(None, None, -1), (None, ["f1", "f2"], -2), (Model(), None, -3)],
)
def test_no_score_source_returns_a_code_before_any_work(calls, model, feature_cols, code):
    t = gd.get_perf_summary(sample(100, 1), None, None, "bad", model=model,
                            feature_cols=feature_cols)
    assert t == code and calls == []


def test_score_column_wins_and_no_model_scoring_is_done(calls):
    tr = sample(300, 1).drop(columns=["f1", "f2"])  # no feature columns at all
    t = gd.get_perf_summary(tr, None, None, "bad", scr_name="score", model=Model(),
                            feature_cols=["f1", "f2"], display=False)
    assert len(t) == 1 and "_mdl_scr" not in tr


@pytest.mark.parametrize("call, frame", [
    (lambda tr, oo: gd.get_perf_summary(tr, None, oo, "bad", model=Model(),
                                        feature_cols=["f1", "f3"], display=False), "oot"),
    (lambda tr, oo: gd.PerformanceEvaluator("bad", model=Model(), feature_cols=["f1", "f3"])
     .add_dataset("train", tr).add_dataset("late", oo).evaluate(display=False),
     "datasets['late']"),
], ids=["get_perf_summary", "PerformanceEvaluator"])
def test_a_feature_a_sample_lacks_is_named_with_the_sample(call, frame, calls):
    tr, oo = sample(300, 1).assign(f3=0.0), sample(300, 2)
    with pytest.raises(KeyError) as e:
        call(tr, oo)
    assert e.value.args[0] == f"feature_cols 'f3' is not a column of {frame}"
    assert not calls and "_mdl_scr" not in tr  # refused before anything is evaluated


def test_model_scores_are_written_into_the_samples():
    tr, oo = sample(300, 1), sample(300, 2)
    t = gd.get_perf_summary(tr, None, oo, "bad", model=Model(), feature_cols=["f1", "f2"],
                            display=False)
    assert t["index"].tolist() == ["ins", "oot"]
    assert "_mdl_scr" in tr and "_mdl_scr" in oo


def test_a_one_row_sample_gives_the_empty_table(shown, tmp_path):
    csv = tmp_path / "x.csv"
    t = gd.get_perf_summary(sample(300, 1), None, sample(1, 2), "bad", scr_name="score",
                            rpt_save_path=str(csv))
    assert t.empty and t.columns.empty and not csv.exists() and shown == []


def test_lift_names_follow_the_rate_columns():
    t = gd.get_perf_summary(sample(400, 1), None, None, "bad", scr_name="score", pct_bins=20,
                            display=False)
    assert "Btm5%_Lift" in t and "Top5%_Lift" in t


def test_nothing_shown_or_written_on_request(shown, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    gd.get_perf_summary(sample(300, 1), None, None, "bad", scr_name="score", display=False,
                        rpt_save_path="")
    assert shown == [] and list(tmp_path.iterdir()) == []


def test_unknown_keyword_is_refused():
    with pytest.raises(TypeError, match=r"^get_perf_summary\(\) got an unexpected keyword "
                                        r"argument 'nbins'$"):
        gd.get_perf_summary(None, None, sample(10, 1), "bad", nbins=5)


# ---- OOT segments ---------------------------------------------------------------------


def segmented_oot(sizes, seed=5):
    parts = [sample(n, seed + i).assign(grp=v) for i, (v, n) in enumerate(sizes.items())]
    return pd.concat(parts, ignore_index=True).sample(frac=1, random_state=seed)


def test_segments_in_order_each_with_the_whole_training_sample(calls, shown, tmp_path):
    oot = segmented_oot({3: 120, 1: 100, 2: 99})
    csv, fig = tmp_path / "perf.csv", tmp_path / "perf.png"
    t = gd.get_perf_summary(sample(300, 1), None, oot, "bad", scr_name="score",
                            oot_grp_name="grp", grp_colname="segment", rpt_save_path=str(csv),
                            fig_save_path=str(fig))
    assert t["segment"].tolist() == [1, 1, 3, 3] and list(t.columns)[-1] == "segment"
    assert t["index"].tolist() == ["ins", "oot"] * 2 and list(t.index) == [0, 1, 0, 1]
    assert t[t["index"] == "oot"].N.tolist() == [100, 120] and "grp" not in t
    # one figure per segment, the stacked table written and shown once
    assert sorted(p.name for p in tmp_path.glob("*.png")) == ["perf_1.png", "perf_3.png"]
    pd.testing.assert_frame_equal(pd.read_csv(csv), t.reset_index(drop=True), check_dtype=False)
    assert len(shown) == 1 and "segment" in shown[0]


def test_segment_figure_names_stay_in_the_folder(tmp_path):
    oot = segmented_oot({"../up": 100, "a/b": 100})
    gd.get_perf_summary(None, None, oot, "bad", scr_name="score", oot_grp_name="grp",
                        fig_save_path=str(tmp_path / "perf.png"), display=False)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["perf_.._up.png", "perf_a_b.png"]


def test_segments_all_too_small_and_without_training_sample():
    oot = segmented_oot({"x": 50, "y": 60})
    assert gd.get_perf_summary(None, None, oot, "bad", scr_name="score", oot_grp_name="grp",
                               display=False).empty
    t = gd.get_perf_summary(None, None, oot, "bad", scr_name="score", oot_grp_name="grp",
                            min_data_size=50, display=False)
    assert t["index"].tolist() == ["oot", "oot"] and t.grp.tolist() == ["x", "y"]
    assert t[["AUC_Shift", "KS_Shift"]].isna().all(None)
    n = gd.get_perf_summary(None, None, oot, "bad", scr_name="score", oot_grp_name="grp",
                            min_data_size=50, grp_colname="N", display=False)
    assert n.N.tolist() == ["x", "y"]


def test_segments_of_no_oot_frame_name_oot():
    """The segments are the OOT frame's; without one the split met None and raised "'NoneType'
    object is not subscriptable"."""
    with pytest.raises(TypeError, match=r"^Argument 'oot' has incorrect type \(expected "
                                        r"pandas.DataFrame, got NoneType\)$"):
        gd.get_perf_summary(segmented_oot({"x": 120}), None, None, "bad", scr_name="score",
                            oot_grp_name="grp", display=False)


def test_segments_without_a_score_source_raise():
    with pytest.raises(ValueError, match="No score source"):
        gd.get_perf_summary(None, None, segmented_oot({"x": 120}), "bad", model=Model(),
                            oot_grp_name="grp")


# ---- PerformanceEvaluator -----------------------------------------------------------------


def evaluator(**kw):
    kw.setdefault("scr_name", "score")
    return gd.PerformanceEvaluator("bad", **kw)


def test_fresh_evaluator_and_incomplete_score_sources():
    assert gd.PerformanceEvaluator("bad").evaluate().empty
    ev = gd.PerformanceEvaluator("bad").add_dataset("train", sample(50, 1))
    assert ev.evaluate() == -1
    ev.feature_cols = ["f1", "f2"]
    assert ev.evaluate() == -2
    ev.feature_cols, ev.model = None, Model()
    assert ev.evaluate() == -3


def test_datasets_in_insertion_order(shown, tmp_path):
    tr, va, oo = sample(300, 1), sample(200, 2), sample(200, 3)
    ev = evaluator()
    assert ev.add_dataset("train", va) is ev
    ev.add_dataset("validation", va).add_dataset("oot", oo).add_dataset("train", tr)
    ev.add_dataset("empty", None)
    csv = tmp_path / "t.csv"
    t = ev.evaluate(rpt_save_path=str(csv))
    assert t["index"].tolist() == ["train", "validation", "oot"]
    assert list(t.columns) == HEAD + SUMMARY
    assert t.N.tolist() == [300, 200, 200] and math.isnan(t.AUC_Shift[0])
    pd.testing.assert_frame_equal(pd.read_csv(csv), t, check_dtype=False)
    assert len(shown) == 1


def test_several_labels(calls, tmp_path):
    ev = evaluator().add_dataset("train", sample(300, 1)).add_dataset("oot", sample(200, 2))
    labels = ["bad", "bad2"]
    ev.tgt_name = labels
    fig, csv = tmp_path / "perf.png", tmp_path / "perf.csv"
    t = ev.evaluate(fig_save_path=str(fig), rpt_save_path=str(csv), display=False)
    assert list(t.columns)[0] == "tgt_name" and t.tgt_name.tolist() == ["bad"] * 2 + ["bad2"] * 2
    assert ev.tgt_name is labels
    assert [c["save_path"] for c in calls] == [str(tmp_path / "perf_bad.png"),
                                               str(tmp_path / "perf_bad2.png")]
    assert not fig.exists() and (tmp_path / "perf_bad2.png").exists()
    assert pd.read_csv(csv).tgt_name.tolist() == t.tgt_name.tolist()
    ev.tgt_name = ("bad",)
    assert ev.evaluate(display=False).tgt_name.tolist() == ["bad", "bad"]


@pytest.mark.parametrize("setting, bench, text", [
    ({"scr_name": "scroe"}, None, "scr_name 'scroe' is not a column of datasets['train']"),
    ({"tgt_name": ["bad", "bda"]}, None, "tgt_name 'bda' is not a column of datasets['train']"),
    ({}, "score", "scr_name 'score' is not a column of benchmark_dataset"),
    ({}, "bad", "tgt_name 'bad' is not a column of benchmark_dataset"),
], ids=["score", "label", "benchmark score", "benchmark target"])
def test_a_column_the_settings_name_is_named_with_its_dataset(setting, bench, text, calls):
    """The settings are read when evaluate runs (they may be changed after the datasets are
    added), and a benchmark frame is held to the datasets' columns: a missing one was a bare
    KeyError."""
    ev = evaluator().add_dataset("train", sample(300, 1))
    for k, v in setting.items():
        setattr(ev, k, v)
    benchmark = None if bench is None else sample(300, 2).drop(columns=[bench])
    with pytest.raises(KeyError) as e:
        ev.evaluate(display=False, benchmark_dataset=benchmark)
    assert e.value.args[0] == text
    # labels are evaluated in turn: the first is done when the second is met
    assert len(calls) == (1 if "tgt_name" in setting else 0)


def test_a_failing_label_restores_the_labels():
    ev = evaluator().add_dataset("train", sample(300, 1))
    ev.tgt_name = ["bad", "missing_label"]
    with pytest.raises(KeyError):
        ev.evaluate(display=False)
    assert ev.tgt_name == ["bad", "missing_label"]


def test_segment_mode(calls, tmp_path):
    train = segmented_oot({"x": 100, "y": 99}, seed=1)
    oot = segmented_oot({"x": 150, "y": 120}, seed=2)
    ev = evaluator().add_dataset("train", train).add_dataset("plain", sample(100, 3))
    ev.add_dataset("oot", oot)
    t = ev.evaluate(oot_grp_name="grp", fig_save_path=str(tmp_path / "f.png"), display=False)
    assert list(zip(t["index"], t.grp)) == [("train", "x"), ("oot", "x"), ("oot", "y")]
    assert list(t.columns)[-1] == "grp" and list(t.index) == [0, 1, 2]
    assert t[["AUC_Shift", "KS_Shift"]].isna().all(None)
    assert list(tmp_path.iterdir()) == [] and all(c["save_path"] is None for c in calls)


def test_benchmark_edges(calls):
    tr, oo = sample(400, 1), sample(300, 2, shift=0.5)
    ev = evaluator(chi2_method=True, init_equi_bins=50).add_dataset("train", tr)
    ev.add_dataset("oot", oo)
    with pytest.raises(ValueError) as e:
        ev.evaluate(benchmark_dataset="test")
    assert str(e.value) == "benchmark_dataset must be one of added datasets: ['train', 'oot']"
    t = ev.evaluate(benchmark_dataset="train", display=False)
    _, edges = ck.super_binning(pd.DataFrame({"bad": tr.bad, "_benchmark_score": tr.score}),
                                "_benchmark_score", "bad", nbins=10, include_missing=False,
                                chi2_method=True, chi2_p=0.9, init_equi_bins=50,
                                return_edges=True, ascending=True)
    assert calls[-1]["pct_bin_edges"] == list(edges)
    want = gd.get_gains_table(oo.copy(), "bad", score="score", nbins=list(edges),
                              include_missing=False, retSummary=True)
    assert t.N_BINS.tolist()[1] == want.N_BINS[0]
    blank = sample(50, 4).assign(score=np.nan)
    calls.clear()
    with pytest.raises(ValueError, match=r"^Cannot generate benchmark bin edges from "
                                         r"benchmark_dataset\.$"):
        evaluator().add_dataset("train", tr).evaluate(benchmark_dataset=blank)
    assert calls == []


def test_one_row_dataset_and_model_scores():
    ev = evaluator().add_dataset("train", sample(200, 1)).add_dataset("one", sample(1, 2))
    assert ev.evaluate(display=False).empty
    tr = sample(200, 1)
    ev = gd.PerformanceEvaluator("bad", model=Model(), feature_cols=["f1", "f2"],
                                 include_missing=True).add_dataset("train", tr)
    ev.evaluate(display=False)
    assert {"_mdl_scr", "_bin_num", "_bin_range"} <= set(tr.columns)
    seg = segmented_oot({"x": 120}, seed=3)
    gd.PerformanceEvaluator("bad", model=Model(), feature_cols=["f1", "f2"]).add_dataset(
        "oot", seg).evaluate(oot_grp_name="grp", display=False)
    assert "_mdl_scr" not in seg


def test_segments_whose_names_map_to_one_file_get_distinct_files(tmp_path, caplog):
    oot = segmented_oot({"a/b": 100, "a_b": 100, "a:b": 100})
    with caplog.at_level(logging.WARNING):
        gd.get_perf_summary(None, None, oot, "bad", scr_name="score", oot_grp_name="grp",
                            fig_save_path=str(tmp_path / "perf.png"), display=False)
    assert sorted(p.name for p in tmp_path.iterdir()) == [
        "perf_a_b.png", "perf_a_b~2.png", "perf_a_b~3.png"]
    assert sum("perf_a_b.png" in r.getMessage() for r in caplog.records) == 2


def test_a_segment_name_too_long_fails_before_any_figure(tmp_path):
    oot = segmented_oot({"a": 100, "s" * 300: 100})
    with pytest.raises(ValueError, match="'sss.*file name is 309 bytes"):
        gd.get_perf_summary(None, None, oot, "bad", scr_name="score", oot_grp_name="grp",
                            fig_save_path=str(tmp_path / "perf.png"), display=False)
    assert list(tmp_path.iterdir()) == []
