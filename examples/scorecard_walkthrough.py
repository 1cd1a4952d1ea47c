"""A credit scorecard built end to end on synthetic data, to be read top to bottom.

    python examples/scorecard_walkthrough.py            # files go into the current folder
    python examples/scorecard_walkthrough.py out/       # ... or into out/ (created if missing)
    python examples/scorecard_walkthrough.py out/ --rows 20000

The steps, each a section of ``main`` below:

 1. make a synthetic credit data set: twelve numeric features with missing values and
    the special value -999, two categorical features, a 0/1 target (1 = bad) and an
    application month;
 2. keep the last three months aside as out-of-time (OOT) rows and split the others
    into train and test (``Cohort_Divide.CohortDivider``);
 3. bin every feature with the monotone WOE binner (``MonotoneWOEBinner``) and read
    the information value (IV) of each feature;
 4. replace the features by their WOE values (``apply_woe``);
 5. choose features by stepwise logistic regression and print its Wald table
    (``Logit_Kit.LRMaster``);
 6. score every row: probability of bad and scorecard points;
 7. gains table, KS and AUC of the test rows (``Gains_Desk.get_gains_table``,
    ``score_curves.calc_roc`` / ``summarize_roc``);
 8. the performance grid of train, test and OOT (``Gains_Desk.PerformanceEvaluator``);
 9. population stability (PSI) of the score and of the features, train against OOT
    (``Drift_Kit``);
10. the binner's Excel report and WOE charts, and a WOE workbook of the chosen
    features per sample (``Odds_Keeper`` + ``Odds_Workbook.OddsWorkbook``).

Every file is written inside the output folder; nothing is deleted. The script prints
one line per file written, then the key figures.
"""
import argparse
import os

import numpy as np
import pandas as pd

from Orvane.Eval import Gains_Desk, score_curves
from Orvane.Feature import Drift_Kit
from Orvane.Model.Logit_Kit import LRMaster
from Orvane.Sample.Cohort_Divide import CohortDivider
from Orvane.WOE.Odds_Keeper import Odds_Keeper
from Orvane.WOE.Odds_Workbook import OddsWorkbook
from Orvane.WOE.Ordered_Bucketer import MonotoneWOEBinner
from SheetForge.SheetForge import SheetForge

TARGET = "target"
MONTH = "month"
SPECIAL = -999          # "no value on file": a code of its own, not a number to rank
NUMERIC = ["age", "income", "utilisation", "debt_to_income", "inquiries_6m",
           "open_accounts", "months_on_book", "delinquencies_2y", "history_years",
           "loan_amount", "savings", "bureau_score"]
CATEGORICAL = ["region", "housing"]
OOT_MONTHS = 3          # the last months form the out-of-time sample


