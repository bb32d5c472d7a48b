#!/usr/bin/python3
"""A 900 MHz pendant programmer on a pseudo-terminal.

Opens a pseudo-terminal pair and prints the device on the first line of
standard output. Every byte received is appended to the record file. The
programmer answers its commands, each ended by CR:

    CR alone          "READY" CR
    "MD 10"           "10 - " + the output mode + CR (no answer with mode "--")
    "MM 10 xx"        "OK" CR, and xx becomes the output mode
    "MM 04 xxxxxx"    "OK" CR

    pendant_programmer.py BEHAVIOUR MODE RECORD_FILE

BEHAVIOUR is "answer", "silent" (answers nothing) or "junk" (answers nothing
and sends "x" without end). MODE is the output mode it starts in. Each line
written to its standard input holds bytes in hexadecimal that it sends at
once, unasked (readouts of transmitters). It ends when its standard input
closes.
"""
import os
import pty
import select
import sys
import termios
import tty


def main():
    behaviour, mode, record_path = sys.argv[1], sys.argv[2].encode("ascii"), sys.argv[3]
    record = open(record_path, "ab", buffering=0)
    master, slave = pty.openpty()
    tty.setraw(slave, termios.TCSANOW)
    os.set_blocking(master, False)
    sys.stdout.write(os.ttyname(slave) + "\n")
    sys.stdout.flush()
    pending = b""
    commands = b""
    while True:
        writers = [master] if behaviour == "junk" else []
        ready, writable, _ = select.select([master, sys.stdin], writers, [], 0.05 if writers else 1.0)
        if sys.stdin in ready:
            chunk = os.read(sys.stdin.fileno(), 4096)
            if not chunk:
                return
            commands += chunk
            while b"\n" in commands:
                line, commands = commands.split(b"\n", 1)
                data = bytes.fromhex(line.decode("ascii"))
                while data:
                    try:
                        data = data[os.write(master, data):]
                    except BlockingIOError:
                        select.select([], [master], [], 1.0)
        if writable:
            try:
                os.write(master, b"x" * 16)
            except (BlockingIOError, OSError):
                pass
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
        while b"\r" in pending:
            command, pending = pending.split(b"\r", 1)
            if behaviour != "answer":
                continue
            answer = b""
            if command == b"":
                answer = b"READY\r"
            elif command == b"MD 10":
                answer = b"" if mode == b"--" else b"10 - " + mode + b"\r"
            elif command.startswith(b"MM 10 "):
                mode = command[6:8]
                answer = b"OK\r"
            elif command.startswith(b"MM 04 "):
                answer = b"OK\r"
            try:
                os.write(master, answer)
            except BlockingIOError:
                pass


if __name__ == "__main__":
    main()
