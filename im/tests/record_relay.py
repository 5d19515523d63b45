#!/usr/bin/python3
# A TCP relay for the XMPP worker tests: listens on 127.0.0.1:<listen port>, connects each client to
# 127.0.0.1:<target port> and appends every byte the client sends to <record file>.
import socket
import sys
import threading

listen_port, target_port, record = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
lock = threading.Lock()


def pump(src, dst, recorded):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            if recorded:
                with lock, open(record, "ab") as f:
                    f.write(data)
            dst.sendall(data)
    except OSError:
        pass
    finally:
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass


server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", listen_port))
server.listen(8)
while True:
    client, _ = server.accept()
    try:
        upstream = socket.create_connection(("127.0.0.1", target_port))
    except OSError:
        client.close()
        continue
    threading.Thread(target=pump, args=(client, upstream, True), daemon=True).start()
    threading.Thread(target=pump, args=(upstream, client, False), daemon=True).start()
