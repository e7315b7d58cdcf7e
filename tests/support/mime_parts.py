#!/usr/bin/env python3
"""Python's email package as an independent reader of an article's files.

mime_parts.py FILE: FILE holds one hex-encoded article (CR LF lines) a line.
Prints a line per article: for every part that gives a file name
(get_filename(), in the order the package walks the parts), the hex of the
name's UTF-8, ":" and the hex of the part's data, separated by blanks (an
empty line when no part names a file). A part's data are its
get_payload(decode=True); an enclosed message's are the message as the
package writes it with CR LF line ends.

mime_parts.py --params FILE: a line per article with, for the article and
each of its parts in walk order, the boundary, the charset parameter, the
name parameter and the file name as the package reads them, each the hex of
its UTF-8 ("-" for none), joined by ":", parts separated by blanks.
"""
import sys
from email import policy
from email.parser import BytesParser

CRLF = policy.default.clone(linesep='\r\n')


def parse(raw):
    return BytesParser(policy=policy.default).parsebytes(raw)


def part_data(part):
    if part.get_content_type() in ('message/rfc822', 'message/news') and part.is_multipart():
        return part.get_payload(0).as_bytes(policy=CRLF)
    return part.get_payload(decode=True)


def files(raw):
    out = []
    for part in parse(raw).walk():
        name = part.get_filename()
        if name is None or (part.is_multipart() and not part.get_content_type().startswith('message/')):
            continue
        out.append(name.encode('utf-8').hex() + ':' + part_data(part).hex())
    return ' '.join(out)


def text(value):
    return '-' if value is None else str(value).encode('utf-8', 'surrogateescape').hex()


def param(part, name):
    field = part['content-type']
    return None if field is None else field.params.get(name)


def params(raw):
    out = []
    for part in parse(raw).walk():
        out.append(':'.join(text(v) for v in (part.get_boundary(), param(part, 'charset'), param(part, 'name'),
                                                 part.get_filename())))
    return ' '.join(out)


if __name__ == '__main__':
    show = params if sys.argv[1] == '--params' else files
    with open(sys.argv[-1]) as f:
        for line in f:
            print(show(bytes.fromhex(line.strip())))
