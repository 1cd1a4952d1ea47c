"""Prints what pyproject.toml asks for, one requirement a line.

Usage: python requirements.py [--runtime] EXTRA...

The requirements of each extra named, with the package's own extras they name
("orvane[boost,build]") opened up in place; --runtime adds the package's runtime
dependencies. CI installs these into an environment while the wheel is still being
built, so installing the wheel afterwards has nothing left to fetch.
"""
import re
import sys
import tomllib


def main(argv):
    runtime = "--runtime" in argv
    wanted = [a for a in argv if a != "--runtime"]
    with open("pyproject.toml", "rb") as f:
        project = tomllib.load(f)["project"]
    extras = project.get("optional-dependencies", {})
    own = re.compile(rf"^{re.escape(project['name'])}\[([^\]]*)\]\s*$", re.IGNORECASE)
    out, seen = list(project["dependencies"]) if runtime else [], set()

    def add(extra):
        if extra in seen:
            return
        if extra not in extras:
            sys.exit(f"pyproject.toml has no extra named {extra!r}")
        seen.add(extra)
        for req in extras[extra]:
            m = own.match(req)
            if m:
                for name in m.group(1).split(","):
                    add(name.strip())
            elif req not in out:
                out.append(req)

    for extra in wanted:
        add(extra)
    print("\n".join(out))


if __name__ == "__main__":
    main(sys.argv[1:])
