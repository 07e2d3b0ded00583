#!/usr/bin/env python3
"""Local HTTP, HTTPS and proxy stand-in for the tests (driven by qvTESTHttpStandIn.h).

Three listeners on 127.0.0.1, each on a port the system picks:
  http   plain HTTP server
  https  the same server behind TLS (certificate and key given on the command line)
  proxy  an HTTP proxy: forwards absolute-URI requests and tunnels CONNECT, to loopback only;
         can demand authentication (407 with chosen Proxy-Authenticate values) and can answer
         CONNECT with a chosen status and extra headers.

Control runs over standard input and output, one JSON object a line. On start the stand-in
writes {"event": "ready", "http": p, "https": p, "proxy": p}. Every command gets one reply
line {"ok": true, ...} or {"ok": false, "error": text}. Commands:
  {"cmd": "reply", "path": "/p", "reply": R}   answer requests for path /p (query ignored; "*"
                                               is the default for every path) with R:
      status (int), headers ([[name, value], ...], repeats allowed), body_b64, chunks_b64
      (list: body sent piece by piece, flushed, chunk_delay_ms apart), no_length (bool: send
      no Content-Length), action ("answer", "stall": read the request and keep the
      connection open without answering until released or stopped, "close": close without
      answering, "hold": read the request, wait until released, then answer it with R; the
      reply of a request is the one set when it arrived)
  {"cmd": "proxy", "challenges": [...], "connect_status": 200, "connect_headers": [[n, v]]}
  {"cmd": "requests"}   -> {"ok": true, "requests": [record, ...]} in arrival order
  {"cmd": "clear"}      forget the recorded requests
  {"cmd": "release"}    let every stalled request end (without an answer) and every held one
                        be answered; setting a new stalling or holding reply re-arms both
  {"cmd": "quit"}
A record: listener, method, target (as on the request line), path (without query), headers
([[name, value]] as received), body_b64, fields ([[name, value]] of a multipart form, in order).
Only loopback traffic: the proxy refuses any other destination with 403.
"""
import base64
import http.server
import json
import select
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

LOOPBACK_NAMES = ("127.0.0.1", "localhost", "::1", "[::1]")
MAX_HEADER_LINES = 200


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.records = []
        self.replies = {}
        self.proxy = {"challenges": [], "connect_status": 200, "connect_headers": []}
        self.release = threading.Event()
        self.stop = threading.Event()

    def record(self, entry):
        with self.lock:
            self.records.append(entry)

    def reply_for(self, path):
        with self.lock:
            return self.replies.get(path) or self.replies.get("*")


STATE = State()


def b64(data):
    return base64.b64encode(data).decode("ascii")


def multipart_fields(content_type, body):
    if not content_type or "multipart/form-data" not in content_type:
        return []
    boundary = None
    for piece in content_type.split(";"):
        piece = piece.strip()
        if piece.lower().startswith("boundary="):
            boundary = piece[len("boundary="):].strip('"')
    if not boundary:
        return []
    fields = []
    for part in body.split(b"--" + boundary.encode()):
        if part.startswith(b"\r\n"):
            part = part[2:]
        if part.endswith(b"\r\n"):
            part = part[:-2]
        if not part or part.startswith(b"--"):
            continue
        head, _, content = part.partition(b"\r\n\r\n")
        name = None
        for line in head.decode("latin-1").split("\r\n"):
            if line.lower().startswith("content-disposition:"):
                for attr in line.split(";"):
                    attr = attr.strip()
                    if attr.startswith("name="):
                        name = attr[5:].strip('"')
        if name is not None:
            fields.append([name, content.decode("utf-8", "replace")])
    return fields


class ServerHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    listener = "http"

    def log_message(self, *args):
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().strip().split(b";")[0] or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        return self.rfile.read(length) if length > 0 else b""

    def handle_any(self):
        body = self.read_body()
        path = urllib.parse.urlsplit(self.path).path
        STATE.record({
            "listener": self.listener,
            "method": self.command,
            "target": self.path,
            "path": path,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body_b64": b64(body),
            "fields": multipart_fields(self.headers.get("Content-Type"), body),
        })
        reply = STATE.reply_for(path) or {"status": 404, "body_b64": b64(b"not found\n")}
        action = reply.get("action", "answer")
        if action == "close":
            self.close_connection = True
            return
        if action in ("stall", "hold"):
            while not (STATE.release.is_set() or STATE.stop.is_set()):
                STATE.release.wait(0.05)
            if action == "stall" or STATE.stop.is_set():
                self.close_connection = True
                return
        chunks = [base64.b64decode(c) for c in reply.get("chunks_b64", [])]
        if not chunks:
            chunks = [base64.b64decode(reply.get("body_b64", ""))]
        self.send_response_only(int(reply.get("status", 200)))
        for name, value in reply.get("headers", []):
            self.send_header(name, value)
        if not reply.get("no_length"):
            self.send_header("Content-Length", str(sum(len(c) for c in chunks)))
        self.send_header("Connection", "close")
        self.end_headers()
        delay = reply.get("chunk_delay_ms", 0) / 1000.0
        for index, chunk in enumerate(chunks):
            if index > 0 and delay:
                time.sleep(delay)
            self.wfile.write(chunk)
            self.wfile.flush()
        self.close_connection = True

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_PATCH = handle_any


class TLSServerHandler(ServerHandler):
    listener = "https"

    def setup(self):
        try:
            self.request = self.server.tls.wrap_socket(self.request, server_side=True)
            self.tls_failed = False
        except (ssl.SSLError, OSError):
            self.tls_failed = True
        super().setup()

    def handle(self):
        if not self.tls_failed:
            super().handle()


