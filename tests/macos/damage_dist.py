#!/usr/bin/env python3
"""damage_dist.py <dist folder> - rewrites the Linux archive of a copied
release folder without the stb licence and lists its new checksum, so the
archive check must fail on the licences alone."""
import hashlib
import io
import os
import sys
import tarfile

dist = sys.argv[1]
name = next(n for n in os.listdir(dist) if n.endswith("-linux-x86_64.tar.gz"))
path = os.path.join(dist, name)
out = io.BytesIO()
with tarfile.open(path, "r:gz") as src, tarfile.open(fileobj=out, mode="w:gz") as dst:
    for member in src.getmembers():
        if member.name.endswith("/licenses/stb/LICENSE"):
            continue
        dst.addfile(member, src.extractfile(member) if member.isfile() else None)
with open(path, "wb") as f:
    f.write(out.getvalue())
sums_path = os.path.join(dist, "SHA256SUMS")
with open(sums_path) as f:
    lines = [line for line in f if not line.rstrip().endswith(name)]
lines.append("%s  %s\n" % (hashlib.sha256(out.getvalue()).hexdigest(), name))
with open(sums_path, "w") as f:
    f.writelines(lines)
