"""Runs a child script of forms and reads the JSON report it prints last: the test fails
naming the forms when the child hangs past its limit, exits non-zero, reports an error or
finds a file that differs from the serial run's."""
import json
import os
import subprocess
import sys

import pytest


def run_child(child, forms, tmp_path, limit):
    try:
        proc = subprocess.run([sys.executable, str(child), forms, str(tmp_path)],
                              capture_output=True, text=True, timeout=limit,
                              env=dict(os.environ, MPLBACKEND="Agg"))
    except subprocess.TimeoutExpired as e:
        err = e.stderr.decode(errors="replace") if isinstance(e.stderr, bytes) else e.stderr
        pytest.fail(f"forms {forms!r} hung (no end within {limit} s)\n{(err or '')[-3000:]}")
    assert proc.returncode == 0, f"forms {forms!r}: exit status {proc.returncode}\n" \
                                 f"{proc.stderr[-4000:]}"
    report = json.loads(proc.stdout.strip().splitlines()[-1])
    assert report["errors"] == [], report["errors"][0]
    assert report["differ"] == []
    return report
