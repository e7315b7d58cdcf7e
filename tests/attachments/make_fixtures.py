#!/usr/bin/python3
"""Writes the articles of the attachment-save tests and what independent
decoders make of them.

  make_fixtures.py OUTDIR

OUTDIR/manifest.tsv lists, tab-separated:
  message <case> <Message-ID> <subject> <parts the subject counts>
  part    <case> <part number> <part Message-ID> <article file>
  attach  <case> <attachment name as recorded>
  expect  <case> <saved file name> <expected bytes file>
The articles are encoded by python3-yenc, binascii and email; the expected
bytes come from python3-sabyenc, binascii and email decoding those articles.
"""
import base64
import binascii
import email
import email.policy
import os
import random
import sys
import zlib

import _yenc
import sabyenc3

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
rows = []
rnd = random.Random(20240607)


def data(n):
    return bytes(rnd.getrandbits(8) for _ in range(n))


def write(name, content):
    path = os.path.join(OUT, name)
    with open(path, "wb") as f:
        f.write(content)
    return path


def headers(msgid, subject, extra=b""):
    return (b"From: poster@example.com\r\nNewsgroups: alt.binaries.test\r\nSubject: " + subject.encode() +
            b"\r\nMessage-ID: " + msgid.encode() + b"\r\n" + extra + b"\r\n")


def yenc_part(name, whole, part, total, begin, end, bad_crc=False):
    piece = whole[begin - 1:end]
    # python3-yenc breaks the lines itself.
    lines = _yenc.encode_string(piece, 0, 0)[0]
    if lines.endswith(b"\r\n"):
        lines = lines[:-2]
    crc = zlib.crc32(piece) ^ (1 if bad_crc else 0)
    return (("=ybegin part=%d total=%d line=128 size=%d name=%s\r\n=ypart begin=%d end=%d\r\n" %
             (part, total, len(whole), name, begin, end)).encode() + lines +
            ("\r\n=yend size=%d part=%d pcrc32=%08x crc32=%08x\r\n" %
             (len(piece), part, crc, zlib.crc32(whole))).encode())


def sab_decode(article):
    """The bytes sabyenc3 decodes from one article and whether their CRC held."""
    out = sabyenc3.decode_usenet_chunks([article[i:i + 8192] for i in range(0, len(article), 8192)])
    return out[0], out[2]


def message(case, msgid, subject, total=1):
    rows.append(("message", case, msgid, subject, str(total)))


def part(case, number, partid, article):
    path = write("%s-%s.art" % (case, partid.strip("<>").replace("@", "_")), article)
    rows.append(("part", case, str(number), partid, os.path.basename(path)))


def attach(case, name):
    rows.append(("attach", case, name))


def expect(case, saved, content):
    path = write("%s-expect-%s" % (case, saved), content)
    rows.append(("expect", case, saved, os.path.basename(path)))


def yenc_message(case, files, order=None, duplicate=None, missing=(), bad=None, saved=None):
    """files: [(name, bytes, parts)]; every part an article of its own.
    missing: (name, part) pairs never stored; their bytes are zeros in the
    expected file, which keeps the size its =ybegin line gives."""
    msgid = "<%s@fixture>" % case
    total = sum(nparts for _, _, nparts in files)
    message(case, msgid, "%s \"files\" yEnc (1/%d)" % (case, total), total)
    arts = []
    for name, whole, nparts in files:
        size = len(whole)
        step = (size + nparts - 1) // nparts
        out = bytearray(size)
        for p in range(1, nparts + 1):
            b = (p - 1) * step + 1
            e = min(size, p * step)
            art = headers("<%s.%s.%d@fixture>" % (case, name, p), "x") + \
                yenc_part(name, whole, p, nparts, b, e, bad_crc=(bad == (name, p)))
            arts.append((name, p, art))
            dec, crc_ok = sab_decode(art)
            assert crc_ok == (bad != (name, p))
            if (name, p) not in missing:
                out[b - 1:b - 1 + len(dec)] = dec
        attach(case, name)
        expect(case, (saved or {}).get(name, name), bytes(out))
    numbered = list(enumerate(arts, 1))
    if order:
        numbered = [numbered[i] for i in order]
    for n, (name, p, art) in numbered:
        if (name, p) in missing:
            continue
        partid = "<%s.%s.%d@fixture>" % (case, name, p)
        part(case, n, partid, art)
        if duplicate == n:
            part(case, n, partid.replace("@", ".dup@"), art)


