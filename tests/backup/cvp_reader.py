#!/usr/bin/env python3
"""An independent reader of the configuration text files (Settings.cvp,
Groups.cvp), written from the format's description only, used to check the
program's export against the tables it came from.

  cvp_reader.py dump FILE              the sections as JSON
  cvp_reader.py diff A B [FIELD,...] [DATE,...]
                                       the records of A and B compared as
                                       multisets per section, the named
                                       fields left out and the named date
                                       fields compared to the second; exit 1
                                       when they differ
  cvp_reader.py check DB FILE [DATA]   compares FILE with the SQLite file DB
                                       (and with cvp.ini / "Quick Filters.txt"
                                       in the folder DATA, which DataFolder
                                       names); exit 1 on any
                                       difference
"""
import base64
import json
import os
import sqlite3
import sys

BLOCK_FIELDS = {"Profiles": {"SIGNATURE", "CUSTOMHEADERS", "XFACE"},
                "WGHeaders": {"REFERENCE"}, "WGBodies": {"ARTICLE"}, "WGMessage": {"HEADERTEXT", "MESSAGETXT"}}
# DataFolder: one line, the exporting data folder (absolute, "/" separated).
RAW_SECTIONS = {"DataFolder", "INIFile", "QuickFilters"}


class FormatError(Exception):
    pass


def split_lines(data):
    if data.endswith(b"\x1a"):
        data = data[:-1]
    if data and not data.endswith(b"\r\n"):
        raise FormatError("the file does not end with CR LF")
    lines = data.split(b"\r\n")[:-1] if data else []
    return lines


def read_value(lines, i, head, value, block_ok):
    """Returns (value or None for NULL, next index)."""
    if value == b"StartBase64":
        end = head + b"=EndBase64"
        parts = []
        while True:
            if i >= len(lines):
                raise FormatError("unterminated base64 value of " + head.decode("latin-1"))
            if lines[i] == end:
                return base64.b64decode(b"".join(parts), validate=True), i + 1
            parts.append(lines[i].strip())
            i += 1
    if block_ok and value == b"StartBlock":
        end = head + b"=EndBlock"
        body = []
        while True:
            if i >= len(lines):
                raise FormatError("unterminated block of " + head.decode("latin-1"))
            if lines[i] == end:
                return b"\r\n".join(body), i + 1
            body.append(lines[i])
            i += 1
    if value == b"NULL":
        return None, i
    return value, i


def parse(data):
    lines = split_lines(data)
    sections = []
    i = 0
    while i < len(lines):
        line = lines[i].strip()
        i += 1
        if not line:
            continue
        if not line.startswith(b"NewSection="):
            raise FormatError("a line outside any section: %r" % line)
        name = line[len(b"NewSection="):].decode("ascii")
        sec = {"name": name, "close": None, "settings": [], "raw": [], "records": []}
        record = None
        blocks = BLOCK_FIELDS.get(name, set())
        while True:
            if i >= len(lines):
                raise FormatError("section %s has no end line" % name)
            line = lines[i]
            i += 1
            if line.startswith(b"EndSection="):
                if record is not None:
                    raise FormatError("record cut off in " + name)
                sec["close"] = line[len(b"EndSection="):].decode("ascii")
                break
            if name in RAW_SECTIONS:
                sec["raw"].append(line)
                continue
            if name == "Settings":
                # Setting lines have no null marker: "NULL" is the text.
                key, _, value = line.partition(b"=")
                v, i = read_value(lines, i, key, value, False)
                sec["settings"].append((key, b"NULL" if v is None else v))
                continue
            if line == b"StartRecord":
                if record is not None:
                    raise FormatError("StartRecord inside a record in " + name)
                record = []
                continue
            if line == b"EndRecord":
                sec["records"].append(record)
                record = None
                continue
            key, eq, value = line.partition(b"=")
            if not eq:
                raise FormatError("a column line without '=' in %s: %r" % (name, line))
            v, i = read_value(lines, i, key, value, key.upper().decode("latin-1") in blocks)
            record.append((key.decode("latin-1"), v))
        sections.append(sec)
    return sections


