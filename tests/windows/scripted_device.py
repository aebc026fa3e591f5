#!/usr/bin/env python3
"""A phone stand-in with a fixed answer, for the replies the real device simulator does not
give: a chosen status with a body, after a chosen delay. Serves each request on its own
thread, writes the chosen port to --port-file and one JSON line per request to --log
(arrival and reply times in seconds since the epoch)."""
import argparse
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--status", type=int, default=200)
    p.add_argument("--reason", default="OK")
    p.add_argument("--body", default="")
    p.add_argument("--body-hex", help="the body as hex, for bytes argv cannot carry (NUL)")
    p.add_argument("--delay", type=float, default=0.0)
    p.add_argument("--lifetime", type=float, default=600.0)
    args = p.parse_args()
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        def do_POST(self):
            arrived = time.time()
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            time.sleep(args.delay)
            payload = bytes.fromhex(args.body_hex) if args.body_hex else args.body.encode()
            self.send_response(args.status, args.reason)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            with lock, open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"path": self.path, "arrived": arrived,
                                      "replied": time.time(),
                                      "body": body.decode("utf-8", "replace")}) + "\n")

        def log_message(self, *unused):
            pass

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    with open(args.port_file, "w") as f:
        f.write(str(server.server_address[1]))
    threading.Timer(args.lifetime, server.shutdown).start()  # never outlives a stuck run
    server.serve_forever()


if __name__ == "__main__":
    main()
