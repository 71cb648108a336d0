#!/usr/bin/python3
"""An FTP server for the networking tests (pyftpdlib), on 127.0.0.1.

Usage: ftp_fixture.py ROOT [MASQUERADE]
Serves ROOT to the user "quarvel" with the password "s3cret" (and anonymous
read access), on an ephemeral port that it prints as "PORT n" once it
listens.  With MASQUERADE, passive replies name that address instead of
127.0.0.1 (the client must connect to its control peer all the same).
Ends on SIGTERM.
"""
import signal
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    root = sys.argv[1]
    authorizer = DummyAuthorizer()
    authorizer.add_user("quarvel", "s3cret", root, perm="elr")
    authorizer.add_anonymous(root, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    handler.passive_ports = None
    if len(sys.argv) > 2:
        handler.masquerade_address = sys.argv[2]
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    signal.signal(signal.SIGTERM, lambda *_: server.close_all() or sys.exit(0))
    print("PORT %d" % port, flush=True)
    server.serve_forever(timeout=0.5)


if __name__ == "__main__":
    main()
