"""An HTTP/1.1 server that answers every request one byte every two seconds, as a slow web page may.

The answer is a 200 with no body and a padding header, about 80 bytes: it takes close to three
minutes. A connection that sends nothing (a readiness probe) is closed at once.
Usage: drip_http_server.py <port>
"""
import socket
import sys
import time

ANSWER = b'HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Slow: ' + b'x' * 40 + b'\r\n\r\n'

server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(('127.0.0.1', int(sys.argv[1])))
server.listen(8)
while True:
    client, _ = server.accept()
    try:
        if client.recv(65536):
            for byte in ANSWER:
                client.sendall(bytes([byte]))
                time.sleep(2)
    except OSError:
        pass
    client.close()
