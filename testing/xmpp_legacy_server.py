#!/usr/bin/python3
# A scripted XMPP server of the older kind for the "jabber:iq:auth" login tests: it offers no stream
# features, checks the client's XEP-0078 digest (SHA-1 of the stream id and the password) on its own,
# and answers "auth-d" with a result, or with a "not-authorized" error when the digest is wrong or a
# password was sent in plain. Connections that close before their stream header (readiness probes)
# are ignored; the server ends after one login attempt.
#
# usage: xmpp_legacy_server.py PORT PASSWORD
import hashlib
import re
import socket
import sys

STREAM_ID = "legacy-4711"


def read_until(conn, buffer, pattern):
    while True:
        match = re.search(pattern, buffer, re.S)
        if match:
            return buffer, match
        chunk = conn.recv(4096)
        if not chunk:
            return buffer, None
        buffer += chunk.decode("utf-8", "replace")


def serve(conn, password):
    buffer, header = read_until(conn, "", r"<stream:stream[^>]*>")
    if not header:
        return False
    conn.sendall(("<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                  "xmlns:stream='http://etherx.jabber.org/streams' id='%s' from='localhost' version='1.0'>"
                  "<stream:features/>" % STREAM_ID).encode())
    buffer, iq = read_until(conn, buffer, r"<iq[^>]*id=['\"]auth-d['\"].*?</iq>")
    if not iq:
        return True
    text = iq.group(0)
    digest = re.search(r"<digest>([0-9a-f]+)</digest>", text)
    expected = hashlib.sha1((STREAM_ID + password).encode()).hexdigest()
    good = digest is not None and digest.group(1) == expected and "<password>" not in text
    sys.stdout.write("received: %s\n" % text)
    sys.stdout.flush()
    if good:
        conn.sendall(b"<iq type='result' id='auth-d'/>")
    else:
        conn.sendall(b"<iq type='error' id='auth-d'><error code='401' type='auth'>"
                     b"<not-authorized xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>")
    # Keep the stream until the client leaves.
    while conn.recv(4096):
        pass
    return True


def main():
    port, password = int(sys.argv[1]), sys.argv[2]
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(4)
    while True:
        conn, _ = listener.accept()
        with conn:
            if serve(conn, password):
                return


if __name__ == "__main__":
    main()
