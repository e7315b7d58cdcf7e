#!/usr/bin/env python3
"""Writes an NZB file with Python's xml.etree from a JSON description.

usage: make_nzb.py OUT.nzb < description.json

The description: {"namespace": true, "doctype": true, "meta": [[type, value]],
"files": [{"poster", "subject", "date", "groups": [...],
"segments": [[number, bytes, text], ...]}]}. A bytes value of null leaves
the attribute out; "number" likewise.
"""
import json
import sys
import xml.etree.ElementTree as ET

NS = "http://www.newzbin.com/DTD/2003/nzb"


def main():
    out = sys.argv[1]
    d = json.load(sys.stdin)
    use_ns = d.get("namespace", True)
    prefix = d.get("prefix", "")
    if use_ns:
        ET.register_namespace(prefix, NS)

    def tag(name):
        return "{%s}%s" % (NS, name) if use_ns else name

    root = ET.Element(tag("nzb"))
    if d.get("meta"):
        head = ET.SubElement(root, tag("head"))
        for t, v in d["meta"]:
            m = ET.SubElement(head, tag("meta"), {"type": t})
            m.text = v
    for f in d["files"]:
        attrs = {}
        for k in ("poster", "date", "subject"):
            if f.get(k) is not None:
                attrs[k] = str(f[k])
        fe = ET.SubElement(root, tag("file"), attrs)
        groups = ET.SubElement(fe, tag("groups"))
        for g in f.get("groups", []):
            ET.SubElement(groups, tag("group")).text = g
        segs = ET.SubElement(fe, tag("segments"))
        for number, size, text in f.get("segments", []):
            a = {}
            if size is not None:
                a["bytes"] = str(size)
            if number is not None:
                a["number"] = str(number)
            ET.SubElement(segs, tag("segment"), a).text = text
    ET.indent(root)
    body = ET.tostring(root, encoding="unicode")
    with open(out, "w", encoding="utf-8") as fh:
        fh.write('<?xml version="1.0" encoding="utf-8"?>\n')
        if d.get("doctype", True):
            fh.write('<!DOCTYPE nzb PUBLIC "-//newzBin//DTD NZB 1.1//EN" '
                     '"http://www.newzbin.com/DTD/nzb/nzb-1.1.dtd">\n')
        fh.write(body)
        fh.write("\n")


if __name__ == "__main__":
    main()