# --------------------------------------------------------------------------------------
# 1. Synthetic data
# --------------------------------------------------------------------------------------
def make_data(n_rows, seed=2026):
    """A frame of ``n_rows`` synthetic credit applications.

    Most features move the log-odds of being bad a little; ``open_accounts`` and
    ``loan_amount`` are pure noise, so the selection step has something to drop.
    ``income`` and ``savings`` have missing values; ``utilisation`` (no credit line)
    and ``bureau_score`` (no bureau hit) carry the special value -999. The months run
    over one year, and the later months drift a little (younger, more indebted
    applicants), so the OOT sample shows some instability.
    """
    rng = np.random.default_rng(seed)
    month_no = rng.integers(1, 13, n_rows)                  # 1 .. 12
    drift = (month_no > 12 - OOT_MONTHS).astype(float)      # 1 in the OOT months

    age = np.clip(rng.normal(41 - 3 * drift, 11), 18, 80).round()
    income = rng.lognormal(10.2, 0.5, n_rows).round(-1)
    utilisation = rng.beta(2, 4 - drift, n_rows)
    debt_to_income = np.clip(rng.gamma(2.0, 0.15 + 0.03 * drift), 0, 3)
    inquiries_6m = rng.poisson(1.2 + 0.4 * drift).astype(float)
    open_accounts = rng.poisson(4, n_rows).astype(float)
    months_on_book = rng.integers(1, 240, n_rows).astype(float)
    delinquencies_2y = rng.poisson(0.3, n_rows).astype(float)
    history_years = np.clip(age - 18 - rng.exponential(4, n_rows), 0, None).round(1)
    loan_amount = rng.lognormal(9, 0.7, n_rows).round(-2)
    savings = rng.lognormal(8, 1.2, n_rows).round(-1)
    bureau_score = np.clip(rng.normal(650, 60, n_rows), 300, 850).round()
    region = rng.choice(["north", "south", "east", "west"], n_rows, p=[.3, .3, .2, .2])
    housing = rng.choice(["own", "mortgage", "rent"], n_rows, p=[.3, .4, .3])

    # The true log-odds of bad: the target is drawn from it.
    logit = (-2.3
             + 1.8 * (utilisation - 0.33)
             + 1.2 * (debt_to_income - 0.3)
             + 0.25 * inquiries_6m
             + 0.45 * delinquencies_2y
             - 0.02 * (age - 40)
             - 0.35 * np.log(income / 27_000)
             - 0.006 * (bureau_score - 650)
             - 0.03 * history_years
             - 0.10 * np.log1p(savings / 3_000)
             + np.select([region == "south", region == "east"], [0.25, -0.15], 0.0)
             + np.where(housing == "rent", 0.35, 0.0))
    target = (rng.random(n_rows) < 1 / (1 + np.exp(-logit))).astype(int)

    # Holes in the data, after the target is drawn (so they carry information only
    # through the rows they happen to hit, as in real files):
    income[rng.random(n_rows) < 0.06] = np.nan               # not declared
    savings[rng.random(n_rows) < 0.10] = np.nan              # not declared
    no_line = rng.random(n_rows) < 0.04
    utilisation[no_line] = SPECIAL                           # no credit line
    target[no_line & (rng.random(n_rows) < 0.10)] = 1        # ... a riskier group
    bureau_score[rng.random(n_rows) < 0.05] = SPECIAL        # no bureau hit

    return pd.DataFrame({
        "app_id": np.arange(1, n_rows + 1),
        MONTH: [f"2025-{m:02d}" for m in month_no],
        "age": age, "income": income, "utilisation": utilisation.round(4),
        "debt_to_income": debt_to_income.round(4), "inquiries_6m": inquiries_6m,
        "open_accounts": open_accounts, "months_on_book": months_on_book,
        "delinquencies_2y": delinquencies_2y, "history_years": history_years,
        "loan_amount": loan_amount, "savings": savings, "bureau_score": bureau_score,
        "region": region, "housing": housing, TARGET: target,
    })


def to_points(prob_bad, base_points=600, base_odds=50, pdo=20):
    """Scorecard points from a probability of bad: ``base_points`` at good:bad odds of
    ``base_odds``:1, and ``pdo`` more points each time those odds double (a higher
    score is a safer applicant)."""
    factor = pdo / np.log(2)
    offset = base_points - factor * np.log(base_odds)
    p = np.clip(prob_bad, 1e-9, 1 - 1e-9)
    return np.round(offset + factor * np.log((1 - p) / p))


