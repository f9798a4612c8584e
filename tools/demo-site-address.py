#!/usr/bin/env python3
"""Points the program at the demo resource site.

Usage: demo-site-address.py CONFIG_INI ADDRESS

Writes [Site] Address=ADDRESS into CONFIG_INI (the program's Config.ini),
unless the file names a site of the user's own (anything but a loopback
demo address); every other line of the file is kept, and the file is
replaced through a temporary file and a rename. tools/run.sh calls it with
the address the demo site got.
"""
import os, re, sys
path, address = sys.argv[1], sys.argv[2].encode()
try:
    with open(path, "rb") as f:
        lines = f.read().splitlines()
except FileNotFoundError:
    lines = []
demo = re.compile(rb"^http://127\.0\.0\.1:[0-9]+/?$")
section, site_end, found = None, None, None
for i, line in enumerate(lines):
    text = line.strip()
    if text.startswith(b"[") and text.endswith(b"]"):
        section = text[1:-1].strip().lower()
        if section == b"site":
            site_end = i + 1
        continue
    if section == b"site":
        site_end = i + 1
        key, _, value = text.partition(b"=")
        if key.strip().lower() == b"address":
            found = (i, value.strip())
entry = b"Address=" + address
if found:
    index, value = found
    if value == address or not demo.match(value):
        sys.exit(0)
    lines[index] = entry
elif address == b"http://127.0.0.1:8088/":
    sys.exit(0)  # the program's default
elif site_end is not None:
    lines.insert(site_end, entry)
else:
    lines += [b"[Site]", entry]
with open(path + ".tmp", "wb") as f:
    f.write(b"".join(line + b"\r\n" for line in lines))
os.replace(path + ".tmp", path)
