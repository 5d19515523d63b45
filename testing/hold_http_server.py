"""An HTTP/1.1 server that holds replies until the test releases them.

GET /hold/<name>  answers 200 with a small body once <name> (or everything) is released; a POST
                  there too (its body is read first).
GET /release/<name> or /release/all  releases and answers at once.
GET /count  answers the number of /hold requests that arrived so far.
Usage: hold_http_server.py <port>
"""
import http.server
import socketserver
import sys
import threading
import urllib.parse

lock = threading.Condition()
released = set()
release_all = [False]
arrived = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def answer(self, body):
        self.send_response(200)
        self.send_header('Content-Type', 'application/octet-stream')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        # Requests sent for a proxy carry the absolute form.
        parts = urllib.parse.urlsplit(self.path).path.strip('/').split('/')
        if parts[0] == 'hold' and len(parts) == 2:
            with lock:
                arrived[0] += 1
                lock.notify_all()
                lock.wait_for(lambda: release_all[0] or parts[1] in released, timeout=120)
            self.answer(('held ' + parts[1]).encode())
        elif parts[0] == 'release' and len(parts) == 2:
            with lock:
                if parts[1] == 'all':
                    release_all[0] = True
                else:
                    released.add(parts[1])
                lock.notify_all()
            self.answer(b'ok')
        elif parts[0] == 'count':
            with lock:
                self.answer(str(arrived[0]).encode())
        else:
            self.send_error(404)

    def do_POST(self):
        length = int(self.headers.get('Content-Length') or 0)
        if length:
            self.rfile.read(length)
        self.do_GET()

    def log_message(self, *args):
        pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


Server(('127.0.0.1', int(sys.argv[1])), Handler).serve_forever()