big = data(300000)
yenc_message("ymulti", [("movie.avi", big, 3)], order=[2, 0, 1], duplicate=2)
# Incomplete files: the gaps of the missing parts are zeros, every part
# present is in its place, and the file has its declared size, also where
# the gaps outweigh what the stored articles add to the data (the last
# part missing; three of fifty parts of 20000 bytes missing).
yenc_message("ymissing", [("gap.bin", data(50000), 3)], missing=[("gap.bin", 2)])
yenc_message("ynolast", [("nolast.bin", data(50000), 3)], missing=[("nolast.bin", 3)])
yenc_message("yfifty", [("fifty.bin", data(1000000), 50)],
             missing=[("fifty.bin", 10), ("fifty.bin", 25), ("fifty.bin", 40)])
yenc_message("ybadcrc", [("bad.bin", data(40000), 2)], bad=("bad.bin", 1))
yenc_message("ytwo", [("first.rar", data(60000), 2), ("second.par2", data(20000), 1)])
# A name a file system cannot take: recorded as written, saved cleaned.
yenc_message("yodd", [("odd:name?.bin", data(5000), 1)], saved={"odd:name?.bin": "oddname.bin"})

# uuencode over three articles.
case = "uumulti"
msgid = "<uumulti@fixture>"
message(case, msgid, "uu picture.jpg (1/3)")
payload = data(20000)
lines = [b"begin 644 picture.jpg"]
for i in range(0, len(payload), 45):
    lines.append(binascii.b2a_uu(payload[i:i + 45]).rstrip(b"\n"))
lines += [b"`", b"end"]
chunks = [lines[0:150], lines[150:300], lines[300:]]
decoded = b"".join(binascii.a2b_uu(l) for l in lines[1:-2])
assert decoded == payload
for n, chunk in enumerate(chunks, 1):
    part(case, n, "<uumulti.%d@fixture>" % n, headers("<uumulti.%d@fixture>" % n, "uu picture.jpg (%d/3)" % n) +
         b"\r\n".join(chunk) + b"\r\n")
attach(case, "picture.jpg")
expect(case, "picture.jpg", decoded)


def mime_case(case, msg, name, subject):
    raw = msg.as_bytes(policy=email.policy.SMTP)
    # Posting programs put MIME-Version in the article's headers only.
    head, sep, body = raw.partition(b"\r\n\r\n")
    raw = head + sep + body.replace(b"\r\nMIME-Version: 1.0\r\n", b"\r\n")
    msgid = "<%s@fixture>" % case
    message(case, msgid, subject)
    part(case, 1, msgid, raw)
    attach(case, name)
    parsed = email.message_from_bytes(raw)
    for p in parsed.walk():
        if p.get_filename() == name and p.get_content_type() != "application/applefile":
            return p.get_payload(decode=True)
    raise SystemExit("no part " + name)


from email.message import EmailMessage

m = EmailMessage()
m["From"] = "poster@example.com"
m["Subject"] = "single base64"
m["Message-ID"] = "<b64single@fixture>"
m.set_content(data(7000), maintype="application", subtype="octet-stream", filename="single.dat")
expect("b64single", "single.dat", mime_case("b64single", m, "single.dat", "single base64"))

m = EmailMessage()
m["From"] = "poster@example.com"
m["Subject"] = "mac picture"
m["Message-ID"] = "<apple@fixture>"
m.set_content("Here it is.")
m.add_attachment(data(300), maintype="application", subtype="applefile", filename="photo.png")
m.add_attachment(data(9000), maintype="image", subtype="png", filename="photo.png")
expect("apple", "photo.png", mime_case("apple", m, "photo.png", "mac picture"))

# A part with header fields besides the Content- ones, as Python's email and
# mail programs write them (MIME-Version, X-Attachment-Id): kept as they are.
m = EmailMessage()
m["From"] = "poster@example.com"
m["Subject"] = "part headers"
m["Message-ID"] = "<partheaders@fixture>"
m.set_content("The file is attached.")
m.add_attachment(data(5000), maintype="application", subtype="octet-stream", filename="partheaders.dat")
raw = m.as_bytes(policy=email.policy.SMTP).replace(
    b'filename="partheaders.dat"\r\n', b'filename="partheaders.dat"\r\nX-Attachment-Id: f_0001\r\n')
assert raw.count(b"MIME-Version: 1.0") == 2
message("partheaders", "<partheaders@fixture>", "part headers")
part("partheaders", 1, "<partheaders@fixture>", raw)
attach("partheaders", "partheaders.dat")
for p in email.message_from_bytes(raw).walk():
    if p.get_filename() == "partheaders.dat":
        expect("partheaders", "partheaders.dat", p.get_payload(decode=True))

# Data marked X-VIVERARAR goes to the file line by line, unchanged.
case = "raw"
body_lines = [b"first raw line", b"second = raw line", b"third"]
article = (b"From: poster@example.com\r\nSubject: raw data\r\nMessage-ID: <raw@fixture>\r\nMIME-Version: 1.0\r\n"
           b"Content-Type: application/octet-stream; name=\"notes.txt\"\r\n"
           b"Content-Transfer-Encoding: X-VIVERARAR\r\n\r\n" + b"\r\n".join(body_lines) + b"\r\n")
