#!/usr/bin/env python3
"""A small NNTP reader of its own (plain sockets, no nntplib), independent of
the program's client, for the INN test server (scripts/inn-test-server.sh):
it posts a seeded mix of articles and reads groups and overview back.

usage:
  inn_client.py seed HOST PORT FOLDER --tag TAG --text G --binaries G --cross G
                [--texts N] [--files N] [--parts N] [--part-bytes N]
                [--last-part-bytes N] [--days N] [--seed N]
      Posts, oldest first: plain texts (some replies, an encoded-word
      subject, a body line opening with a dot) to G of --text; multi-part
      yEnc posts (python3-yenc) to --binaries; cross-posts to --text and
      --cross, and --binaries and --cross. Dates spread over the last
      --days days. Writes FOLDER/manifest.tsv (see MANIFEST), each article
      as posted (FOLDER/NNN.art: CR LF lines, not dot-stuffed) and each
      binary file whole (FOLDER/<name>).
  inn_client.py post HOST PORT FILE...
      Posts article files (CR LF or LF lines, not dot-stuffed).
  inn_client.py bulk HOST PORT GROUP COUNT --tag TAG --source ADDRESS [--days N] [--lines N]
      Feeds COUNT short texts to GROUP as the server's peer (MODE STREAM,
      TAKETHIS, from the loopback ADDRESS the server lists as its peer),
      dates spread over the last --days days (0: the last minutes), oldest
      first. Prints their Message-IDs, one a line, in that order.
  inn_client.py xover HOST PORT GROUP [RANGE]
      Prints the GROUP reply, then the XOVER lines of RANGE (the group's
      low-high when not given) as received, one a line (LF).
  inn_client.py list HOST PORT [WILDMAT]
      Prints the LIST ACTIVE lines.
  inn_client.py article HOST PORT MESSAGE-ID FILE
      Writes the article as ARTICLE gives it (dots unstuffed, CR LF lines)
      to FILE.
Errors go to stderr with exit status 1.
"""
import argparse
import datetime
import email.utils
import os
import random
import socket
import sys
import time
import zlib
from email.header import Header

import _yenc

MANIFEST = ["file", "message_id", "newsgroups", "kind", "date_unix", "subject",
            "yenc_name", "part", "total", "data_file"]
MAX_LINE = 1 << 20
DOMAIN = "cvp-test.invalid"


class NntpError(Exception):
    pass


class Reader:
    """One connection: a reader (MODE READER), or with source and mode
    MODE STREAM the server's feeding peer."""

    def __init__(self, host, port, source=None, mode=b"MODE READER", timeout=60):
        address = (source, 0) if source else None
        self.sock = socket.create_connection((host, port), timeout=timeout, source_address=address)
        self.file = self.sock.makefile("rb")
        greeting = self.line()
        if not greeting.startswith((b"200", b"201")):
            raise NntpError("greeting: %r" % greeting)
        self.command(mode, (203,) if mode == b"MODE STREAM" else (200, 201))

    def line(self):
        data = self.file.readline(MAX_LINE)
        if not data.endswith(b"\n"):
            raise NntpError("connection closed or line too long: %r" % data[:200])
        return data.rstrip(b"\r\n")

    def command(self, cmd, expected):
        self.sock.sendall(cmd + b"\r\n")
        reply = self.line()
        if int(reply[:3] or b"0") not in expected:
            raise NntpError("%s: %r" % (cmd.decode(errors="replace"), reply))
        return reply

    def block(self):
        lines = []
        while True:
            data = self.line()
            if data == b".":
                return lines
            lines.append(data[1:] if data.startswith(b"..") else data)

    def post(self, article):
        self.command(b"POST", (340,))
        lines = article.replace(b"\r\n", b"\n").split(b"\n")
        if lines and lines[-1] == b"":
            lines.pop()
        out = b"".join((b"." + l if l.startswith(b".") else l) + b"\r\n" for l in lines)
        self.sock.sendall(out + b".\r\n")
        reply = self.line()
        if not reply.startswith(b"240"):
            raise NntpError("POST: %r" % reply)
        return reply

    def close(self):
        try:
            self.sock.sendall(b"QUIT\r\n")
            self.line()
        except (OSError, NntpError):
            pass
        self.sock.close()


def header_block(fields):
    return b"".join(("%s: %s\r\n" % (k, v)).encode("utf-8") for k, v in fields) + b"\r\n"


def text_article(tag, n, groups, date, subject, refs, rnd):
    body = ["Text post %d of the %s seed." % (n, tag), ""]
    body += ["Line %d: %s" % (i, " ".join(rnd.choice(WORDS) for _ in range(rnd.randint(3, 12))))
             for i in range(rnd.randint(2, 25))]
    if n % 4 == 1:
        body += [".a line opening with a dot", "..and one with two"]
    body += ["-- ", "cvp test"]
    fields = [("From", "Poster %d <poster%d@%s>" % (n % 3, n % 3, DOMAIN)),
              ("Newsgroups", ",".join(groups)),
              ("Subject", subject),
              ("Date", email.utils.format_datetime(date)),
              ("Message-ID", "<%s.t%d@%s>" % (tag, n, DOMAIN))]
    if refs:
        fields.append(("References", " ".join(refs)))
    return header_block(fields) + b"".join(l.encode("utf-8") + b"\r\n" for l in body)