def as_json(sections):
    def text(b):
        return None if b is None else b.decode("utf-8", "backslashreplace")
    out = []
    for s in sections:
        out.append({
            "name": s["name"], "close": s["close"],
            "settings": [[text(k), text(v)] for k, v in s["settings"]],
            "raw": [text(l) for l in s["raw"]],
            "records": [[[k, text(v)] for k, v in r] for r in s["records"]],
        })
    return out


# --- The comparison with the tables --------------------------------------

class Db:
    def __init__(self, path):
        self.c = sqlite3.connect(path)
        self.c.text_factory = bytes

    def rows(self, sql, *args):
        cur = self.c.execute(sql, args)
        names = [d[0] for d in cur.description]
        return [dict(zip([n.upper() for n in names], r)) for r in cur.fetchall()]

    def name(self, table, idcol, namecol, ident):
        r = self.c.execute("select %s from %s where %s=?" % (namecol, table, idcol), (ident,)).fetchone()
        return None if r is None else r[0]


def substitute(db, section, col, row):
    """The name the file must carry for an id column, or KEEP."""
    KEEP = substitute.KEEP
    ws = lambda i, miss: (db.name("workgroups", "WorkGroupID", "Description", i) or miss)

    def group(i, miss_ng):
        ng = db.rows("select ServerID, GroupName from newsgroups where NewsgroupID=?", i)
        if not ng:
            return miss_ng
        server = db.name("servers", "ServerID", "ServerName", ng[0]["SERVERID"]) or b""
        return server + b":" + ng[0]["GROUPNAME"]

    if section == "Servers" and col == "SERVERID":
        return row["SERVERNAME"]
    if section == "Newsgroups" and col == "SERVERID":
        return db.name("servers", "ServerID", "ServerName", row[col]) or b""
    if section == "WorkrpDtl":
        if col == "WORKGROUPID":
            return ws(row[col], b"")
        if col == "NEWSGROUPID":
            return group(row[col], b":")
    if section == "Schedules":
        if col == "WORKGROUPID":
            return ws(row[col], None)
        if col == "FILTERID" and row["EVENTTYPE"] == b"Delete With Filters":
            return db.name("filters", "FilterID", "FilterName", row[col])
    if section in ("AutoFilterDtl", "WGAutomate") and col == "FILTERID":
        return db.name("autofilters", "FilterID", "FilterName", row[col])
    if section in ("WGAutomate", "KillFilter"):
        if col in ("WORKGROUPID", "FOLDERID"):
            return ws(row[col], None)
        if col == "NEWSGROUPID":
            return group(row[col], None)
    if section == "FilterSettings" and col == "FILTERID":
        return db.name("filters", "FilterID", "FilterName", row[col]) or b""
    if section == "LayoutDtl" and col == "LAYOUTID":
        return db.name("layouts", "LayoutID", "LayoutName", row[col]) or b""
    return KEEP


substitute.KEEP = object()

TABLES = {
    "Filters": ("filters", "FilterID"), "FilterSettings": ("filtersettings", "FilterID, Sequence"),
    "Profiles": ("profiles", "ProfileID"), "ScoreColors": ("scorecolors", "RangeLow, RangeHigh"),
    "PPScripts": ("ppscripts", "ScriptID"), "PPSetProfiles": ("ppsetprofiles", "ProfileID"),
    "Layouts": ("layouts", "LayoutID"), "LayoutDtl": ("layoutdtl", "LayoutID, ObjectName"),
    "Servers": ("servers", "ServerID"), "Newsgroups": ("newsgroups", "NewsgroupID"),
    "Workgroups": ("workgroups", "WorkGroupID"), "WorkrpDtl": ("workgrpdtl", "WorkgroupID, NewsGroupID"),
    "TrackMsgs": ("trackmsgs", "MessageID"), "Schedules": ("schedule", "EventID"),
    "AutoFilters": ("autofilters", "FilterID"), "AutoFilterDtl": ("autofilterdtl", "FilterID, Sequence"),
    "WGAutomate": ("wgautomate", "RecordID"), "KillFilter": ("killfilter", "FilterID"),
}


def same(expected, got):
    if expected is None or got is None:
        return expected is None and got is None
    if isinstance(expected, float):
        try:
            return abs(float(got.decode().replace(",", ".")) - expected) <= 0.6 / 86400
        except ValueError:
            return False
    if isinstance(expected, int):
        return got == str(expected).encode()
    return got == expected


