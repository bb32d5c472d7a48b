#!/usr/bin/python3
"""Scripted serial equipment on a pseudo-terminal.

Opens a pseudo-terminal pair, prints the device the server is to open on the
first line of standard output, then answers queries: whenever the bytes
received since the last answer end with a rule's query, the rule's answer is
sent (rules are tried in order; a rule with "times" is used that many times
only). Every byte received is appended to the record file as it arrives.

    serial_peer.py RULES_JSON RECORD_FILE

RULES_JSON is a file holding [{"on": "...", "send": "...", "times": n}, ...]
with texts in which each character stands for the byte of its code
(Latin-1), so "\\u0031" is the byte 49. Each line written to its standard
input holds bytes in hexadecimal that the peer sends at once, unasked (the
equipment reporting on its own). The peer ends on SIGTERM or when its
standard input closes.
"""
import json
import os
import pty
import select
import sys
import termios
import tty


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        rules = json.load(f)
    for r in rules:
        r["on"] = r["on"].encode("latin-1")
        r["send"] = r.get("send", "").encode("latin-1")
        r["left"] = r.get("times", -1)
    record = open(sys.argv[2], "ab", buffering=0)
    master, slave = pty.openpty()
    tty.setraw(slave, termios.TCSANOW)
    # The peer keeps its own end of the device open, so the line stays up
    # while the server closes and opens it again.
    sys.stdout.write(os.ttyname(slave) + "\n")
    sys.stdout.flush()
    pending = b""
    commands = b""
    while True:
        ready, _, _ = select.select([master, sys.stdin], [], [], 1.0)
        if sys.stdin in ready:
            chunk = os.read(sys.stdin.fileno(), 4096)
            if not chunk:
                return
            commands += chunk
            while b"\n" in commands:
                line, commands = commands.split(b"\n", 1)
                data = bytes.fromhex(line.decode("ascii"))
                while data:
                    data = data[os.write(master, data):]
        if master not in ready:
            continue
        try:
            data = os.read(master, 4096)
        except OSError:
            continue
        if not data:
            continue
        record.write(data)
        pending += data
        for r in rules:
            if r["left"] != 0 and r["on"] and pending.endswith(r["on"]):
                if r["send"]:
                    os.write(master, r["send"])
                if r["left"] > 0:
                    r["left"] -= 1
                pending = b""
                break


if __name__ == "__main__":
    main()
