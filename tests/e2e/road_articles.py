#!/usr/bin/env python3
"""Articles of the road test that the seeded mix of inn_client.py lacks,
made with Python's own encoders (email, binascii), independent of the
program's decoders:

  road_articles.py FOLDER TAG TEXT-GROUP BINARY-GROUP

Writes FOLDER/NN.art (CR LF lines, not dot-stuffed) and FOLDER/road.tsv:
kind, Message-ID, the subject and sender as a reader decodes them (UTF-8),
the data file (binaries only; written whole beside the articles).
"""
import binascii
import email.header
import email.policy
import email.utils
import os
import random
import sys
import time
from email.message import EmailMessage

DOMAIN = "cvp-test.invalid"


def decoded(value):
    return str(email.header.make_header(email.header.decode_header(value)))


def header_bytes(fields):
    out = b""
    for name, value in fields:
        out += name.encode() + b": " + (value if isinstance(value, bytes) else value.encode("ascii")) + b"\r\n"
    return out + b"\r\n"


def main():
    folder, tag, text_group, bin_group = sys.argv[1:5]
    os.makedirs(folder, exist_ok=True)
    rnd = random.Random(tag)
    now = int(time.time()) - 600
    rows = []
    arts = []

    def date(k):
        return email.utils.formatdate(now + k * 10)

    # A Latin-1 text: the subject a Q word, the sender a B word, the body 8-bit.
    subject = "=?ISO-8859-1?Q?" + tag + "_Caf=E9_cr=E8me_br=FBl=E9e?="
    sender = "=?iso-8859-1?B?" + binascii.b2a_base64("Zoë Müller".encode("latin-1"), newline=False).decode() + \
        "?= <zoe@" + DOMAIN + ">"
    mid = "<%s.latin1@%s>" % (tag, DOMAIN)
    body = "Crème brûlée for everyone.\r\nÀ bientôt.\r\n".encode("latin-1")
    arts.append(header_bytes([("From", sender), ("Newsgroups", text_group), ("Subject", subject),
                              ("Date", date(1)), ("Message-ID", mid), ("MIME-Version", "1.0"),
                              ("Content-Type", "text/plain; charset=ISO-8859-1"),
                              ("Content-Transfer-Encoding", "8bit")]) + body)
    rows.append(["text", mid, decoded(subject), decoded(sender), ""])

    # A UTF-8 Q word in the sender, a B word in the subject.
    subject = email.header.Header(tag + " Grüße aus Köln ✓", "utf-8").encode()
    sender = "=?UTF-8?Q?J=C3=BCrgen_=C3=96zt=C3=BCrk?= <jurgen@" + DOMAIN + ">"
    mid = "<%s.utf8@%s>" % (tag, DOMAIN)
    arts.append(header_bytes([("From", sender), ("Newsgroups", text_group), ("Subject", subject),
                              ("Date", date(2)), ("Message-ID", mid), ("MIME-Version", "1.0"),
                              ("Content-Type", "text/plain; charset=UTF-8"),
                              ("Content-Transfer-Encoding", "8bit")]) + "Schöne Grüße.\r\n".encode())
    rows.append(["text", mid, decoded(subject), decoded(sender), ""])

    # A uuencoded file in one article.
    name = tag + "-uu.dat"
    data = bytes(rnd.getrandbits(8) for _ in range(30000 + rnd.randint(0, 999)))
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    lines = [b"begin 644 " + name.encode()]
    for at in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[at:at + 45]).rstrip(b"\n"))
    lines += [b"`", b"end"]
    subject = "%s uuencoded file - %s (1/1)" % (tag, name)
    mid = "<%s.uu@%s>" % (tag, DOMAIN)
    arts.append(header_bytes([("From", "UU Poster <uu@" + DOMAIN + ">"), ("Newsgroups", bin_group),
                              ("Subject", subject), ("Date", date(3)), ("Message-ID", mid)]) +
                b"".join(l + b"\r\n" for l in lines))
    rows.append(["uu", mid, subject, "UU Poster <uu@" + DOMAIN + ">", name])

    # A MIME message with a base64 attachment.
    name = tag + "-mime.dat"
    data = bytes(rnd.getrandbits(8) for _ in range(25000 + rnd.randint(0, 999)))
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    msg = EmailMessage(policy=email.policy.SMTP)
    subject = "%s MIME attachment %s" % (tag, name)
    mid = "<%s.mime@%s>" % (tag, DOMAIN)
    msg["From"] = "MIME Poster <mime@" + DOMAIN + ">"
    msg["Newsgroups"] = bin_group
    msg["Subject"] = subject
    msg["Date"] = date(4)
    msg["Message-ID"] = mid
    msg.set_content("The file is attached.\n")
    msg.add_attachment(data, maintype="application", subtype="octet-stream", filename=name)
    arts.append(msg.as_bytes())
    rows.append(["mime", mid, subject, "MIME Poster <mime@" + DOMAIN + ">", name])

    with open(os.path.join(folder, "road.tsv"), "w", encoding="utf-8") as out:
        for k, (art, row) in enumerate(zip(arts, rows)):
            path = os.path.join(folder, "r%02d.art" % k)
            with open(path, "wb") as f:
                f.write(art)
            out.write("\t".join(row + [path]) + "\n")


if __name__ == "__main__":
    main()