message(case, "<raw@fixture>", "raw data")
part(case, 1, "<raw@fixture>", article)
attach(case, "notes.txt")
expect(case, "notes.txt", b"".join(l + b"\r\n" for l in body_lines))


# Only the boundary parameter of a multipart Content-Type makes an article
# multipart: the word "boundary" in the subject or in another field does
# not, and fields count in every spelling the standards allow.
def single_article(case, subject, fields, body, name, segments=()):
    """One article with `fields` after the common headers; `segments` are
    the bodies of further articles of the message, without MIME fields."""
    msgid = "<%s@fixture>" % case
    message(case, msgid, subject, 1 + len(segments))
    article = headers(msgid, subject, b"".join(f + b"\r\n" for f in fields)) + body
    part(case, 1, msgid, article)
    for n, more in enumerate(segments, 2):
        partid = "<%s.%d@fixture>" % (case, n)
        part(case, n, partid, headers(partid, subject) + more)
    attach(case, name)
    return article


def email_payload(case, article, name):
    """What Python's email decodes of the part named `name`."""
    for p in email.message_from_bytes(article).walk():
        if p.get_filename() == name:
            expect(case, name, p.get_payload(decode=True))
            return
    raise SystemExit("no part " + name)


def base64_lines(content):
    return base64.encodebytes(content).replace(b"\n", b"\r\n")


for case, subject, fields, name in [
    ("b64subject", "Boundary conditions.pdf (1/1)",
     [b"MIME-Version: 1.0", b'Content-Type: application/pdf; name="conditions.pdf"',
      b"Content-Transfer-Encoding: base64"], "conditions.pdf"),
    ("b64note", "notes (1/1)",
     [b"X-Note: no boundary here", b"Mime-Version:1.0", b"Content-Type:application/octet-stream;name=notes.dat",
      b"Content-Transfer-Encoding:BASE64"], "notes.dat"),
]:
    email_payload(case, single_article(case, subject, fields, base64_lines(data(3000)), name), name)

# uuencoded in a MIME article, over two articles.
payload = data(4000)
uu = [b"begin 644 layer.zip"] + [binascii.b2a_uu(payload[i:i + 45]).rstrip(b"\n")
                                 for i in range(0, len(payload), 45)] + [b"`", b"end"]
single_article("uusubject", "Boundary layer.zip (1/2)",
               [b"MIME-Version: 1.0", b"Content-Type: text/plain; charset=us-ascii"],
               b"\r\n".join(uu[:50]) + b"\r\n", "layer.zip", [b"\r\n".join(uu[50:]) + b"\r\n"])
expect("uusubject", "layer.zip", b"".join(binascii.a2b_uu(l) for l in uu[1:-2]))

# yEnc in a MIME article whose first data line begins with "--".
whole = b"\x03\x03" + data(6000)
ybody = yenc_part("cond.pdf", whole, 1, 1, 1, len(whole))
assert b"\r\n--" in ybody
art = single_article("ysubject", 'Boundary conditions "cond.pdf" yEnc (1/1)',
                     [b"MIME-Version: 1.0", b"Content-Type: text/plain"], ybody, "cond.pdf")
dec, crc_ok = sab_decode(art)
assert crc_ok
expect("ysubject", "cond.pdf", dec)

# A real multipart whose boundary is written unquoted, in odd case and
# spacing, on a folded line; a text part with a signature before the file.
body = (b"preamble\r\n--odd.b-1\r\nContent-Type: text/plain\r\n\r\nThe file.\r\n-- \r\nsig\r\n"
        b"--odd.b-1\r\nContent-Type: application/octet-stream;\r\n name=folded.bin\r\n"
        b"Content-Transfer-Encoding: base64\r\n\r\n" + base64_lines(data(2000)) + b"--odd.b-1--\r\n")
email_payload("multiodd", single_article(
    "multiodd", "odd boundary",
    [b"MIME-Version: 1.0", b"Content-Type: Multipart/Mixed (parts);", b"\tBOUNDARY = odd.b-1"], body, "folded.bin"),
    "folded.bin")

# Raw data marked by a field written without a blank, in lower case.
body_lines = [b"raw one", b"--raw two", b"three"]
single_article("rawnoblank", "raw data",
               [b"MIME-Version: 1.0", b'Content-Type: application/octet-stream; name="raw.txt"',
                b"Content-Transfer-Encoding:x-viverarar"], b"\r\n".join(body_lines) + b"\r\n", "raw.txt")
expect("rawnoblank", "raw.txt", b"".join(l + b"\r\n" for l in body_lines))

with open(os.path.join(OUT, "manifest.tsv"), "w", encoding="utf-8") as f:
    for r in rows:
        f.write("\t".join(r) + "\n")
