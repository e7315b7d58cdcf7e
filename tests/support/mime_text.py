#!/usr/bin/env python3
"""Python's email package as an independent reader of an article's text.

mime_text.py FILE: FILE holds one hex-encoded article (CR LF lines) a line.
Prints a line per article: the lines of the text/plain parts that are no
attachment, in the order the package walks them, each part but the article
itself after an empty line; a part's text is its get_content(), decoded by
the part's charset. Every line as the hex of its UTF-8, "-" for an empty
one, separated by blanks (an empty output line when the article has no
text). A line ends at CR, LF or CR LF only.
"""
import re
import sys
from email import policy
from email.parser import BytesParser


def split_lines(text):
    lines = re.split(r'\r\n|\r|\n', text)
    # The break that ends the last line opens none.
    if lines[-1] == '':
        lines.pop()
    return lines


def text_lines(raw):
    msg = BytesParser(policy=policy.default).parsebytes(raw)
    out = []
    for part in msg.walk():
        if part.get_content_type() != 'text/plain' or part.get_content_disposition() == 'attachment':
            continue
        if part is not msg:
            out.append('')
        out.extend(split_lines(part.get_content()))
    return out


if __name__ == '__main__':
    with open(sys.argv[1]) as f:
        for line in f:
            print(' '.join(l.encode('utf-8').hex() or '-' for l in text_lines(bytes.fromhex(line.strip()))))
