#!/usr/bin/env python3
"""Reads a descript.ion file the way file managers do and prints one JSON
object per entry: {"name": ..., "description": ...}. Lines end in CR LF; a
name holding a blank is written in double quotes."""
import json
import sys

with open(sys.argv[1], "rb") as f:
    data = f.read()
assert data.endswith(b"\r\n"), "every line ends in CR LF"
for raw in data[:-2].split(b"\r\n"):
    assert b"\r" not in raw and b"\n" not in raw, "no bare line break"
    line = raw.decode("utf-8")
    if line.startswith('"'):
        end = line.index('"', 1)
        name, rest = line[1:end], line[end + 1:]
    else:
        name, _, rest = line.partition(" ")
        rest = " " + rest
    assert rest.startswith(" "), "one blank after the name"
    print(json.dumps({"name": name, "description": rest[1:]}, ensure_ascii=False))
