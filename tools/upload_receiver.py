#!/usr/bin/python3
# Receives multipart uploads for the tests: for every POST it stores, in the folder given, the raw body
# (body.bin), the request line and headers (headers.txt), the time and size of each socket read
# (reads.txt: "<seconds> <bytes>") and the parts as Python's email package reads them (parts.txt:
# "<field name>|<file name>|<content type>|<hex of the content>"). The path picks the answer:
# /fail -> 500 with a body, /moved -> 302 with a Location (the optional third argument, else an address
# that resolves nowhere), anything else -> 200.
import email
import email.policy
import http.server
import sys
import time

port = int(sys.argv[1])
out = sys.argv[2]
location = sys.argv[3] if len(sys.argv) > 3 else 'http://example.invalid/watch/1'


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def do_POST(self):
        length = int(self.headers.get('Content-Length', '0'))
        body = bytearray()  # grows in place: a large upload read in small pieces stays linear
        reads = []
        while len(body) < length:
            chunk = self.rfile.read1(length - len(body))
            if not chunk:
                break
            reads.append('%.6f %d' % (time.monotonic(), len(chunk)))
            body += chunk
        with open(out + '/body.bin', 'wb') as f:
            f.write(body)
        with open(out + '/reads.txt', 'w') as f:
            f.write('\n'.join(reads) + '\n')
        with open(out + '/headers.txt', 'w') as f:
            f.write(self.requestline + '\n' + ''.join('%s: %s\n' % kv for kv in self.headers.items()))
        ctype = self.headers.get('Content-type', '')
        message = email.message_from_bytes(
            b'MIME-Version: 1.0\r\nContent-Type: ' + ctype.encode() + b'\r\n\r\n' + body, policy=email.policy.HTTP)
        lines = []
        if message.is_multipart():
            for part in message.iter_parts():
                lines.append('%s|%s|%s|%s' % (part.get_param('name', header='content-disposition'),
                                              part.get_filename() or '', part.get_content_type(),
                                              part.get_payload(decode=True).hex()))
        with open(out + '/parts.txt', 'w') as f:
            f.write('\n'.join(lines) + '\n')
        if self.path.startswith('/fail'):
            self.send_response(500)
            data = b'server broke down'
        elif self.path.startswith('/moved'):
            self.send_response(302)
            self.send_header('Location', location)
            data = b''
        else:
            self.send_response(200)
            data = b'ok'
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler).serve_forever()
