#!/usr/bin/python3
"""Parses the SQL Server statements of a new database and of its upgrade
chain with sqlglot's T-SQL dialect, and folds the DDL syntax trees into the
tables the database ends with.

Usage: mssql_fold.py FILE...   (statements separated by lines "GO";
lines beginning "-- " are notes). Prints one line per column:
    table|column|TYPE|NOTNULL or NULL
and exits non-zero when a statement neither parses nor matches a reviewed
form below.

sqlglot 10.6 (Debian bookworm) lacks some T-SQL forms. Each is handled by a
reviewed rule, never by skipping a statement silently:
  - rewrites: "IDENTITY (1,1)" is read as AUTO_INCREMENT (both: a generated
    key column); the column name Overwrite, a keyword to sqlglot, is read
    in brackets; then the statement is parsed;
  - allow-list: the anchored patterns in ALLOWED, each folded by its own
    code (constraints, ALTER COLUMN, database statements) or, for procedure
    bodies, accepted as a whole: a body is one batch without terminators,
    which the parser cannot split.
"""
import re
import sys

import sqlglot
from sqlglot import exp

W = r"[A-Za-z0-9_#]+"
ALLOWED = [
    ("database", re.compile(r"^CREATE DATABASE \[\w+\]$")),
    ("database", re.compile(r"^ALTER DATABASE \[\w+\] SET RECOVERY FULL$")),
    ("procedure", re.compile(r"^(CREATE|ALTER) PROCEDURE \w+\s", re.S)),
    ("unique", re.compile(rf"^alter table ({W}) add constraint ({W}) UNIQUE \(([\w, ]+)\)$")),
    ("default", re.compile(rf"^alter table ({W}) add constraint ({W}) default '0' for ({W})$")),
    ("dropconstraint", re.compile(rf"^alter table ({W}) drop constraint \[?({W})\]?$")),
    ("altercolumn", re.compile(rf"^alter table ({W}) alter column ({W}) ({W}(?:\(\d+\))?)( NOT NULL)?$", re.I)),
    ("dropindex", re.compile(rf"^drop index ({W})\.({W})$")),
]

TYPE_NAMES = {"INTEGER": "INT", "DATETIME2": "DATETIME", "NUMERIC": "DECIMAL"}


def norm_type(text):
    t = re.sub(r"\s+", "", text.upper())
    m = re.match(r"^([A-Z0-9]+)(.*)$", t)
    return TYPE_NAMES.get(m.group(1), m.group(1)) + m.group(2)


def column_of(cd):
    name = cd.name
    kind = norm_type(cd.args["kind"].sql(dialect="tsql"))
    not_null = False
    for c in cd.args.get("constraints") or []:
        k = c.args.get("kind")
        if isinstance(k, exp.NotNullColumnConstraint):
            not_null = not k.args.get("allow_null")
        if isinstance(k, exp.PrimaryKeyColumnConstraint):
            not_null = True
    return name, kind, not_null


def split(text):
    statements = []
    for chunk in re.split(r"\nGO\n", "\n" + text + "\n"):
        lines = [l for l in chunk.split("\n") if not l.startswith("-- ")]
        s = "\n".join(lines).strip("\n")
        if s:
            statements.append(s)
    return statements


def parts(statement):
    # A batch of two DDL statements ends its first with ";".
    if re.match(r"^(CREATE|ALTER) PROCEDURE", statement) or ";" not in statement:
        return [statement]
    return [p.strip() for p in statement.split(";") if p.strip()]


def main(files):
    tables = {}  # name -> {column(lower): (column, type, notnull)}, insertion order kept
    failures = 0
    for f in files:
        for statement in split(open(f, encoding="utf-8").read()):
            for s in parts(statement):
                flat = " ".join(s.split())
                allowed = next(((k, m) for k, r in ALLOWED for m in [r.match(flat)] if m), None)
                if allowed:
                    kind, m = allowed
                    if kind == "altercolumn":
                        t, c = m.group(1).lower(), m.group(2)
                        old = tables[t][c.lower()]
                        tables[t][c.lower()] = (old[0], norm_type(m.group(3)), bool(m.group(4)))
                    continue
                text = re.sub(r"\s+IDENTITY\s*\(1,1\)", " AUTO_INCREMENT", s, flags=re.I)
                text = re.sub(r"\bOverwrite\b", "[Overwrite]", text)
                try:
                    trees = sqlglot.parse(text, read="tsql")
                except Exception as e:  # noqa: BLE001 - any parser failure is reported
                    print(f"UNPARSED|{flat[:120]}|{str(e).splitlines()[0]}", file=sys.stderr)
                    failures += 1
                    continue
                for tree in trees:
                    if tree is None:
                        continue
                    if isinstance(tree, exp.Command):
                        print(f"UNPARSED|{flat[:120]}|parsed only as a command", file=sys.stderr)
                        failures += 1
                        continue
                    if isinstance(tree, exp.Create) and tree.args.get("kind", "").upper() == "TABLE":
                        schema = tree.this
                        name = schema.this.name.lower()
                        tables[name] = {}
                        for cd in schema.expressions:
                            if isinstance(cd, exp.ColumnDef):
                                n, k, nn = column_of(cd)
                                tables[name][n.lower()] = (n, k, nn)
                    elif isinstance(tree, exp.AlterTable):
                        name = tree.this.name.lower()
                        for action in tree.args.get("actions") or []:
                            if isinstance(action, exp.ColumnDef):
                                n, k, nn = column_of(action)
                                tables[name][n.lower()] = (n, k, nn)
                            elif isinstance(action, exp.Drop) and (action.args.get("kind") or "").lower() == "column":
                                del tables[name][action.this.name.lower()]
    for t, cols in tables.items():
        for _, (n, k, nn) in cols.items():
            print(f"{t}|{n}|{k}|{'NOTNULL' if nn else 'NULL'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
