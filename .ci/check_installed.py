"""Checks that the orvane installed in this interpreter is the wheel given.

Usage: python check_installed.py WHEEL

Every file the wheel's RECORD lists under Orvane/ must be installed with the hash
the RECORD gives, and `import Orvane` must load the installed copy. Exits 1,
naming the first files that differ, otherwise prints how many files matched.
"""
import base64
import csv
import hashlib
import importlib.metadata
import io
import os
import sys
import zipfile


def record_of(wheel):
    with zipfile.ZipFile(wheel) as z:
        name = next(n for n in z.namelist() if n.endswith(".dist-info/RECORD"))
        text = z.read(name).decode("utf-8")
    return [(row[0], row[1]) for row in csv.reader(io.StringIO(text)) if row and row[1]]


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return "sha256=" + base64.urlsafe_b64encode(h.digest()).rstrip(b"=").decode("ascii")


def main(wheel):
    dist = importlib.metadata.distribution("orvane")
    files = [(p, h) for p, h in record_of(wheel) if p.startswith("Orvane/")]
    if not files:
        sys.exit(f"{wheel} lists no file under Orvane/")
    wrong = []
    for path, expected in files:
        installed = dist.locate_file(path)
        if not os.path.isfile(installed) or digest(installed) != expected:
            wrong.append(path)
    if wrong:
        sys.exit(f"{len(wrong)} installed files differ from {os.path.basename(wheel)}: "
                 + ", ".join(wrong[:5]))
    import Orvane

    where = os.path.realpath(os.path.dirname(Orvane.__file__))
    if where != os.path.realpath(dist.locate_file("Orvane")):
        sys.exit(f"import Orvane loads {where}, not the installed wheel")
    print(f"installed orvane matches {os.path.basename(wheel)} ({len(files)} files)")


if __name__ == "__main__":
    main(sys.argv[1])
