#!/usr/bin/python3
"""Throughput of python3-sabyenc on the same articles as the C++ benchmark:
700 KiB of random data per article, 128-byte lines, decoded from memory.
Reported as bytes per second of encoded input. Run with /usr/bin/python3."""
import os
import sys
import time
import zlib

import sabyenc3

SIZE = 700 * 1024
LINE = 128


def encode_lines(data):
    # sabyenc3.encode yields 128-character lines ending in CRLF.
    enc, crc = sabyenc3.encode(data)
    return enc, crc


def article(data):
    enc, crc = encode_lines(data)
    head = ("=ybegin part=1 total=1 line=%d size=%d name=bench.bin\r\n"
            "=ypart begin=1 end=%d\r\n" % (LINE, len(data), len(data))).encode()
    tail = ("\r\n=yend size=%d part=1 pcrc32=%08x\r\n" % (len(data), zlib.crc32(data))).encode()
    return head + enc + tail


def main():
    seed = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    rnd = __import__("random").Random(seed)
    data = bytes(rnd.getrandbits(8) for _ in range(SIZE))
    art = article(data)
    # decode_usenet_chunks takes the article as a list of network chunks.
    chunks = [art[i:i + 16384] for i in range(0, len(art), 16384)]
    out = sabyenc3.decode_usenet_chunks(chunks)
    assert out[0] == data, "sabyenc3 decoded other bytes"
    best = None
    for _ in range(7):
        n = 0
        t0 = time.perf_counter()
        while True:
            sabyenc3.decode_usenet_chunks(chunks)
            n += 1
            t = time.perf_counter() - t0
            if t > 0.3:
                break
        rate = n * len(art) / t
        best = rate if best is None else max(best, rate)
    print("sabyenc3 %s (%s): %.2f GB/s of encoded input (%d-byte article)"
          % (sabyenc3.__version__, sabyenc3.simd, best / 1e9, len(art)))


if __name__ == "__main__":
    main()
