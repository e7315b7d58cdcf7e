#!/usr/bin/env python3
"""Writes the stored parts of test posts, made by independent encoders:
python3-yenc for yEnc, binascii for uuencode, the email package for MIME.

usage: make_articles.py KIND FOLDER
Writes FOLDER/part<N>.txt (raw articles, CR LF line ends) and
FOLDER/expected_text.txt (the readable text as the email package or the
plain layout gives it, one line each, LF separated).
"""
import binascii
import os
import random
import sys
from email.message import EmailMessage
from email import policy

import _yenc


def header(n, subject):
    return [
        "From: poster@example.invalid",
        "Newsgroups: alt.bin",
        "Subject: " + subject,
        "Message-ID: <%d.post@example.invalid>" % n,
        "",
    ]


def write(folder, n, lines):
    with open(os.path.join(folder, "part%d.txt" % n), "wb") as f:
        for line in lines:
            f.write((line if isinstance(line, bytes) else line.encode("latin-1")) + b"\r\n")


def yenc(folder):
    rnd = random.Random(7)
    data = bytes(rnd.getrandbits(8) for _ in range(3 * 2000))
    name = "Holiday.part01.rar"
    total = 5
    for n in (1, 2, 3):
        chunk = data[(n - 1) * 2000 : n * 2000]
        encoded, crc, _ = _yenc.encode_string(chunk)
        body = [l for l in encoded.split(b"\r\n") if l]
        begin = "=ybegin" if n != 2 else "=YBEGIN"
        lines = header(n, '"%s" yEnc (%d/%d)' % (name, n, total))
        if n == 1:
            lines += ["Some text before.", ""]
        lines += ["%s part=%d total=%d line=128 size=10000 name=%s" % (begin, n, total, name),
                  "=ypart begin=%d end=%d" % ((n - 1) * 2000 + 1, n * 2000)]
        lines += body
        lines += ["=yend size=2000 part=%d pcrc32=%08x" % (n, crc & 0xFFFFFFFF)]
        write(folder, n, lines)
    with open(os.path.join(folder, "expected_text.txt"), "w") as f:
        f.write("Some text before.\n\n")


def uuencode(folder):
    data = bytes(range(256)) * 4
    body = ["Look at this picture", "BEGIN --- cut here ---", "begin 644 a", "begin 644 photo.jpg"]
    for i in range(0, len(data), 45):
        body.append(binascii.b2a_uu(data[i : i + 45]).rstrip(b"\n"))
    body += [b"`", b"end"]
    write(folder, 1, header(1, "photo.jpg (1/1)") + body)
    with open(os.path.join(folder, "expected_text.txt"), "w") as f:
        f.write("Look at this picture\nBEGIN --- cut here ---\nbegin 644 a\n")


def mime_post(group, subject, message_id):
    m = EmailMessage(policy=policy.default.clone(linesep="\r\n"))
    m["From"] = "poster@example.invalid"
    m["Newsgroups"] = group
    m["Subject"] = subject
    m["Message-ID"] = message_id
    return m


def save_mime(folder, m, text):
    with open(os.path.join(folder, "part1.txt"), "wb") as f:
        f.write(m.as_bytes())
    with open(os.path.join(folder, "expected_text.txt"), "w") as f:
        f.write(text)


def mime(folder):
    m = mime_post("alt.bin", "report", "<1.post@example.invalid>")
    m.set_content("Hello from MIME \u00e9t\u00e9\nSecond line = soft\n", cte="quoted-printable")
    m.add_attachment(b"%PDF-1.4 fake" * 40, maintype="application", subtype="pdf",
                     filename="report summary.pdf")
    save_mime(folder, m, m.get_body(preferencelist=("plain",)).get_content())


def mime_names_in_two_cases(folder):
    m = mime_post("alt.bin", "photos", "<1.case@example.invalid>")
    m.set_content("Two photos\n")
    m.add_attachment(b"first" * 40, maintype="image", subtype="jpeg", filename="Photo.JPG")
    m.add_attachment(b"second" * 40, maintype="image", subtype="jpeg", filename="photo.jpg")
    save_mime(folder, m, m.get_body(preferencelist=("plain",)).get_content())


def mime_base64_text(folder):
    m = mime_post("alt.test", "text only", "<1.text@example.invalid>")
    # Lines longer than one line of Base64 holds.
    m.set_content("Plain words in base64, in a line longer than one Base64 line\n"
                  "and a second line just as long as the first one of them\n", cte="base64")
    save_mime(folder, m, m.get_content())


if __name__ == "__main__":
    kind, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    {"yenc": yenc, "uu": uuencode, "mime": mime, "mimecase": mime_names_in_two_cases,
     "mime64": mime_base64_text}[kind](folder)
