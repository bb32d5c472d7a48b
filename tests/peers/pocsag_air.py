#!/usr/bin/python3
"""Reference POCSAG encoder and baseband renderer for the transmitter tests.

Written from ITU-R M.584 independently of the server's encoder:

  pocsag_air.py words <capcode> <function> alpha|numeric <text>
      prints the codewords a transmitter sends after its preamble, 8-digit hex,
      space separated (batches of the sync word and 16 codewords).
  pocsag_air.py render <baud> <hex words...>
      writes 16-bit little-endian mono samples at 22050 samples/s to stdout:
      576 alternating preamble bits, then the words most significant bit
      first, bit 1 a negative level.
"""
import struct
import sys

SYNC = 0x7CD215D8
IDLE = 0x7A89C197
# BCH(31,21) generator polynomial g(x) = x^10 + x^9 + x^8 + x^6 + x^5 + x^3 + 1
GEN = (1 << 10) | (1 << 9) | (1 << 8) | (1 << 6) | (1 << 5) | (1 << 3) | 1


def bch_word(bits21):
    """31-bit codeword from 21 information bits, plus even parity bit."""
    # Polynomial division of m(x) * x^10 by g(x), bit by bit.
    rem = 0
    for i in range(20, -1, -1):
        feedback = ((bits21 >> i) & 1) ^ ((rem >> 9) & 1)
        rem = (rem << 1) & 0x3FF
        if feedback:
            rem ^= GEN & 0x3FF
    word = (bits21 << 11) | (rem << 1)
    parity = bin(word).count("1") % 2
    return word | parity


def message_bits(kind, text):
    bits = []
    if kind == "numeric":
        table = {str(d): d for d in range(10)}
        table.update({" ": 0xC, "-": 0xD, "U": 0xB, "*": 0xA, "]": 0xE, "[": 0xF})
        for ch in text:
            v = table[ch]
            bits += [(v >> i) & 1 for i in range(4)]  # least significant bit first
        while len(bits) % 20:
            bits += [(0xC >> i) & 1 for i in range(4)]  # space
    else:
        if not text:
            return []
        for ch in text.encode("latin-1") + b"\x04":
            bits += [(ch >> i) & 1 for i in range(7)]
        while len(bits) % 20:
            bits.append(0)
    return bits


def words(capcode, function, kind, text):
    address = bch_word(((capcode >> 3) << 2) | function)  # flag bit 0
    msg = message_bits(kind, text)
    codewords = [address]
    for i in range(0, len(msg), 20):
        v = 1  # flag bit 1: message
        for b in msg[i:i + 20]:
            v = (v << 1) | b
        codewords.append(bch_word(v))
    frame = capcode & 7
    stream = [IDLE] * (2 * frame) + codewords + [IDLE]
    while len(stream) % 16:
        stream.append(IDLE)
    out = []
    for i in range(0, len(stream), 16):
        out.append(SYNC)
        out += stream[i:i + 16]
    return out


def render(baud, hexwords):
    rate = 22050
    bits = [1, 0] * 288
    for w in hexwords:
        v = int(w, 16)
        bits += [(v >> (31 - i)) & 1 for i in range(32)]
    bits += [1, 0] * 32  # a tail so the decoder sees the last word end
    out = bytearray()
    t = 0.0
    per_bit = rate / baud
    n = 0
    for b in bits:
        t += per_bit
        level = -12000 if b else 12000
        while n < int(t):
            out += struct.pack("<h", level)
            n += 1
    out += struct.pack("<h", 0) * (rate // 10)
    sys.stdout.buffer.write(bytes(out))


def main():
    if sys.argv[1] == "words":
        capcode, function, kind = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
        text = sys.argv[5] if len(sys.argv) > 5 else ""
        print(" ".join("%08X" % w for w in words(capcode, function, kind, text)))
    elif sys.argv[1] == "render":
        render(int(sys.argv[2]), sys.argv[3:])
    else:
        sys.exit("unknown command")


if __name__ == "__main__":
    main()
