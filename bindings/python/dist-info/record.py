"""Writes the RECORD of an installed distribution: every file of its package
and of its .dist-info, relative to the directory that holds them, with its
SHA-256 (URL-safe base64, unpadded) and size, as pip reads it to uninstall.

usage: record.py SITE_DIR PACKAGE DIST_INFO
"""
import base64
import csv
import hashlib
import pathlib
import sys

site, package, dist_info = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3]
record = site / dist_info / "RECORD"
rows = []
for top in (package, dist_info):
    for path in sorted((site / top).rglob("*")):
        if path.is_file() and path != record and "__pycache__" not in path.parts:
            data = path.read_bytes()
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            rows.append((path.relative_to(site).as_posix(), f"sha256={digest}", str(len(data))))
rows.append((record.relative_to(site).as_posix(), "", ""))
with open(record, "w", newline="") as out:
    csv.writer(out, lineterminator="\n").writerows(rows)