def yenc_article(tag, name, data, part, total, part_bytes, groups, date):
    begin = (part - 1) * part_bytes
    chunk = data[begin:begin + part_bytes]
    encoded, _, _ = _yenc.encode_string(chunk)
    lines = [l for l in encoded.split(b"\r\n") if l]
    # _yenc's running CRC lacks the final inversion: zlib gives the real one.
    yend = "=yend size=%d part=%d pcrc32=%08x" % (len(chunk), part, zlib.crc32(chunk) & 0xFFFFFFFF)
    if part == total:
        yend += " crc32=%08x" % (zlib.crc32(data) & 0xFFFFFFFF)
    body = ["=ybegin part=%d total=%d line=128 size=%d name=%s" % (part, total, len(data), name),
            "=ypart begin=%d end=%d" % (begin + 1, begin + len(chunk))]
    fields = [("From", "Binary Poster <bin@%s>" % DOMAIN),
              ("Newsgroups", ",".join(groups)),
              ("Subject", '%s - "%s" yEnc (%d/%d)' % (tag, name, part, total)),
              ("Date", email.utils.format_datetime(date)),
              ("Message-ID", "<%s.%s.p%d@%s>" % (tag, name, part, DOMAIN))]
    return (header_block(fields) + b"".join(l.encode() + b"\r\n" for l in body[:2])
            + b"".join(l + b"\r\n" for l in lines) + yend.encode() + b"\r\n")


WORDS = ("alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike "
         "november oscar papa quebec romeo sierra tango uniform victor whiskey xray").split()


