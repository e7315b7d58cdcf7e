#!/usr/bin/env python3
"""Python's email.header as an independent reader and writer of RFC 2047
header texts.

header_words.py MODE FILE: FILE holds one hex-encoded item a line; with MODE
"text" an item is a header value, with "article" an article whose Subject is
read. Prints a line per item: the hex of str(make_header(decode_header(v)))
as UTF-8, a blank, and 1 when every encoded word decodes on its own (strict:
it holds whole characters of its charset), else 0.

With MODE "encode" a line is three blank-separated fields: the hex of a UTF-8
text, a charset and "B" or "Q"; the text is written as encoded words of that
charset and encoding by email.header.Header, folded as a mail or news program
folds it (CR LF and a blank), and the line printed is the hex of the result.
"""
import email
import email.charset
import email.policy
import re
import sys
import email.header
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


def encode(text, charset, kind):
    cs = email.charset.Charset(charset)
    cs.header_encoding = email.charset.BASE64 if kind == 'B' else email.charset.QP
    return email.header.Header(text, cs).encode(linesep='\r\n').encode('ascii').hex()


if __name__ == '__main__':
    mode, path = sys.argv[1], sys.argv[2]
    for line in open(path):
        if mode == 'encode':
            text, charset, kind = line.split()
            print(encode(bytes.fromhex(text).decode('utf-8'), charset, kind))
            continue
        raw = bytes.fromhex(line.strip())
        if mode == 'article':
            value = email.message_from_bytes(raw, policy=email.policy.compat32)['Subject']
        else:
            value = raw.decode('latin-1')
        text, whole = read(value)
        print(text, whole)
