#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for the download tests.

http_server.py --root <folder> --port-file <file> [--log <file>] [--rule <path>=<action>]...

Serves the files below <folder> (GET and HEAD, "Range: bytes=N-" answered
with 206 and a Content-Range), writes the port it listens on into
<port-file> once it accepts connections, and appends one line per request
to <log>: "<method> <path> <range or -> <status> <body bytes sent>".
It runs until it is killed.

Rules change what one path (the request path without its query) answers:
  404               answers 404 Not Found
  redirect:<url>    answers 302 with Location <url>
  ignore-range      answers every GET with 200 and the whole file
  bad-range         answers a ranged GET with 206 and a Content-Range that
                    starts at byte 0 (the whole file)
  drop:<fraction>   the first GET of the path sends <fraction> (0..1) of the
                    body it owes and then closes the connection; later GETs
                    are served whole
  auth:<user>:<pw>  answers 401 unless the request carries Basic
                    credentials <user>:<pw>
  slow:<ms>         waits <ms> milliseconds between blocks of 16 KiB
Several rules for one path are given as several --rule options.
"""
import argparse
import base64
import http.server
import os
import socketserver
import sys
import threading
import time
import urllib.parse


class Rules:
    def __init__(self, specs):
        self.by_path = {}
        self.dropped = set()
        self.lock = threading.Lock()
        for spec in specs:
            path, _, action = spec.partition("=")
            if not path.startswith("/"):
                path = "/" + path
            self.by_path.setdefault(path, []).append(action)

    def actions(self, path):
        return self.by_path.get(path, [])

    def take_drop(self, path):
        """True the first time a drop rule of `path` is asked for."""
        with self.lock:
            if path in self.dropped:
                return False
            self.dropped.add(path)
            return True


def make_handler(root, rules, log_path, log_lock):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):  # no stderr chatter
            pass

        def note(self, status, sent):
            if not log_path:
                return
            line = "%s %s %s %d %d\n" % (self.command, self.path, self.headers.get("Range", "-"), status, sent)
            with log_lock:
                with open(log_path, "a") as log:
                    log.write(line)

        def answer_empty(self, status, headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", "0")
            self.end_headers()
            self.note(status, 0)

        def do_HEAD(self):
            self.serve(False)

        def do_GET(self):
            self.serve(True)

        def serve(self, with_body):
            path = urllib.parse.urlsplit(self.path).path
            actions = rules.actions(path)
            options = {}
            for action in actions:
                name, _, value = action.partition(":")
                options[name] = value
            if "auth" in options:
                expected = "Basic " + base64.b64encode(options["auth"].encode()).decode()
                if self.headers.get("Authorization") != expected:
                    return self.answer_empty(401, [("WWW-Authenticate", 'Basic realm="qiv"')])
            if "404" in options:
                return self.answer_empty(404)
            if "redirect" in options:
                return self.answer_empty(302, [("Location", options["redirect"])])
            local = os.path.normpath(os.path.join(root, urllib.parse.unquote(path).lstrip("/")))
            if not local.startswith(os.path.abspath(root)) or not os.path.isfile(local):
                return self.answer_empty(404)
            with open(local, "rb") as f:
                data = f.read()
            start = 0
            ranged = False
            wanted = self.headers.get("Range", "")
            if wanted.startswith("bytes=") and wanted.endswith("-") and "ignore-range" not in options:
                try:
                    start = int(wanted[6:-1])
                    ranged = 0 <= start < len(data)
                except ValueError:
                    ranged = False
                if not ranged:
                    start = 0
            if ranged and "bad-range" in options:
                start = 0
            body = data[start:]
            status = 206 if ranged else 200
            self.send_response(status)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Accept-Ranges", "bytes")
            if ranged:
                self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
            self.end_headers()
            if not with_body:
                return self.note(status, 0)
            limit = len(body)
            dropping = "drop" in options and self.command == "GET" and rules.take_drop(path)
            if dropping:
                limit = int(len(body) * float(options["drop"]))
            pause = int(options.get("slow", "0")) / 1000.0
            sent = 0
            try:
                while sent < limit:
                    block = body[sent:min(limit, sent + 16384)]
                    self.wfile.write(block)
                    self.wfile.flush()
                    sent += len(block)
                    if pause:
                        time.sleep(pause)
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.note(status, sent)
            if dropping:
                self.close_connection = True
                try:
                    self.connection.shutdown(2)
                except OSError:
                    pass

    return Handler


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log")
    parser.add_argument("--rule", action="append", default=[])
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    server = Server(("127.0.0.1", 0), make_handler(root, Rules(args.rule), args.log, threading.Lock()))
    port_file = args.port_file + ".tmp"
    with open(port_file, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file, args.port_file)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
