#!/usr/bin/python3
"""Throughput of python3-sabyenc (Debian's python3-sabyenc, as SABnzbd uses
it) on the same articles as bench_yenc (YencBench.cpp): 700 KiB of the same
random data (std::mt19937 seeded with 1, the low byte of each number),
encoded by the same rules in lines of 128 characters, with the =ybegin,
=ypart and =yend lines of BM_DecoderRun. sabyenc decodes them as they come
from a server: the article's lines dot-stuffed, ended by ".\\r\\n", in
network-sized chunks. Its decoding includes the CRC-32 of the data, as
BM_DecodeCrc's does.

Reported as bytes of encoded data per second (the body, as BM_DecodeCrc
counts them; the few keyword lines and the final "." are left out of the
count): the median of several runs and their spread.

    /usr/bin/python3 bench/attachments/sabyenc_speed.py [--chunk BYTES] [--runs N]

sabyenc picks the widest kernel the processor has (it prints which). For
the figures of a processor without AVX-512, run both programs with
AVX-512 hidden (bench/attachments/hide_avx512.c says how).
"""
import argparse
import statistics
import time
import zlib

import sabyenc3

SIZE = 700 * 1024
LINE = 128


class MersenneTwister:
    """std::mt19937, so that the data are bench_yenc's to the byte."""

    def __init__(self, seed):
        self.mt = [0] * 624
        self.index = 624
        self.mt[0] = seed
        for i in range(1, 624):
            prev = self.mt[i - 1]
            self.mt[i] = (1812433253 * (prev ^ (prev >> 30)) + i) & 0xFFFFFFFF

    def next(self):
        if self.index >= 624:
            mt = self.mt
            for i in range(624):
                y = (mt[i] & 0x80000000) | (mt[(i + 1) % 624] & 0x7FFFFFFF)
                mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            self.index = 0
        y = self.mt[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y


def encode(data):
    """bench_yenc's encoder: NUL, LF, CR and "=" escaped, and ".", TAB and
    space at the start of a line; a line break after 128 characters."""
    out = bytearray()
    col = 0
    for b in data:
        c = (b + 42) & 0xFF
        if c in (0, 10, 13, 61) or (col == 0 and c in (46, 9, 32)):
            out.append(61)
            col += 1
            c = (c + 64) & 0xFF
        out.append(c)
        col += 1
        if col >= LINE:
            out += b"\r\n"
            col = 0
    return bytes(out) + b"\r\n"


def as_received(article):
    """The article as a server sends it: lines starting with "." doubled,
    then the line that holds only "."."""
    lines = article.split(b"\r\n")
    assert lines[-1] == b""
    stuffed = [b"." + line if line.startswith(b".") else line for line in lines[:-1]]
    return b"\r\n".join(stuffed) + b"\r\n.\r\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--chunk", type=int, default=16384, help="bytes per network chunk (16 KiB: a TLS record)")
    parser.add_argument("--runs", type=int, default=9, help="runs of at least 0.3 s each")
    args = parser.parse_args()

    rng = MersenneTwister(1)
    data = bytes(rng.next() & 0xFF for _ in range(SIZE))
    body = encode(data)
    crc = zlib.crc32(data)
    article = (
        "=ybegin part=1 total=1 line=%d size=%d name=bench.bin\r\n=ypart begin=1 end=%d\r\n" % (LINE, SIZE, SIZE)
    ).encode() + body + ("=yend size=%d part=1 pcrc32=%08x\r\n" % (SIZE, crc)).encode()
    wire = as_received(article)
    chunks = [wire[i:i + args.chunk] for i in range(0, len(wire), args.chunk)]
    assert wire.endswith(b"\r\n.\r\n")

    decoded = sabyenc3.decode_usenet_chunks(chunks)
    assert decoded[0] == data, "sabyenc3 decoded other bytes"
    assert decoded[-1] is True, "sabyenc3 found the CRC wrong"

    rates = []
    for _ in range(args.runs):
        n = 0
        t0 = time.perf_counter()
        while True:
            sabyenc3.decode_usenet_chunks(chunks)
            n += 1
            elapsed = time.perf_counter() - t0
            if elapsed > 0.3:
                break
        rates.append(n * len(body) / elapsed / 1e9)
    rates.sort()
    print("sabyenc3 %s (%s), data crc32 %08x, %d-byte body in %d chunks of %d bytes:"
          % (sabyenc3.__version__, sabyenc3.simd, crc, len(body), len(chunks), args.chunk))
    print("  decode + CRC: median %.2f GB/s of encoded input (runs %.2f .. %.2f)"
          % (statistics.median(rates), rates[0], rates[-1]))


if __name__ == "__main__":
    main()