def main(out_dir=".", n_rows=8000, seed=2026):
    """Run every step, write the files into ``out_dir`` and return the key figures.

    Parameters
    ----------
    out_dir : str, default "."
        Folder that receives every file; created (with its parents) if missing.
    n_rows : int, default 8000
        Rows of the synthetic data set.
    seed : int, default 2026
        Seed of the data and of the train/test split.

    Returns
    -------
    dict
        ``files`` (the paths written, in order), ``iv`` (IV per feature, highest
        first), ``selected`` (the chosen WOE columns), ``test_ks``, ``test_auc``,
        ``score_psi`` (train against OOT) and ``feature_psi`` (a frame: var, psi).
    """
    os.makedirs(out_dir, exist_ok=True)
    written = []

    def out(name):
        """A path inside the output folder, remembered for the closing list."""
        path = os.path.join(out_dir, name)
        written.append(path)
        return path

    # ----------------------------------------------------------------------------------
    # 1. Data
    # ----------------------------------------------------------------------------------
    df = make_data(n_rows, seed=seed)
    print(f"Data: {len(df)} applications, {len(NUMERIC)} numeric and "
          f"{len(CATEGORICAL)} categorical features, bad rate {df[TARGET].mean():.2%}")

    # ----------------------------------------------------------------------------------
    # 2. Samples: out-of-time months aside, the rest split 70/30 into train and test,
    #    stratified by the target. split_df returns two new frames with the target as
    #    the last column; the frame given to it is not changed.
    # ----------------------------------------------------------------------------------
    months = sorted(df[MONTH].unique())
    is_oot = df[MONTH].isin(months[-OOT_MONTHS:])
    oot = df.loc[is_oot].copy()
    divider = CohortDivider(test_size=0.3, random_state=seed, stratify=True)
    train, test = divider.split_df(df.loc[~is_oot], TARGET)
    for name, part in [("train", train), ("test", test), ("oot", oot)]:
        print(f"  {name:5s} {len(part):6d} rows, bad rate {part[TARGET].mean():.2%}")

    # ----------------------------------------------------------------------------------
    # 3. Monotone WOE binning on the training rows. -999 and missing values (None)
    #    get bins of their own; each category of a categorical feature is one bin.
    # ----------------------------------------------------------------------------------
    binner = MonotoneWOEBinner(NUMERIC, TARGET, n_init_bins=20,
                               special_values=[SPECIAL, None], cate_feats=CATEGORICAL)
    binner.fit(train)
    # iv_summary: one row per feature (feature, iv, n_bins, n_sv_bins, is_monotonic,
    # is_categorical), highest IV first.
    iv = binner.iv_summary
    iv_by_feature = iv.set_index("feature")["iv"].sort_values(ascending=False)
    iv.to_csv(out("iv_summary.csv"), index=False)

    # The binner's own report: a workbook with the bin tables and a sheet of charts,
    # and one WOE chart (PNG) per feature in a folder.
    binner.export_woe_report(out("binner_woe_report.xlsx"))
    chart_dir = os.path.join(out_dir, "binner_woe_charts")
    binner.plot_woe_graph(chart_dir)
    written.extend(os.path.join(chart_dir, f) for f in sorted(os.listdir(chart_dir)))

    # ----------------------------------------------------------------------------------
    # 4. WOE: apply_woe returns a copy of each frame with one "<feature>_woe" column
    #    per feature added.
    # ----------------------------------------------------------------------------------
    train_w, test_w, oot_w = (binner.apply_woe(part) for part in (train, test, oot))

    # ----------------------------------------------------------------------------------
    # 5. Stepwise logistic regression on the WOE columns of features with some
    #    predictive power (IV >= 0.02), by AIC, adding and removing features.
    # ----------------------------------------------------------------------------------
    candidates = [f"{f}_woe" for f, v in iv_by_feature.items() if v >= 0.02]
    lr = LRMaster(params={"C": 1e6, "max_iter": 1000})   # C large: (almost) no penalty
    selected = lr.stepwise_selection(train_w, candidates, TARGET,
                                     criterion="aic", direction="both", verbose=False)
    wald = lr.get_statsmodel_summary()           # coef, std_err, z, p_value, 95% CI
    # On WOE inputs every coefficient should be positive and near 1. The bins were
    # fitted on these same rows, so a pure-noise feature (open_accounts, loan_amount)
    # can look significant here: the test and OOT figures below are the real check.
    wald.to_csv(out("wald_table.csv"), index_label="feature")

    # ----------------------------------------------------------------------------------
    # 6. Scores: the model's probability of bad and scorecard points.
    # ----------------------------------------------------------------------------------
    for part in (train_w, test_w, oot_w):
        part["prob_bad"] = lr.predict_proba(part)[:, 1]
        part["score"] = to_points(part["prob_bad"].to_numpy())
    keep = ["app_id", MONTH, TARGET, "prob_bad", "score"]
    scored = pd.concat([p[keep].assign(sample=s) for s, p in
                        [("train", train_w), ("test", test_w), ("oot", oot_w)]])
    scored.to_csv(out("scored_applications.csv"), index=False)

    # ----------------------------------------------------------------------------------
    # 7. Test sample: gains table of the probability of bad in ten equal-frequency
    #    bins, numbered from the riskiest tenth (bin 0) down, with a closing "Grand
    #    Summary" row; and KS / AUC from the ROC table.
    #    get_gains_table writes _bin_num/_bin_range into the frame it gets, so it is
    #    given a copy of the two columns it needs.
    # ----------------------------------------------------------------------------------
    gains = Gains_Desk.get_gains_table(test_w[[TARGET, "prob_bad"]].copy(), TARGET,
                                       score="prob_bad", nbins=10, withSummary=True)
    gains.to_csv(out("gains_table_test.csv"))
    roc = score_curves.calc_roc(test_w[TARGET], test_w["prob_bad"])
    roc_summary = score_curves.summarize_roc(roc)
    test_ks, test_auc = float(roc_summary["ks"]), float(roc_summary["auc"])

    # ----------------------------------------------------------------------------------
    # 8. Performance grid: ROC, score density, percentile and gain charts, one row per
    #    sample, and the summary table (N, bad rate, KS, AUC, lifts, shifts).
    # ----------------------------------------------------------------------------------
    evaluator = Gains_Desk.PerformanceEvaluator(TARGET, scr_name="prob_bad")
    for name, part in [("train", train_w), ("test", test_w), ("oot", oot_w)]:
        evaluator.add_dataset(name, part[[TARGET, "prob_bad"]].copy())
    perf = evaluator.evaluate(fig_save_path=out("performance_grid.png"),
                              rpt_save_path=out("performance_summary.csv"),
                              display=False)

    # ----------------------------------------------------------------------------------
    # 9. Stability, train against OOT: PSI of the score (ten equal-frequency bins of
    #    the training scores) and of every raw feature. PSI < 0.1 is usually read as
    #    stable, 0.1-0.25 as a shift to watch, above 0.25 as a shift to act on.
    # ----------------------------------------------------------------------------------
    score_psi = float(Drift_Kit.calculate_psi(train_w, oot_w, "score"))
    feature_psi = Drift_Kit.calculate_multivar_psi_two_sets(train, oot, NUMERIC)
    feature_psi = feature_psi.sort_values("psi", ascending=False)
    feature_psi.to_csv(out("feature_psi_train_vs_oot.csv"), index=False)
    # The score's PSI month by month, each month against the training rows.
    by_month = pd.concat([train_w.assign(**{MONTH: "train"}), oot_w])
    month_psi = Drift_Kit.calculate_within_psi(by_month, MONTH, "score", benchmark="train")
    month_psi = month_psi.sort_values(MONTH)
    month_psi.to_csv(out("score_psi_by_month.csv"), index=False)

    # ----------------------------------------------------------------------------------
    # 10. WOE workbook of the chosen numeric features: Odds_Keeper bins them on the
    #     training rows (missing values and -999 in bins of their own), draws one WOE
    #     chart per feature and one per feature by sample, and OddsWorkbook lays the
    #     charts out with the per-sample statistics, one sheet per grouping column.
    # ----------------------------------------------------------------------------------
    chosen = [c[:-len("_woe")] for c in selected]
    chosen_numeric = [c for c in chosen if c in NUMERIC]
    all_rows = pd.concat([p.assign(sample=s) for s, p in
                          [("train", train), ("test", test), ("oot", oot)]],
                         ignore_index=True)
    keeper_dir = os.path.join(out_dir, "woe_workbook_charts")
    # fit() writes bin columns into the frame it was given, so it gets a copy.
    keeper = Odds_Keeper(train.copy(), chosen_numeric, dep=TARGET,
                         graph_save_dir=keeper_dir)
    keeper.fit(nbins=6, include_missing=True, spec_values=[SPECIAL])
    keeper.save_mapping_table(out("woe_mapping_table.csv"))
    # plot_bivar_graph writes into graph_save_dir/<dirname>, which must exist.
    by_sample_dir = os.path.join(keeper_dir, "by_sample")
    os.makedirs(by_sample_dir, exist_ok=True)
    # The by-sample charts leave out the rows whose feature is missing, while the
    # overall chart (the fitted table) counts them in the bin of the keeper's missing
    # reference value. Filled with that value, they land in that bin here too, so the
    # train sample of the by-sample chart counts the same rows as the overall chart.
    chart_rows = all_rows.fillna({f: keeper.missing_ref_value for f in chosen_numeric})
    keeper.plot_bivar_graph(chart_rows, "sample", "by_sample")
    workbook = OddsWorkbook(SheetForge(out("woe_workbook.xlsx")),
                            keeper.transform(all_rows), chosen_numeric,
                            missing_rate_ref=SPECIAL)   # -999 counted as missing too
    workbook.add_group("sample", by_sample_dir)
    workbook.close()
    written.extend(os.path.join(by_sample_dir, f) for f in sorted(os.listdir(by_sample_dir)))

    # ----------------------------------------------------------------------------------
    # What was written, and the key figures.
    # ----------------------------------------------------------------------------------
    print("\nFiles written:")
    for path in written:
        print(f"  {path}")

    print("\nInformation value, top features (training rows):")
    for feature, value in iv_by_feature.head(8).items():
        print(f"  {feature:18s} {value:.3f}")
    print(f"\nSelected by stepwise AIC ({len(selected)}): {', '.join(selected)}")
    print("Wald table:")
    print(wald.round(4).to_string())
    print(f"\nTest sample: KS {test_ks:.3f}, AUC {test_auc:.3f}")
    if isinstance(perf, pd.DataFrame) and not perf.empty:
        print("Performance by sample:")
        print(perf[["index", "N", "avgTrue", "KS", "AUC"]].round(4).to_string(index=False))
    print(f"\nPSI of the score, train vs OOT: {score_psi:.4f}")
    print("PSI of the features, train vs OOT (highest first):")
    print(feature_psi.head(5).round(4).to_string(index=False))

    return {"files": written, "iv": iv_by_feature, "selected": selected,
            "test_ks": test_ks, "test_auc": test_auc, "score_psi": score_psi,
            "feature_psi": feature_psi}


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out_dir", nargs="?", default=".",
                        help="folder for the files (default: the current folder)")
    parser.add_argument("--rows", type=int, default=8000,
                        help="rows of the synthetic data set (default 8000)")
    args = parser.parse_args()
    main(args.out_dir, n_rows=args.rows)
