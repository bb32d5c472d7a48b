#!/usr/bin/python3
"""A second IMAP client for the mail tests: puts mails in by APPEND with a
chosen INTERNALDATE and reads UIDs and flags back, over STARTTLS.

    imap_client.py PORT CAFILE USER PASSWORD append   < JSON list of {raw_b64, date, flags}
    imap_client.py PORT CAFILE USER PASSWORD flags    (prints "UID FLAGS..." per mail)
    imap_client.py PORT CAFILE USER PASSWORD expunge UID
The password comes from the environment IMAP_TEST_PASSWORD when given as "-".
"""
import base64
import imaplib
import json
import os
import re
import ssl
import sys


def connect(port, cafile, user, password):
    ctx = ssl.create_default_context(cafile=cafile)
    conn = imaplib.IMAP4("127.0.0.1", int(port))
    conn.starttls(ssl_context=ctx)
    conn.login(user, password)
    conn.select("INBOX")
    return conn


def main():
    port, cafile, user, password, command = sys.argv[1:6]
    if password == "-":
        password = os.environ["IMAP_TEST_PASSWORD"]
    conn = connect(port, cafile, user, password)
    if command == "append":
        for mail in json.load(sys.stdin):
            raw = base64.b64decode(mail["raw_b64"])
            flags = mail.get("flags") or None
            typ, data = conn.append("INBOX", flags, '"' + mail["date"] + '"', raw)
            if typ != "OK":
                print("0")
                continue
            m = re.search(rb"APPENDUID \d+ (\d+)", data[0] or b"")
            print(m.group(1).decode() if m else "0")
    elif command == "flags":
        typ, data = conn.uid("FETCH", "1:*", "(UID FLAGS)")
        for item in data:
            if not item:
                continue
            text = item.decode() if isinstance(item, bytes) else item[0].decode()
            m = re.search(r"UID (\d+)", text)
            f = re.search(r"FLAGS \(([^)]*)\)", text)
            if m:
                print(m.group(1), f.group(1) if f else "")
    elif command == "expunge":
        conn.uid("STORE", sys.argv[6], "+FLAGS.SILENT", "(\\Deleted)")
        conn.uid("EXPUNGE", sys.argv[6])
    conn.logout()


if __name__ == "__main__":
    main()
