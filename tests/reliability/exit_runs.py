"""How many fresh interpreters each exit form runs in.

The exit moment is random, so each form runs a few times over. ORVANE_EXIT_RUNS sets the
count (default 3): CI runs the forms at the full count once, and once more in each other
phase (the second pandas line, the sanitizer build), where a run costs several times as
much and the extra runs add exit moments rather than new code paths.
"""
import os


def runs_per_form():
    text = os.environ.get("ORVANE_EXIT_RUNS", "3")
    try:
        runs = int(text)
    except ValueError:
        runs = 0
    if runs < 1:
        raise ValueError(f"ORVANE_EXIT_RUNS must be a whole number of at least 1, not {text!r}")
    return runs
