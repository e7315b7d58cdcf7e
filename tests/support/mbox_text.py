#!/usr/bin/env python3
"""Python's mailbox and email packages as an independent reader of an mbox
file's texts.

mbox_text.py FILE: a line per message: its Message-ID, a TAB, then the lines
of its text as mime_text.py gives them (hex of UTF-8, "-" for an empty line,
separated by blanks). The body is read as mboxrd writes it: one ">" taken
from a line of ">"s and "From ", and the CR LF empty line that ends the
message before the next separator is the separator's (mailbox keeps it).
After the text, a TAB and the message's content type and transfer encoding
as email reads them.
"""
import mailbox
import os
import re
import sys
from email import policy
from email.parser import BytesParser

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mime_text import text_lines  # noqa: E402

UNESCAPE = re.compile(rb"^>(>*From )", re.M)

if __name__ == '__main__':
    box = mailbox.mbox(sys.argv[1], create=False)
    for key in box.iterkeys():
        raw = box.get_bytes(key)
        if raw.endswith(b"\r\n\r\n"):
            raw = raw[:-2]
        cut = raw.find(b"\r\n\r\n")
        raw = raw[:cut + 4] + UNESCAPE.sub(rb"\1", raw[cut + 4:])
        msg = BytesParser(policy=policy.default).parsebytes(raw)
        lines = text_lines(raw)
        kind = msg.get_content_type() + ' ' + str(msg.get('Content-Transfer-Encoding', '')).lower()
        print('\t'.join([str(msg.get('Message-ID', '')),
                         ' '.join(l.encode('utf-8').hex() or '-' for l in lines), kind]))
