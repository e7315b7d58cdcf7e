#!/usr/bin/env python3
"""Reads a test database independently of the program: prints the rows of a
query, one per line, columns separated by tabs; first line "ok" when
integrity_check passes."""
import sqlite3
import sys

db = sqlite3.connect(sys.argv[1])
integrity = db.execute("pragma integrity_check").fetchall()
print("ok" if integrity == [("ok",)] else "integrity %r" % (integrity[:5],))
for row in db.execute(sys.argv[2]):
    print("\t".join("" if v is None else str(v) for v in row))
