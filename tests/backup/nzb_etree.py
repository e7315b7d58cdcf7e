#!/usr/bin/env python3
"""An independent NZB reader (xml.etree): one line per file, fields split by
TAB: poster, date, subject, the groups joined by "|", and the segments as
number:bytes:message-id joined by "|"."""
import sys
import xml.etree.ElementTree as ET

NS = "{http://www.newzbin.com/DTD/2003/nzb}"
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == NS + "nzb", root.tag
for f in root.findall(NS + "file"):
    groups = [g.text or "" for g in f.find(NS + "groups").findall(NS + "group")]
    segs = ["%s:%s:%s" % (s.get("number"), s.get("bytes"), s.text or "")
            for s in f.find(NS + "segments").findall(NS + "segment")]
    sys.stdout.buffer.write("\t".join([f.get("poster"), f.get("date"), f.get("subject"), "|".join(groups),
                                       "|".join(segs)]).encode("utf-8") + b"\n")
