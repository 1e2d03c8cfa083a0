#!/usr/bin/env python3
"""Instructions per frame of each bench_effect case, from the callgrind dumps
bench_effect writes under callgrind (one dump per case, named after it).

Usage: callgrind_cases.py FRAMES PLUGIN_NAME DUMP...

Prints, per case: instructions per frame, the ratio to the copy effect's, and
the instructions executed in the plug-in's own code (its shared object, self
cost), the rest being the GL driver, its generated shader code and libc."""
import re
import sys


def read_dump(path, plugin):
    name, total, own = "?", 0, 0
    objects = {}
    current_ob = None
    skip_next_cost = False
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("desc: Trigger: Client Request: "):
                name = line[len("desc: Trigger: Client Request: "):].strip()
            elif line.startswith("summary:") or line.startswith("totals:"):
                total = max(total, int(line.split()[1]))
            elif line.startswith("ob="):
                m = re.match(r"ob=\((\d+)\)(?: (.*))?", line.strip())
                if m:
                    if m.group(2):
                        objects[m.group(1)] = m.group(2)
                    current_ob = objects.get(m.group(1), "?")
                else:
                    current_ob = line[3:].strip()
            elif line.startswith("calls="):
                skip_next_cost = True
            elif line and (line[0].isdigit() or line[0] in "+-*"):
                parts = line.split()
                if len(parts) >= 2:
                    if skip_next_cost:
                        skip_next_cost = False
                    elif current_ob and current_ob.endswith(plugin):
                        own += int(parts[1])
    return name, total, own


def main():
    frames = int(sys.argv[1])
    plugin = sys.argv[2]
    rows = [read_dump(p, plugin) for p in sys.argv[3:]]
    rows = [r for r in rows if r[0] != "?"]
    copy = next((r[1] for r in rows if r[0].startswith("copy effect")), 0)
    print("%-46s %16s %8s %18s" % ("case", "instr. per frame", "x copy", "plug-in's own code"))
    for name, total, own in rows:
        per = total / frames
        ratio = ("%8.1f" % (total / copy)) if copy else "%8s" % "-"
        print("%-46s %16.0f %s %18.0f" % (name, per, ratio, own / frames))


if __name__ == "__main__":
    main()
