#!/usr/bin/env python3
"""Checks a test database after a killed purge, independently of the program:
integrity_check, then the number of messages that are neither whole nor
wholly gone (the query given). Prints "ok <n>" or the first problem."""
import sqlite3
import sys

db = sqlite3.connect(sys.argv[1])
integrity = db.execute("pragma integrity_check").fetchall()
if integrity != [("ok",)]:
    print("integrity", integrity[:5])
    sys.exit(1)
print("ok", db.execute(sys.argv[2]).fetchone()[0])
