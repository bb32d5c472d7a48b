#!/usr/bin/python3
"""Builds TNPP packets (CRC-16/ARC from crcmod, low byte first) and siren
acknowledgements (CRC-16/MODBUS) in the C escapes of the session files.

  tnpp_packet.py packet DEST INERTIA ORIGIN SERIAL BLOCK [BLOCK...] [--stx-missing]
  tnpp_packet.py siren-ack [SECOND_BYTE]
  tnpp_packet.py siren-frame COMMAND ADDRESS PARAMETER

Blocks are given as Python string literals' contents (\\x escapes allowed).
"""
import sys

import crcmod.predefined

ARC = crcmod.predefined.mkCrcFun("crc-16")
MODBUS = crcmod.predefined.mkCrcFun("modbus")


def low_first(v):
    return bytes([v & 0xFF, v >> 8])


def escape(data):
    out = ""
    for b in data:
        c = chr(b)
        if c == "\r":
            out += "\\r"
        elif c == "\\":
            out += "\\\\"
        elif c == " ":
            out += "\\s"
        elif 32 < b < 127:
            out += c
        else:
            # Always two hex digits: the escape never swallows what follows.
            out += "\\x%02x" % b
    return out


def packet(dest, inertia, origin, serial, blocks, stx=True):
    body = b"\x01" + dest.encode() + inertia.encode() + origin.encode() + serial.encode()
    if stx:
        body += b"\x02"
    body += b"\x17".join(blocks) + b"\x03"
    return body + low_first(ARC(body))


def main(argv):
    if argv[0] == "packet":
        stx = "--stx-missing" not in argv
        args = [a for a in argv[1:] if a != "--stx-missing"]
        blocks = [a.encode("latin-1").decode("unicode_escape").encode("latin-1") for a in args[4:]]
        print(escape(packet(args[0], args[1], args[2], args[3], blocks, stx)))
    elif argv[0] == "siren-ack":
        second = int(argv[1], 0) if len(argv) > 1 else 0x81
        frame = bytes([2, second] + [0] * 15)
        print(escape(frame + low_first(MODBUS(frame))))
    elif argv[0] == "siren-frame":
        command, address, parameter = (int(a, 0) for a in argv[1:4])
        frame = bytes([2, 1, 1, command, 12, 255, 255, 240 + address // 256, address % 256, 255, 255, 0, 0,
                       parameter, 255, 255, 255])
        print(escape(frame + low_first(MODBUS(frame))))


if __name__ == "__main__":
    main(sys.argv[1:])
