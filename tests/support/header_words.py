#!/usr/bin/env python3
"""Python's email.header as an independent reader of RFC 2047 header texts.

header_words.py MODE FILE: FILE holds one hex-encoded item a line; with MODE
"text" an item is a header value, with "article" an article whose Subject is
read. Prints a line per item: the hex of str(make_header(decode_header(v)))
as UTF-8, a blank, and 1 when every encoded word decodes on its own (strict:
it holds whole characters of its charset), else 0.
"""
import email
import email.policy
import re
import sys
from email.header import decode_header, make_header

WORD = re.compile(r'=\?[^?]*\?[qQbB]\?.*?\?=')


def read(value):
    whole = 1
    for w in WORD.findall(value):
        for part, charset in decode_header(w):
            try:
                part.decode(charset, 'strict')
            except Exception:
                whole = 0
    return str(make_header(decode_header(value))).encode('utf-8').hex(), whole


if __name__ == '__main__':
    mode, path = sys.argv[1], sys.argv[2]
    for line in open(path):
        raw = bytes.fromhex(line.strip())
        if mode == 'article':
            value = email.message_from_bytes(raw, policy=email.policy.compat32)['Subject']
        else:
            value = raw.decode('latin-1')
        text, whole = read(value)
        print(text, whole)
