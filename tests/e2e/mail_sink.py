#!/usr/bin/python3
"""A mail sink for the action-mail tests: an aiosmtpd SMTP server on
127.0.0.1 with a port of its own, printed as "PORT n" once it listens.

Usage: mail_sink.py DIR
Message N is written to DIR as message-N.eml (the data as received) and
message-N.env (the MAIL FROM address, then one RCPT TO address a line);
the .eml file appears last, complete.  Ends on SIGTERM.
"""
import os
import signal
import socket
import sys
import threading

from aiosmtpd.controller import Controller


class Handler:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            base = os.path.join(self.directory, "message-%d" % self.count)
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n")
            for rcpt in envelope.rcpt_tos:
                f.write(rcpt + "\n")
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 Message accepted for delivery"


def main():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    controller = Controller(Handler(sys.argv[1]), hostname="127.0.0.1", port=port)
    controller.start()
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    print("PORT %d" % port, flush=True)
    done.wait()
    controller.stop()


if __name__ == "__main__":
    main()
