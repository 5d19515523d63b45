#!/usr/bin/python3
"""An independent client of the relay's control connection, written from the wire formats alone.

  relay_client_peer.py PORT plain|encrypted COUNT

Runs the TLS-style handshake (ClientHello with suites [4] or [4, 6], ClientKeyExchange,
ChangeCipherSpec), reads SERVER_HELLO; when encrypted, turns the server's PUBLICKEYBLOB into an RSA key,
wraps a fresh DES key into a SIMPLEBLOB (PKCS #1 v1.5, bytes reversed), sends CLIENT_CIPHER_SPEC and
waits for CIPHER_SPEC_ACCEPT. Then sends COUNT CUSTOM_MSG frames (client id 1.., to 0, a pattern payload),
encrypted with DES-CBC (zero IV, the chain carried across frames) behind a flag byte 1 (the last one in
plain text behind a flag byte 0), and reads COUNT
records back, decrypting them with the receive chain. Output lines:
  key <hex>            the session key (encrypted mode)
  sent <hex>           each frame sent, unpadded
  body <hex>           each received record's body after the flag byte, still encrypted
  recv <hex>           each received frame, decrypted (with its padding)
  alg <n> blob <len>   from SERVER_HELLO
"""
import os
import socket
import struct
import sys

from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes


def record(kind, body):
    return bytes([kind, 3, 0]) + struct.pack(">H", len(body)) + body


def handshake(htype, body):
    return record(22, bytes([htype]) + len(body).to_bytes(3, "big") + body)


def frame(msg_id, body):
    return struct.pack("<HH", len(body), msg_id) + body


def read_exact(sock, n):
    out = b""
    while len(out) < n:
        chunk = sock.recv(n - len(out))
        if not chunk:
            raise SystemExit("peer closed")
        out += chunk
    return out


def read_record(sock):
    head = read_exact(sock, 5)
    return head[0], read_exact(sock, struct.unpack(">H", head[3:5])[0])


def main():
    port, mode, count = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
    encrypted = mode == "encrypted"
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    suites = [4, 6] if encrypted else [4]
    hello = (b"\x03\x00" + os.urandom(32) + b"\x00" + struct.pack(">H", 2 * len(suites))
             + b"".join(struct.pack(">H", s) for s in suites) + b"\x01\x00")
    sock.sendall(handshake(1, hello))
    kind, body = read_record(sock)
    assert kind == 22 and body[0] == 2, "ServerHello"
    kind, body = read_record(sock)
    assert kind == 22 and body[0] == 11, "Certificate"
    sock.sendall(handshake(16, os.urandom(128)) + record(20, b"\x01"))
    kind, body = read_record(sock)
    size, msg_id = struct.unpack("<HH", body[:4])
    assert kind == 23 and msg_id == 0, "SERVER_HELLO"
    version_low, version_high, alg, blob_len = struct.unpack("<IIIH", body[4:18])
    blob = body[18:18 + blob_len]
    print("alg %d blob %d" % (alg, blob_len))
    enc = dec = None
    if encrypted:
        # PUBLICKEYBLOB: BLOBHEADER (type, version, reserved, key ALG_ID), RSAPUBKEY (magic, bits,
        # exponent), the modulus least significant byte first.
        bits, exponent = struct.unpack("<II", blob[12:20])
        modulus = int.from_bytes(blob[20:20 + bits // 8], "little")
        public = rsa.RSAPublicNumbers(exponent, modulus).public_key()
        key = os.urandom(8)
        wrapped = public.encrypt(key, padding.PKCS1v15())
        simple = struct.pack("<BBHII", 1, 2, 0, 0x6601, 0xA400) + wrapped[::-1]
        sock.sendall(record(23, frame(1, struct.pack("<H", len(simple)) + simple)))
        kind, body = read_record(sock)
        assert kind == 23 and struct.unpack("<HH", body[:4])[1] == 2, "CIPHER_SPEC_ACCEPT"
        print("key " + key.hex())
        des = algorithms.TripleDES(key * 3)
        enc = Cipher(des, modes.CBC(bytes(8))).encryptor()
        dec = Cipher(des, modes.CBC(bytes(8))).decryptor()
    for i in range(1, count + 1):
        payload = bytes((i * 7 + k) & 0xFF for k in range(i * 53 % 300))
        f = frame(136, struct.pack("<IIH", i, 0, len(payload)) + payload)
        print("sent " + f.hex())
        if enc and i == count:
            # Flag 0: the frame goes in plain text and the send chain stays where it is.
            sock.sendall(record(23, b"\x00" + f))
        elif enc:
            padded = f + bytes(-len(f) % 8)
            sock.sendall(record(23, b"\x01" + enc.update(padded)))
        else:
            sock.sendall(record(23, f))
    for _ in range(count):
        kind, body = read_record(sock)
        assert kind == 23
        if dec:
            assert body[0] == 1, "flag byte"
            print("body " + body[1:].hex())
            print("recv " + dec.update(body[1:]).hex())
        else:
            print("recv " + body.hex())
    sock.close()


if __name__ == "__main__":
    main()
