#!/usr/bin/env python3
"""An independent reader of mbox files (Python's mailbox module).

read FILE: one line per message: the From_ line, the Message-ID and the body
  (mboxrd unescaped, the empty line before the next separator removed), the
  body in hex; fields separated by TAB.
count FILE: the number of messages.
ids FILE: the Message-ID of each message, one a line.
make FILE: writes fixture messages with mailbox.mbox (LF lines, mboxo
  escaping of "From " body lines).
make-encoded FILE: one message whose subject and sender are UTF-8, written
  as RFC 2047 encoded words by email.header.
"""
import email.header
import email.message
import mailbox
import re
import sys

UNESCAPE = re.compile(rb"^>(>*From )", re.M)


def split_body(raw):
    for sep in (b"\r\n\r\n", b"\n\n"):
        i = raw.find(sep)
        if i >= 0:
            return raw[i + len(sep):]
    return b""


def read(path):
    box = mailbox.mbox(path, create=False)
    for key in box.iterkeys():
        msg = box.get_message(key)
        raw = box.get_bytes(key)
        body = split_body(raw)
        # The CR LF empty line before the next separator (Python only removes
        # a bare LF one).
        if body.endswith(b"\r\n\r\n"):
            body = body[:-2]
        body = UNESCAPE.sub(rb"\1", body)
        print("\t".join([msg.get_from().rstrip("\r"), msg.get("Message-ID", ""), body.hex()]))


def make(path):
    box = mailbox.mbox(path)
    box.lock()
    specs = [
        ("Ann <ann@example.org>", "<one@example.org>", "First", "alt.test", "Hello\nFrom here on\n>From there\n"),
        ("bob@example.org", "<two@example.org>", "Second", "alt.test,alt.other", "Line\n\nafter empty\n"),
        ("Cy <cy@example.org>", "<three@example.org>", "Third " * 10, "", "see >from x\n"),
    ]
    for sender, mid, subject, groups, body in specs:
        m = mailbox.mboxMessage()
        m["From"] = sender
        m["Subject"] = subject.strip()
        m["Message-Id"] = mid
        m["Date"] = "Mon, 02 Jun 2025 10:11:12 +0200"
        if groups:
            m["Newsgroups"] = groups
        m.set_payload(body)
        m.set_from("MAILER-DAEMON Mon Jun  2 08:11:12 2025")
        box.add(m)
    box.flush()
    box.unlock()
    box.close()


def make_encoded(path):
    box = mailbox.mbox(path)
    m = mailbox.mboxMessage()
    m["From"] = email.header.Header("Jürgen Groß", "utf-8").encode() + " <jg@example.org>"
    m["Subject"] = email.header.Header("Grüße aus Köln und Düsseldorf", "utf-8")
    m["Message-Id"] = "<enc@example.org>"
    m["Date"] = "Mon, 02 Jun 2025 10:11:12 +0200"
    m.set_payload("Hallo\n")
    m.set_from("MAILER-DAEMON Mon Jun  2 08:11:12 2025")
    box.add(m)
    box.flush()
    box.close()


if __name__ == "__main__":
    cmd, path = sys.argv[1], sys.argv[2]
    if cmd == "read":
        read(path)
    elif cmd == "count":
        print(len(mailbox.mbox(path, create=False)))
    elif cmd == "ids":
        for msg in mailbox.mbox(path, create=False):
            print(msg.get("Message-ID", ""))
    elif cmd == "make":
        make(path)
    elif cmd == "make-encoded":
        make_encoded(path)
