#!/usr/bin/python3
"""An SMTP server for the networking tests (aiosmtpd), on 127.0.0.1 with an
ephemeral port printed as "PORT n" once it listens.

Usage: smtp_fixture.py DIR
Every accepted message is written to DIR as message-N.eml (the data as
received, after the server removed the dot-stuffing) and message-N.env (the
envelope: the MAIL FROM address, then one RCPT TO address a line).
Recipients that begin with "refused" are refused with 550.  Ends on SIGTERM.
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

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address.startswith("refused"):
            return "550 No such user here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            base = os.path.join(self.directory, "message-%d" % self.count)
        with open(base + ".env.tmp", "w") as f:
            f.write(envelope.mail_from + "\n")
            for rcpt in envelope.rcpt_tos:
                f.write(rcpt + "\n")
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        os.rename(base + ".env.tmp", base + ".env")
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
