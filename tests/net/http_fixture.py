#!/usr/bin/python3
"""An HTTP server for the networking tests (python3's http.server), on
127.0.0.1 with an ephemeral port printed as "PORT n" once it listens.

HTTP/1.1 with keep-alive.  Paths:
  /file.bin      the bytes of FILE (argument 1) with Content-Length
  /empty         Content-Length: 0
  /lower         the same body as /file.bin, header spelt content-length
  /nolength      a body without Content-Length, then the connection closes
  /short         Content-Length 1000 but 10 bytes, then the connection closes
  /missing       404 whose reason text says 200
  /echo-host     the Host header of the request as the body
Ends on SIGTERM.
"""
import http.server
import signal
import sys

BODY = b""


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self, data, header="Content-Length"):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header(header, str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/file.bin":
            self.body(BODY)
        elif self.path == "/empty":
            self.body(b"")
        elif self.path == "/lower":
            self.body(BODY, "content-length")
        elif self.path == "/echo-host":
            self.body(self.headers.get("Host", "").encode())
        elif self.path == "/nolength":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.end_headers()
            self.wfile.write(b"no length here\n")
            self.close_connection = True
        elif self.path == "/short":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
        else:
            self.send_response(404, "Not Found, although this reason says 200")
            self.send_header("Content-Length", "0")
            self.end_headers()


def main():
    global BODY
    with open(sys.argv[1], "rb") as f:
        BODY = f.read()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever(poll_interval=0.2)


if __name__ == "__main__":
    main()