def file_lines(path):
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    if data.endswith(b"\n"):
        lines.pop()
    return [l[:-1] if l.endswith(b"\r") else l for l in lines]


def check(db_path, cvp_path, data_folder=None):
    db = Db(db_path)
    with open(cvp_path, "rb") as f:
        sections = parse(f.read())
    errors = []
    for s in sections:
        name = s["name"]
        if name == "Settings":
            want = [(r["SETTINGNAME"], r["SETTINGVALUE"] or b"") for r in
                    db.rows("select SettingName, SettingValue from settings order by SettingName")]
            if want != s["settings"]:
                errors.append("Settings differ: %r != %r" % (want[:5], s["settings"][:5]))
            continue
        if name == "DataFolder":
            if data_folder:
                want = [os.path.normpath(os.path.abspath(data_folder)).encode()]
                if want != s["raw"]:
                    errors.append("DataFolder names %r, not %r" % (s["raw"], want))
            continue
        if name in RAW_SECTIONS:
            if data_folder:
                fn = "cvp.ini" if name == "INIFile" else "Quick Filters.txt"
                want = [l for l in file_lines(os.path.join(data_folder, fn))]
                if want != s["raw"]:
                    errors.append("%s differs from %s" % (name, fn))
            continue
        table, order = TABLES[name]
        rows = db.rows("select * from %s order by %s" % (table, order))
        if len(rows) != len(s["records"]):
            errors.append("%s: %d records, %d rows" % (name, len(s["records"]), len(rows)))
            continue
        for n, (row, rec) in enumerate(zip(rows, s["records"])):
            fields = {k.upper(): v for k, v in rec}
            if set(fields) != set(row):
                errors.append("%s record %d: columns %s != %s" % (name, n + 1, sorted(fields), sorted(row)))
                continue
            for col, value in row.items():
                sub = substitute(db, name, col, row)
                expected = value if sub is substitute.KEEP else sub
                if not same(expected, fields[col]):
                    errors.append("%s record %d column %s: file %r, table %r" % (name, n + 1, col, fields[col], expected))
    for e in errors[:50]:
        print(e)
    return 0 if not errors else 1


def to_second(value):
    """A day number (days since 1899-12-30, as the file writes it) rounded
    to the nearest second, for stores that keep whole seconds."""
    if value is None:
        return value
    try:
        days = float(value.decode("ascii"))
    except (UnicodeDecodeError, ValueError):
        return value
    return ("%d" % round(days * 86400)).encode("ascii")


def record_sets(path, ignore, seconds=frozenset()):
    with open(path, "rb") as f:
        sections = parse(f.read())
    out = {}
    for s in sections:
        bag = out.setdefault(s["name"], {})
        for r in s["records"]:
            key = tuple(sorted((k.upper(), to_second(v) if k.upper() in seconds else v)
                               for k, v in r if k.upper() not in ignore))
            bag[key] = bag.get(key, 0) + 1
    return out


def diff(a, b, ignore, seconds=frozenset()):
    ra, rb = record_sets(a, ignore, seconds), record_sets(b, ignore, seconds)
    differs = False
    for name in sorted(set(ra) | set(rb)):
        ba, bb = ra.get(name, {}), rb.get(name, {})
        for key in set(ba) | set(bb):
            if ba.get(key, 0) != bb.get(key, 0):
                differs = True
                print("%s: %d against %d of %r" % (name, ba.get(key, 0), bb.get(key, 0), dict(key)))
    return 1 if differs else 0


def main(argv):
    try:
        if len(argv) >= 4 and argv[1] == "diff":
            ignore = set(argv[4].upper().split(",")) if len(argv) > 4 and argv[4] else set()
            # Date columns compared to the second (MariaDB's datetime).
            seconds = frozenset(argv[5].upper().split(",")) if len(argv) > 5 else frozenset()
            return diff(argv[2], argv[3], ignore, seconds)
        if len(argv) >= 3 and argv[1] == "dump":
            with open(argv[2], "rb") as f:
                print(json.dumps(as_json(parse(f.read())), indent=1))
            return 0
        if len(argv) >= 4 and argv[1] == "check":
            return check(argv[2], argv[3], argv[4] if len(argv) > 4 else None)
    except FormatError as e:
        print("format error:", e)
        return 2
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
