#!/usr/bin/env python3
"""Writes single-part MIME articles whose text is in Base64, made by the
email package, and the text the email package decodes from each.

usage: make_base64_texts.py FOLDER
Writes FOLDER/<name>.article (the raw article, CR LF line ends) and
FOLDER/<name>.text (the bytes of get_payload(decode=True)) for each case,
and FOLDER/names (the case names, one a line).
"""
import email
import os
import sys
from email import policy
from email.message import EmailMessage

LONG = b"A first line that is longer than the 57 bytes one line of Base64 holds"

CASES = {
    # Several lines, each longer than one Base64 line.
    "crlf": LONG + b"\r\n" + LONG + b", twice\r\nshort\r\n",
    "lf": LONG + b"\n" + LONG + b", twice\nshort\n",
    "no-final-break": LONG + b"\r\nthe last line has no line break",
    "latin-1": "Caf\u00e9 cr\u00e8me, Zo\u00eb M\u00fcller and a few more words\r\n".encode("latin-1") * 3,
    "one-short-line": b"Hi",
    "empty-lines": b"\r\n\r\n" + LONG + b"\r\n\r\n",
}

# What a server appends after the Base64 lines; the padding ends the data.
FOOTER = b"-- \r\nPosted through a gateway\r\n"


def article(name, data):
    m = EmailMessage(policy=policy.default.clone(linesep="\r\n"))
    m["From"] = "poster@example.invalid"
    m["Newsgroups"] = "alt.test"
    m["Subject"] = name
    m["Message-ID"] = "<%s@example.invalid>" % name
    m.set_content(data, "text", "plain", cte="base64", params={"charset": "iso-8859-1"})
    return m.as_bytes()


def main(folder):
    os.makedirs(folder, exist_ok=True)
    raws = {name: article(name, data) for name, data in CASES.items()}
    # Five bytes: the last group is padded.
    raws["footer"] = article("footer", b"Hello") + FOOTER
    for name, raw in raws.items():
        decoded = email.message_from_bytes(raw).get_payload(decode=True)
        with open(os.path.join(folder, name + ".article"), "wb") as f:
            f.write(raw)
        with open(os.path.join(folder, name + ".text"), "wb") as f:
            f.write(decoded)
    with open(os.path.join(folder, "names"), "w") as f:
        f.write("".join(name + "\n" for name in raws))


if __name__ == "__main__":
    main(sys.argv[1])