def seed(args):
    rnd = random.Random(args.seed)
    os.makedirs(args.folder, exist_ok=True)
    now = time.time()
    span = max(args.days, 1) * 86400
    posts = []  # (date, builder info)

    def when():
        return now - rnd.uniform(3600, span)

    for n in range(args.texts):
        posts.append([when(), "text", n])
    for f in range(args.files):
        for p in range(1, args.parts + 1):
            posts.append([when(), "yenc", (f, p)])
    posts.append([when(), "cross-text", 0])
    posts.append([when(), "cross-text", 1])
    posts.append([when(), "cross-bin", 0])
    posts.sort(key=lambda x: x[0])

    datas = {}
    for f in range(args.files):
        size = args.parts * args.part_bytes - rnd.randint(1, args.part_bytes // 2)
        if args.last_part_bytes > 0:
            size = (args.parts - 1) * args.part_bytes + args.last_part_bytes
        datas[f] = ("%s-file%d%s" % (args.tag, f, args.ext), bytes(rnd.getrandbits(8) for _ in range(size)))
        with open(os.path.join(args.folder, datas[f][0]), "wb") as out:
            out.write(datas[f][1])

    reader = Reader(args.host, args.port)
    rows = []
    earlier = []
    try:
        for i, (stamp, kind, what) in enumerate(posts):
            zone = datetime.timezone(datetime.timedelta(hours=rnd.choice((0, 0, 1, -5, 10))))
            date = datetime.datetime.fromtimestamp(int(stamp), zone)
            yname, part, total, data_file = "", 0, 0, ""
            if kind == "yenc" or kind == "cross-bin":
                if kind == "yenc":
                    f, part = what
                    groups = [args.binaries]
                else:
                    f, part = 0, 1
                    groups = [args.binaries, args.cross]
                total = args.parts
                yname, data = datas[f]
                if kind == "cross-bin":
                    # A repost of part 1 under a new Message-ID, as posters do.
                    yname = yname.replace(args.ext, "-repost" + args.ext)
                    with open(os.path.join(args.folder, yname), "wb") as out:
                        out.write(data)
                data_file = yname
                art = yenc_article(args.tag, yname, data, part, total, args.part_bytes, groups, date)
                subject = '%s - "%s" yEnc (%d/%d)' % (args.tag, yname, part, total)
            else:
                n = what if kind == "text" else 1000 + what
                groups = [args.text] if kind == "text" else [args.text, args.cross]
                if n % 5 == 2:
                    subject = Header("%s text %d \u00e9t\u00e9 \u2013 caf\u00e9" % (args.tag, n),
                                     "utf-8").encode(maxlinelen=998)
                else:
                    subject = "%s text %d" % (args.tag, n)
                refs = []
                if earlier and n % 3 == 0:
                    refs = earlier[-2:] if n % 2 else earlier[-1:]
                    subject = "Re: " + subject
                art = text_article(args.tag, n, groups, date, subject, refs, rnd)
                earlier.append("<%s.t%d@%s>" % (args.tag, n, DOMAIN))
            name = "%03d.art" % i
            with open(os.path.join(args.folder, name), "wb") as out:
                out.write(art)
            mid = art.split(b"Message-ID: ", 1)[1].split(b"\r\n", 1)[0].decode()
            reader.post(art)
            rows.append([name, mid, ",".join(groups), "text" if kind.endswith("text") else "yenc",
                         str(int(stamp)), subject, yname, str(part), str(total), data_file])
    finally:
        reader.close()
    with open(os.path.join(args.folder, "manifest.tsv"), "w", encoding="utf-8") as out:
        out.write("\t".join(MANIFEST) + "\n")
        for r in rows:
            out.write("\t".join(r) + "\n")


def bulk(args):
    peer = Reader(args.host, args.port, source=args.source, mode=b"MODE STREAM")
    now = int(time.time())
    span = args.days * 86400 if args.days > 0 else 600
    ids = ["<%s.b%d@%s>" % (args.tag, n, DOMAIN) for n in range(args.count)]
    window = 256
    for start in range(0, args.count, window):
        chunk = []
        for n in range(start, min(start + window, args.count)):
            stamp = now - span + (span * n) // max(args.count, 1)
            date = datetime.datetime.fromtimestamp(stamp, datetime.timezone.utc)
            fields = [("Path", "cvp-bulk!not-for-mail"),
                      ("From", "Bulk Poster <bulk@%s>" % DOMAIN),
                      ("Newsgroups", args.group),
                      ("Subject", "%s bulk %d" % (args.tag, n)),
                      ("Date", email.utils.format_datetime(date)),
                      ("Message-ID", ids[n])]
            body = b"".join(b"bulk line %d of article %d\r\n" % (i, n) for i in range(args.lines))
            chunk.append(b"TAKETHIS " + ids[n].encode() + b"\r\n" + header_block(fields) + body + b".\r\n")
        peer.sock.sendall(b"".join(chunk))
        for _ in chunk:
            reply = peer.line()
            if not reply.startswith(b"239"):
                raise NntpError("TAKETHIS: %r" % reply)
    peer.close()
    sys.stdout.write("".join(i + "\n" for i in ids))


def post(args):
    reader = Reader(args.host, args.port)
    try:
        for name in args.files:
            with open(name, "rb") as f:
                print(reader.post(f.read()).decode(errors="replace"))
    finally:
        reader.close()


def xover(args):
    reader = Reader(args.host, args.port)
    out = sys.stdout.buffer
    try:
        reply = reader.command(b"GROUP " + args.group.encode(), (211,))
        out.write(reply + b"\n")
        count, low, high = (int(x) for x in reply.split()[1:4])
        rng = args.range or ("%d-%d" % (low, high) if count else "")
        if rng:
            r = reader.command(b"XOVER " + rng.encode(), (224, 420, 423))
            if r.startswith(b"224"):
                for l in reader.block():
                    out.write(l + b"\n")
    finally:
        reader.close()


def article(args):
    reader = Reader(args.host, args.port)
    try:
        reader.command(b"ARTICLE " + args.message_id.encode(), (220,))
        lines = reader.block()
    finally:
        reader.close()
    with open(args.file, "wb") as out:
        out.write(b"".join(l + b"\r\n" for l in lines))


def list_active(args):
    reader = Reader(args.host, args.port)
    try:
        cmd = b"LIST ACTIVE" + (b" " + args.wildmat.encode() if args.wildmat else b"")
        reader.command(cmd, (215,))
        for l in reader.block():
            sys.stdout.buffer.write(l + b"\n")
    finally:
        reader.close()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="cmd", required=True)

    def command(name, fn, *positional):
        c = sub.add_parser(name)
        c.add_argument("host")
        c.add_argument("port", type=int)
        for a in positional:
            name, options = a if isinstance(a, tuple) else (a, {})
            c.add_argument(name, **options)
        c.set_defaults(fn=fn)
        return c

    s = command("seed", seed, "folder")
    s.add_argument("--tag", required=True)
    s.add_argument("--text", required=True)
    s.add_argument("--binaries", required=True)
    s.add_argument("--cross", required=True)
    s.add_argument("--texts", type=int, default=12)
    s.add_argument("--files", type=int, default=2)
    s.add_argument("--parts", type=int, default=3)
    s.add_argument("--part-bytes", type=int, default=20000)
    s.add_argument("--last-part-bytes", type=int, default=0)  # 0: a random length
    s.add_argument("--days", type=int, default=4)
    s.add_argument("--seed", type=int, default=1)
    s.add_argument("--ext", default=".bin")
    command("post", post, ("files", {"nargs": "+"}))
    s = command("bulk", bulk, "group", ("count", {"type": int}))
    s.add_argument("--tag", required=True)
    s.add_argument("--source", required=True)
    s.add_argument("--days", type=int, default=0)
    s.add_argument("--lines", type=int, default=3)
    command("xover", xover, "group", ("range", {"nargs": "?"}))
    command("list", list_active, ("wildmat", {"nargs": "?"}))
    command("article", article, "message_id", "file")
    args = p.parse_args()
    try:
        args.fn(args)
    except (OSError, NntpError) as e:
        sys.stderr.write("inn_client.py: %s\n" % e)
        sys.exit(1)


if __name__ == "__main__":
    main()
