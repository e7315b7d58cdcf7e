#!/usr/bin/env python3
"""Writes a realistic mbox file of about SIZE bytes: plain and multipart MIME
messages, 8-bit text, long lines, "From " lines in bodies (mboxrd escaped),
folded headers, CR LF and LF messages.

gen_mbox.py FILE SIZE [SEED]; prints the number of messages written.
"""
import base64
import random
import sys

WORDS = ("usenet binaries post thread reply group header article from the a of to "
         "überall größe café naïve").split()


def text_line(rng, n):
    return " ".join(rng.choice(WORDS) for _ in range(n))


def message(rng, i):
    crlf = rng.random() < 0.3
    nl = "\r\n" if crlf else "\n"
    lines = [
        "From poster%d@example.net Mon Jun  2 10:%02d:%02d 2025" % (i % 97, i % 60, (i * 7) % 60),
        "From: Poster %d <poster%d@example.net>" % (i, i % 97),
        "Subject: %s" % text_line(rng, rng.randint(2, 12)),
        ("Message-Id: <gen%d.%d@example.net>" if i % 3 else "Message-ID: <gen%d.%d@example.net>") % (i, rng.randint(0, 10**9)),
        "Date: Mon, 02 Jun 2025 10:%02d:%02d +0000" % (i % 60, (i * 7) % 60),
        "Newsgroups: alt.test,alt.binaries.test",
        "References: <ref%d@example.net>" % (i - 1),
        "\t<ref%d@example.net>" % (i - 2),
        "Lines: %d" % rng.randint(1, 400),
    ]
    body = []
    kind = rng.random()
    if kind < 0.4:
        lines += ["MIME-Version: 1.0", 'Content-Type: multipart/mixed; boundary="b%d"' % i, ""]
        body += ["--b%d" % i, "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: 8bit", ""]
        body += [text_line(rng, rng.randint(3, 20)) for _ in range(rng.randint(2, 30))]
        body += ["--b%d" % i, "Content-Type: application/octet-stream", "Content-Transfer-Encoding: base64", ""]
        blob = base64.b64encode(rng.randbytes(rng.randint(100, 6000))).decode()
        body += [blob[k:k + 76] for k in range(0, len(blob), 76)]
        body += ["--b%d--" % i]
    else:
        lines += ["Content-Type: text/plain; charset=utf-8", ""]
        for _ in range(rng.randint(3, 60)):
            r = rng.random()
            if r < 0.05:
                body.append(">" * rng.randint(0, 2) + "From " + text_line(rng, 5))
            elif r < 0.08:
                body.append(text_line(rng, rng.randint(200, 1500)))
            elif r < 0.12:
                body.append("")
            else:
                body.append(text_line(rng, rng.randint(3, 15)))
    # mboxrd: every ^>*From  body line gains one ">".
    body = [(">" + b) if b.lstrip(">").startswith("From ") else b for b in body]
    return (nl.join(lines + body) + nl + nl).encode("utf-8")


def main():
    path, size = sys.argv[1], int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 1)
    written = count = 0
    with open(path, "wb") as f:
        while written < size:
            data = message(rng, count)
            f.write(data)
            written += len(data)
            count += 1
    print(count)


if __name__ == "__main__":
    main()
