#!/usr/bin/env python3
"""Instructions per frame of each bench_effect case, from the callgrind dumps
bench_effect writes under callgrind (one dump per case, named after it).

Usage: callgrind_cases.py FRAMES PLUGIN_NAME DUMP...

Prints, per case: instructions per frame, the ratio to the copy effect's, and
the instructions run in the plug-in's own code (its shared object, self cost)
with the blob detection's share of them; the rest is the GL driver, the
shader code it generates and libc."""
import re
import sys

NAMED = re.compile(r"(c?)(ob|fn)=\((\d+)\)(?: (.*))?")


def read_dump(path, plugin):
    name, total, own, detection = "?", 0, 0, 0
    names = {"ob": {}, "fn": {}}
    current = {"ob": None, "fn": None}
    skip_next_cost = False
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("desc: Trigger: Client Request: "):
                name = line[len("desc: Trigger: Client Request: "):].strip()
            elif line.startswith("summary:") or line.startswith("totals:"):
                total = max(total, int(line.split()[1]))
            elif line.startswith(("ob=", "fn=", "cob=", "cfn=")):
                m = NAMED.match(line.strip())
                if not m:
                    continue
                called, kind, key, text = m.groups()
                if text:
                    names[kind][key] = text
                if not called:
                    current[kind] = names[kind].get(key, "?")
            elif line.startswith("calls="):
                skip_next_cost = True  # the next cost line is the call's inclusive cost
            elif line[:1].isdigit() or line[:1] in "+-*":
                parts = line.split()
                if len(parts) < 2:
                    continue
                if skip_next_cost:
                    skip_next_cost = False
                elif current["ob"] and current["ob"].endswith(plugin):
                    own += int(parts[1])
                    if current["fn"] and "DetectBlobs" in current["fn"]:
                        detection += int(parts[1])
    return name, total, own, detection


def main():
    frames = int(sys.argv[1])
    plugin = sys.argv[2]
    rows = [read_dump(p, plugin) for p in sys.argv[3:]]
    rows = [r for r in rows if r[0] != "?"]
    copy = next((r[1] for r in rows if r[0].startswith("copy effect")), 0)
    print("%-44s %16s %7s %16s %16s" % ("case", "instr. per frame", "x copy", "plug-in's code", "of it detection"))
    for name, total, own, detection in rows:
        ratio = ("%7.1f" % (total / copy)) if copy else "%7s" % "-"
        print("%-44s %16.0f %s %16.0f %16.0f" % (name, total / frames, ratio, own / frames, detection / frames))


if __name__ == "__main__":
    main()