class ProxyHandler(socketserver.StreamRequestHandler):
    def send(self, status, reason, headers, body=b""):
        lines = ["HTTP/1.1 %d %s" % (status, reason)]
        lines += ["%s: %s" % (n, v) for n, v in headers]
        self.connection.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)

    def handle(self):
        first = self.rfile.readline(65537).decode("latin-1").strip()
        if not first:
            return
        headers = []
        for _ in range(MAX_HEADER_LINES):
            line = self.rfile.readline(65537).decode("latin-1").rstrip("\r\n")
            if not line:
                break
            name, _, value = line.partition(":")
            headers.append([name.strip(), value.strip()])
        parts = first.split()
        if len(parts) != 3:
            self.send(400, "Bad Request", [["Content-Length", "0"], ["Connection", "close"]])
            return
        method, target = parts[0], parts[1]
        lookup = {n.lower(): v for n, v in headers}
        length = int(lookup.get("content-length", "0") or "0")
        body = self.rfile.read(length) if method != "CONNECT" and length > 0 else b""
        STATE.record({"listener": "proxy", "method": method, "target": target,
                      "path": urllib.parse.urlsplit(target).path if method != "CONNECT" else "",
                      "headers": headers, "body_b64": b64(body), "fields": []})
        with STATE.lock:
            config = dict(STATE.proxy)
        if config["challenges"] and "proxy-authorization" not in lookup:
            self.send(407, "Proxy Authentication Required",
                      [["Proxy-Authenticate", c] for c in config["challenges"]] +
                      [["Content-Length", "0"], ["Connection", "close"]])
            return
        if method == "CONNECT":
            self.tunnel(target, config)
        else:
            self.forward(method, target, headers, body)

    def open_upstream(self, host, port):
        if host not in LOOPBACK_NAMES:
            self.send(403, "Forbidden", [["Content-Length", "0"], ["Connection", "close"]])
            return None
        try:
            return socket.create_connection((host.strip("[]"), port), timeout=10)
        except OSError:
            self.send(502, "Bad Gateway", [["Content-Length", "0"], ["Connection", "close"]])
            return None

    def tunnel(self, target, config):
        status = int(config.get("connect_status", 200))
        extra = config.get("connect_headers", [])
        if status != 200:
            self.send(status, "Refused", extra + [["Content-Length", "0"], ["Connection", "close"]])
            return
        host, _, port = target.rpartition(":")
        upstream = self.open_upstream(host, int(port))
        if upstream is None:
            return
        self.send(200, "Connection established", extra)
        self.relay(upstream)

    def forward(self, method, target, headers, body):
        url = urllib.parse.urlsplit(target)
        upstream = self.open_upstream(url.hostname or "", url.port or 80)
        if upstream is None:
            return
        path = url.path or "/"
        if url.query:
            path += "?" + url.query
        skip = ("proxy-authorization", "proxy-connection", "connection")
        lines = ["%s %s HTTP/1.1" % (method, path)]
        lines += ["%s: %s" % (n, v) for n, v in headers if n.lower() not in skip]
        lines.append("Connection: close")
        upstream.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)
        self.relay(upstream)

    def relay(self, upstream):
        client = self.connection
        sockets = [client, upstream]
        try:
            while not STATE.stop.is_set():
                readable, _, _ = select.select(sockets, [], [], 0.1)
                for sock in readable:
                    data = sock.recv(65536)
                    if not data:
                        return
                    (upstream if sock is client else client).sendall(data)
        except OSError:
            pass
        finally:
            upstream.close()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


class ProxyServer(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


def answer(payload):
    sys.stdout.write(json.dumps(payload) + "\n")
    sys.stdout.flush()


def control():
    for line in sys.stdin:
        try:
            command = json.loads(line)
            kind = command.get("cmd")
            if kind == "reply":
                with STATE.lock:
                    STATE.replies[command["path"]] = command["reply"]
                if command["reply"].get("action") in ("stall", "hold"):
                    STATE.release.clear()
                answer({"ok": True})
            elif kind == "proxy":
                with STATE.lock:
                    STATE.proxy = {"challenges": command.get("challenges", []),
                                   "connect_status": command.get("connect_status", 200),
                                   "connect_headers": command.get("connect_headers", [])}
                answer({"ok": True})
            elif kind == "requests":
                with STATE.lock:
                    answer({"ok": True, "requests": list(STATE.records)})
            elif kind == "clear":
                with STATE.lock:
                    STATE.records = []
                answer({"ok": True})
            elif kind == "release":
                STATE.release.set()
                answer({"ok": True})
            elif kind == "quit":
                answer({"ok": True})
                return
            else:
                answer({"ok": False, "error": "unknown command"})
        except Exception as error:  # a bad command must not end the stand-in
            answer({"ok": False, "error": str(error)})


def main():
    certificate, key = sys.argv[1], sys.argv[2]
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(certificate, key)
    http_server = Server(("127.0.0.1", 0), ServerHandler)
    https_server = Server(("127.0.0.1", 0), TLSServerHandler)
    https_server.tls = tls
    proxy_server = ProxyServer(("127.0.0.1", 0), ProxyHandler)
    servers = [http_server, https_server, proxy_server]
    for server in servers:
        threading.Thread(target=server.serve_forever, args=(0.1,), daemon=True).start()
    answer({"event": "ready", "http": http_server.server_address[1],
            "https": https_server.server_address[1], "proxy": proxy_server.server_address[1]})
    control()
    STATE.stop.set()
    for server in servers:
        server.shutdown()
        server.server_close()


if __name__ == "__main__":
    main()
