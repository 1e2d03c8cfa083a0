#!/usr/bin/env python3
"""The README's parameter tables against what the plug-in tells a host.

Usage: readme_params.py README.md ffgl-render plugin.so

Reads the tables under "## Parameters" (rows whose first cell names
parameters in backticks; one row may name several, as `Logo_X`, `Logo_Y`),
asks ffgl-render --list-params for the plug-in's list, and checks that the
README names every parameter once, in the host's order, with the host's
default and range (options: their labels in order; text: "text"; file: the
extensions). The Font list depends on the installed typefaces, so only its
default is compared. Exits 1 with one line per difference.
"""
import re
import subprocess
import sys


def readme_rows(path):
    text = open(path, encoding="utf-8").read()
    start = text.index("\n## Parameters")
    end = text.find("\n## ", start + 1)
    rows = []
    for line in text[start:end].splitlines():
        if not line.startswith("| `"):
            continue
        cells = [c.strip() for c in re.split(r"(?<!\\)\|", line.strip())[1:-1]]
        names = re.findall(r"`([A-Za-z0-9_]+)`", cells[0])
        default = cells[1].replace("\\|", "|")
        for name in names:
            rows.append((name, default, cells[2]))
    return rows


def plugin_rows(render, plugin):
    out = subprocess.run([render, "--list-params", plugin], check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        if not re.match(r"^\d+\s", line):
            continue
        cols = re.split(r"\s{2,}", line.strip())
        # index, name, display name, type, default, range / options, group, extensions
        rows.append(dict(name=cols[1], type=cols[3], default=cols[4], range=cols[5], ext=cols[7]))
    return rows


def numbers_equal(a, b):
    try:
        return abs(float(a) - float(b)) < 1e-6
    except ValueError:
        return False


def check(readme, plugin):
    problems = []
    names = [r[0] for r in readme]
    wanted = [p["name"] for p in plugin]
    if names != wanted:
        problems.append("order or names differ:\n  README: %s\n  plug-in: %s" % (" ".join(names), " ".join(wanted)))
    by_name = {r[0]: r for r in readme}
    for p in plugin:
        row = by_name.get(p["name"])
        if row is None:
            continue
        _, default, span = row
        kind = p["type"]
        if kind == "range":
            lo, hi = [s.strip() for s in p["range"].split("..")]
            m = re.match(r"^(-?[\d.]+) - (-?[\d.]+)$", span)
            if not numbers_equal(default, p["default"]):
                problems.append("%s: default %s, the plug-in says %s" % (p["name"], default, p["default"]))
            if not m or not (numbers_equal(m.group(1), lo) and numbers_equal(m.group(2), hi)):
                problems.append("%s: range %s, the plug-in says %s .. %s" % (p["name"], span, lo, hi))
        elif kind == "option":
            label = re.match(r"^\d+ \((.*)\)$", p["default"]).group(1)
            if default != label:
                problems.append("%s: default %s, the plug-in says %s" % (p["name"], default, label))
            if p["name"] != "Font" and [s.strip() for s in span.split(",")] != p["range"].split("|"):
                problems.append("%s: options %s, the plug-in says %s" % (p["name"], span, p["range"]))
        elif kind == "text":
            if '"%s"' % default != p["default"] or span != "text":
                problems.append("%s: default %s (%s), the plug-in says %s text" % (p["name"], default, span, p["default"]))
        elif kind == "file":
            if default != "(none)" or p["default"] != '""':
                problems.append("%s: default %s, the plug-in says %s" % (p["name"], default, p["default"]))
            if [s.strip() for s in span.split(",")] != p["ext"].split(","):
                problems.append("%s: extensions %s, the plug-in says %s" % (p["name"], span, p["ext"]))
        else:
            problems.append("%s: kind %s not known to this check" % (p["name"], kind))
    return problems


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    readme = readme_rows(sys.argv[1])
    plugin = plugin_rows(sys.argv[2], sys.argv[3])
    if not readme or not plugin:
        print("no rows read (README: %d, plug-in: %d)" % (len(readme), len(plugin)))
        return 1
    problems = check(readme, plugin)
    for p in problems:
        print(p)
    print("%d parameters compared, %d differences" % (len(plugin), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
