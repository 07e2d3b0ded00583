#!/usr/bin/env python3
"""Stand-ins of the web API on loopback addresses at port 443, for the unblocking tests.

    qvDISCUnblockStandIn.py <certificate> <key> <record file> <address>=<status|close> ...

Each address listens on port 443. A number answers every HTTPS request with that status;
"close" takes the connection and closes it without TLS. Every connection or request appends
one line "<address> <Host header> <path>" ("<address> - -" for a closed connection) to the
record file, which starts with "ready" once every listener is bound. Runs until it is
terminated.
"""
import http.server
import socketserver
import ssl
import sys
import threading

lock = threading.Lock()
# A test's stand-ins bind the addresses the previous test's just left.
socketserver.TCPServer.allow_reuse_address = True


def record(path, line):
    with lock, open(path, "a") as out:
        out.write(line + "\n")


def main():
    certificate, key, record_file = sys.argv[1:4]
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    servers = []
    for listener in sys.argv[4:]:
        address, behaviour = listener.split("=")

        if behaviour == "close":
            class Closer(socketserver.BaseRequestHandler):
                def handle(self, address=address):
                    record(record_file, address + " - -")

            server = socketserver.ThreadingTCPServer((address, 443), Closer)
        else:
            class Answer(http.server.BaseHTTPRequestHandler):
                def do_GET(self, address=address, status=int(behaviour)):
                    record(record_file, "%s %s %s" % (address, self.headers.get("Host", "-"), self.path))
                    body = b'{"version": "1"}'
                    self.send_response(status)
                    self.send_header("Content-Length", str(len(body)))
                    self.end_headers()
                    self.wfile.write(body)

                def log_message(self, *args):
                    pass

            class TLSServer(socketserver.ThreadingTCPServer):
                def get_request(self):
                    sock, peer = self.socket.accept()
                    return context.wrap_socket(sock, server_side=True), peer

                def handle_error(self, request, client_address):
                    pass

            server = TLSServer((address, 443), Answer)
        server.daemon_threads = True
        servers.append(server)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    record(record_file, "ready")
    threading.Event().wait()


if __name__ == "__main__":
    main()
