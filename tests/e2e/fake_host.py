#!/usr/bin/env python3
"""The sandbox's fake web host.

Serves the test pages over HTTPS on 127.0.0.1:443 (and plain HTTP on :80), answers scripted
routes, and records every request. Tests drive it through a small control API on plain HTTP:

  POST /__control/reset            forget every route and record
  POST /__control/route            add a scripted answer (JSON, see Route)
  GET  /__control/requests         the recorded requests, oldest first
  POST /__control/down, /up        stop or restart listening on 443 and 80
  GET  /__control/ping             answers "pong"
"""

import argparse
import base64
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.routes = {}  # (method, path) -> route
        self.requests = []

    def reset(self):
        with self.lock:
            self.routes.clear()
            self.requests.clear()

    def add_route(self, route):
        with self.lock:
            self.routes[(route.get("method", "GET").upper(), route["path"])] = route

    def route_for(self, method, path):
        with self.lock:
            return self.routes.get((method, path))

    def record(self, entry):
        with self.lock:
            self.requests.append(entry)

    def snapshot(self):
        with self.lock:
            return list(self.requests)


STATE = State()
PAGES = "."

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".json": "application/json",
    ".css": "text/css",
    ".png": "image/png",
    ".txt": "text/plain; charset=utf-8",
}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeWebHost/1"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _send(self, status, body, content_type="text/plain; charset=utf-8", headers=None):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        sent = set()
        for name, value in (headers or {}).items():
            self.send_header(name, value)
            sent.add(name.lower())
        if "content-type" not in sent:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self._handle("GET")

    def do_POST(self):
        self._handle("POST")

    def do_PUT(self):
        self._handle("PUT")

    def do_DELETE(self):
        self._handle("DELETE")

    def do_OPTIONS(self):
        self._handle("OPTIONS")

    def do_HEAD(self):
        self._handle("HEAD")


class WebHandler(Handler):
    def _handle(self, method):
        body = self._read_body()
        path = self.path.split("?", 1)[0]
        STATE.record({
            "method": method,
            "host": self.headers.get("Host", ""),
            "scheme": "https" if isinstance(self.connection, ssl.SSLSocket) else "http",
            "path": self.path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("utf-8", "replace"),
            "body_base64": base64.b64encode(body).decode("ascii"),
            "time": time.time(),
        })
        route = STATE.route_for(method, path)
        if route is not None:
            self._answer_route(route)
            return
        self._serve_page(path)

    def _answer_route(self, route):
        delay = route.get("delay_ms", 0) / 1000.0
        if delay:
            time.sleep(delay)
        if route.get("close"):
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        body = route.get("body", "")
        if isinstance(body, str):
            body = body.encode("utf-8")
        stall = route.get("stall_ms", 0) / 1000.0
        self.send_response(int(route.get("status", 200)))
        headers = route.get("headers", {"Content-Type": "application/json"})
        for name, value in headers.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if stall:
            self.wfile.flush()
            time.sleep(stall)
        try:
            self.wfile.write(body)
        except OSError:
            pass

    def _serve_page(self, path):
        relative = os.path.normpath(path.lstrip("/")) if path != "/" else "index.html"
        if relative.startswith(".."):
            self._send(404, "not found")
            return
        base = os.path.join(PAGES, relative)
        for candidate in (base, base + ".html", os.path.join(base, "index.html")):
            if os.path.isfile(candidate):
                with open(candidate, "rb") as f:
                    data = f.read()
                kind = CONTENT_TYPES.get(os.path.splitext(candidate)[1], "application/octet-stream")
                self._send(200, data, kind)
                return
        self._send(404, "not found")


class WebServer(ThreadingHTTPServer):
    """A listener that does its TLS handshake on the request's own thread (a client that never
    finishes its handshake must not hold up the others) and can cut every open connection."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, tls):
        self.tls = tls
        self.active = set()
        self.active_lock = threading.Lock()
        super().__init__(address, WebHandler)

    def finish_request(self, request, client_address):
        with self.active_lock:
            self.active.add(request)
        try:
            if self.tls is not None:
                try:
                    request = self.tls.wrap_socket(request, server_side=True)
                except (ssl.SSLError, OSError):
                    return
                with self.active_lock:
                    self.active.add(request)
            self.RequestHandlerClass(request, client_address, self)
        except OSError:
            pass
        finally:
            with self.active_lock:
                self.active.discard(request)
            try:
                request.close()
            except OSError:
                pass

    def cut_connections(self):
        with self.active_lock:
            sockets = list(self.active)
        for sock in sockets:
            try:
                sock.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class Listeners:
    """The web listeners, which the control API can take down and bring back."""

    def __init__(self, cert, key, sni):
        self.cert, self.key, self.sni = cert, key, sni
        self.servers = []
        self.lock = threading.Lock()

    def _tls_context(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.cert, self.key)
        others = {}
        for name, (cert, key) in self.sni.items():
            other = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            other.load_cert_chain(cert, key)
            others[name] = other

        def pick(sock, server_name, _):
            if server_name in others:
                sock.context = others[server_name]

        context.sni_callback = pick
        return context

    def up(self):
        with self.lock:
            if self.servers:
                return
            self.servers = [WebServer(("127.0.0.1", 443), self._tls_context()),
                            WebServer(("127.0.0.1", 80), None)]
            for server in self.servers:
                threading.Thread(target=server.serve_forever, daemon=True).start()

    def down(self):
        with self.lock:
            for server in self.servers:
                server.shutdown()
                server.server_close()
                server.cut_connections()
            self.servers = []


LISTENERS = None


class ControlHandler(Handler):
    def _handle(self, method):
        body = self._read_body()
        path = self.path.split("?", 1)[0]
        if method == "GET" and path == "/__control/ping":
            self._send(200, "pong")
        elif method == "GET" and path == "/__control/requests":
            self._send(200, json.dumps(STATE.snapshot()), "application/json")
        elif method == "POST" and path == "/__control/reset":
            STATE.reset()
            self._send(200, "ok")
        elif method == "POST" and path == "/__control/route":
            try:
                route = json.loads(body)
                if not isinstance(route, dict) or "path" not in route:
                    raise ValueError("a route needs a path")
            except ValueError as error:
                self._send(400, "bad route: %s" % error)
                return
            STATE.add_route(route)
            self._send(200, "ok")
        elif method == "POST" and path == "/__control/down":
            LISTENERS.down()
            self._send(200, "ok")
        elif method == "POST" and path == "/__control/up":
            LISTENERS.up()
            self._send(200, "ok")
        else:
            self._send(404, "no such control call")


def main():
    global PAGES, LISTENERS
    parser = argparse.ArgumentParser()
    parser.add_argument("--pages", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--sni", action="append", default=[], help="NAME=CERT:KEY")
    parser.add_argument("--control-port", type=int, default=8000)
    args = parser.parse_args()
    PAGES = os.path.abspath(args.pages)
    sni = {}
    for item in args.sni:
        name, files = item.split("=", 1)
        cert, key = files.split(":", 1)
        sni[name] = (cert, key)
    LISTENERS = Listeners(args.cert, args.key, sni)
    LISTENERS.up()
    control = ThreadingHTTPServer(("127.0.0.1", args.control_port), ControlHandler)
    control.daemon_threads = True
    control.serve_forever()


if __name__ == "__main__":
    main()
