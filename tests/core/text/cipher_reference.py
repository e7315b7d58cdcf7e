"""Independent reference for the stored-string cipher, used by cipher_test.

Usage:
  cipher_reference.py constants                 -> the 18 + 1024 initial words, one hex word a line
  cipher_reference.py encipher PASSPHRASE IVHEX PLAINHEX -> Base64 text
  cipher_reference.py decipher PASSPHRASE TEXT  -> hex of the plain bytes, or "UNCHANGED"
  cipher_reference.py batch < FILE              -> one answer a line for lines "encipher ..." / "decipher ..."

The initial constants are computed here from pi (Machin's formula) and
checked against the published textbook Blowfish test vectors before use.
"""
import base64
import binascii
import hashlib
import struct
import sys

M = 0xFFFFFFFF


def pi_words(count):
    prec = count * 32 + 96
    one = 1 << prec

    def arctan_inv(x):
        total = term = one // x
        x2, n, sign = x * x, 1, -1
        while term:
            term //= x2
            n += 2
            total += sign * (term // n)
            sign = -sign
        return total

    frac = 4 * (4 * arctan_inv(5) - arctan_inv(239)) - (3 << prec)
    words = []
    for _ in range(count):
        frac <<= 32
        words.append(frac >> prec)
        frac &= one - 1
    return words


INIT = pi_words(18 + 1024)


class Schedule:
    def __init__(self, key, textbook):
        self.textbook = textbook
        self.P = INIT[:18]
        self.S = [INIT[18 + 256 * b:18 + 256 * (b + 1)] for b in range(4)]
        for i in range(18):
            w = 0
            for j in range(4):
                w = (w << 8) | key[(4 * i + j) % len(key)]
            self.P[i] ^= w
        L = R = 0
        for i in range(0, 18, 2):
            L, R = self.enc(L, R)
            self.P[i], self.P[i + 1] = L, R
        for b in range(4):
            for i in range(0, 256, 2):
                L, R = self.enc(L, R)
                self.S[b][i], self.S[b][i + 1] = L, R

    def F(self, x):
        S = self.S
        return (((S[0][x >> 24] + S[1][(x >> 16) & 255]) & M) ^ S[2][(x >> 8) & 255]) + S[3][x & 255] & M

    def enc(self, L, R):
        if self.textbook:
            for i in range(16):
                L ^= self.P[i]
                R ^= self.F(L)
                L, R = R, L
            L, R = R, L
            return L ^ self.P[17], R ^ self.P[16]
        # The stored-string variant: every round reads the entering halves.
        L0, R0 = L, R
        L ^= self.P[0]
        for i in range(1, 16, 2):
            R ^= self.P[i] ^ self.F(L0)
            L ^= self.P[i + 1] ^ self.F(R0)
        return L, R ^ self.P[17]

    def dec(self, L, R):
        L0, R0 = L, R
        R ^= self.P[17]
        for i in range(16, 1, -2):
            L ^= self.P[i] ^ self.F(R0)
            R ^= self.P[i - 1] ^ self.F(L0)
        return L ^ self.P[0], R


def check_textbook():
    for key, plain, cipher in [("0000000000000000", "0000000000000000", "4EF997456198DD78"),
                               ("FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"),
                               ("0123456789ABCDEF", "1111111111111111", "61F9C3802281B096")]:
        s = Schedule(binascii.unhexlify(key), True)
        L, R = struct.unpack(">II", binascii.unhexlify(plain))
        got = struct.pack(">II", *s.enc(L, R)).hex().upper()
        if got != cipher:
            sys.exit("textbook Blowfish vector failed: %s %s" % (key, got))


def block_enc(s, b):
    L, R = struct.unpack("<II", b)
    return struct.pack("<II", *s.enc(L, R))


def block_dec(s, b):
    L, R = struct.unpack("<II", b)
    return struct.pack("<II", *s.dec(L, R))


def xor(a, b):
    return bytes(x ^ y for x, y in zip(a, b))


def encipher(passphrase, iv, plain):
    s = Schedule(hashlib.md5(passphrase.encode()).digest(), False)
    chain = block_enc(s, iv)
    out = chain
    n = len(plain)
    for g in range(n // 8):
        chain = block_enc(s, xor(plain[8 * g:8 * g + 8], chain))
        out += chain
    last = plain[8 * (n // 8):].ljust(7, b"\0") + bytes([n % 8])
    out += block_enc(s, xor(last, chain))
    return base64.b64encode(out).decode()


def decipher(passphrase, text):
    s = Schedule(hashlib.md5(passphrase.encode()).digest(), False)
    try:
        data = base64.b64decode(text, validate=True)
    except Exception:
        return None
    if len(data) < 16 or len(data) % 8:
        return None
    out = b""
    blocks = [data[i:i + 8] for i in range(0, len(data), 8)]
    for i in range(1, len(blocks)):
        p = xor(block_dec(s, blocks[i]), blocks[i - 1])
        if i < len(blocks) - 1:
            out += p
        elif p[7] > 7:
            return None
        else:
            out += p[:p[7]]
    return out


def run(argv):
    cmd = argv[0]
    if cmd == "encipher":
        return encipher(argv[1], binascii.unhexlify(argv[2]), binascii.unhexlify(argv[3]))
    r = decipher(argv[1], argv[2])
    return "UNCHANGED" if r is None else r.hex()


def main():
    check_textbook()
    cmd = sys.argv[1]
    if cmd == "batch":
        for line in sys.stdin:
            print(run(line.split(" ")[:4] if line.startswith("encipher") else line.rstrip("\n").split(" ", 2)))
        return
    if cmd == "constants":
        print("\n".join("%08X" % w for w in INIT))
    elif cmd == "encipher":
        print(encipher(sys.argv[2], binascii.unhexlify(sys.argv[3]), binascii.unhexlify(sys.argv[4])))
    elif cmd == "decipher":
        r = decipher(sys.argv[2], sys.argv[3])
        print("UNCHANGED" if r is None else r.hex())


main()
