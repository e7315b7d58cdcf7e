#!/usr/bin/env python3
"""Python's email package as an independent reader of an article's text.

mime_text.py FILE: FILE holds one hex-encoded article (CR LF lines) a line.
Prints a line per article: the lines of the decoded payloads of its
text/plain parts that are no attachment, in the order the package walks
them, each part but the article itself after an empty line; every line as
hex, "-" for an empty one, separated by blanks (an empty output line when
the article has no text).
"""
import sys
from email import policy
from email.parser import BytesParser


def text_lines(raw):
    msg = BytesParser(policy=policy.compat32).parsebytes(raw)
    out = []
    for part in msg.walk():
        if part.get_content_type() != 'text/plain' or part.get_content_disposition() == 'attachment':
            continue
        if part is not msg:
            out.append(b'')
        out.extend(part.get_payload(decode=True).splitlines())
    return out


if __name__ == '__main__':
    with open(sys.argv[1]) as f:
        for line in f:
            print(' '.join(l.hex() or '-' for l in text_lines(bytes.fromhex(line.strip()))))
