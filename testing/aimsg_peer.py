#!/usr/bin/python3
"""An independent peer for application messages: writes and reads envelopes and chat chunk texts.

Messages are exchanged with the tests as lines of tokens: the type id, then one token per field in
wire order: "n:<number>" for numbers, "t:<hex of UTF-16LE>" for texts. An extension is the tokens
level, three texts and the trailing byte.

  write         lines -> the envelopes, one after the other (binary)
  read          envelopes -> lines
  chunks-write  one line -> the chat texts, one a line
  chunks-read   chat texts, one a line (any order) -> the line of the joined message
"""
import base64
import struct
import sys
import zlib

T, B, W, D, EXT = "t", "b", "w", "d", "ext"

SCHEMA = {
    1: [], 9: [T], 10: [T, T, W, W, T, T, B, B, EXT], 11: [T, T, W, W], 12: [B], 13: [B, B], 14: [],
    15: [B, EXT], 16: [], 17: [], 18: [T, T, B], 20: [T], 21: [T], 23: [T], 24: [], 26: [T, T],
    27: [T, T, B], 28: [T, T, T, T, T, B], 29: [B], 30: [], 31: [D, T], 32: [], 33: [], 34: [T],
    36: [T], 37: [], 39: [T], 40: [], 41: [T], 42: [T], 43: [T], 44: [T],
}
WIDTH = {B: "<B", W: "<H", D: "<I"}


def parse_line(line):
    tokens = line.split()
    return int(tokens[0]), tokens[1:]


def text_of(token):
    assert token.startswith("t:"), token
    return bytes.fromhex(token[2:]).decode("utf-16-le")


def num_of(token):
    assert token.startswith("n:"), token
    return int(token[2:])


def put_text(out, text):
    raw = text.encode("utf-16-le")
    out += struct.pack("<I", len(raw) // 2) + raw


def encode(type_id, tokens):
    body = bytearray(struct.pack("<H", type_id))
    it = iter(tokens)
    for kind in SCHEMA[type_id]:
        if kind == T:
            put_text(body, text_of(next(it)))
        elif kind == EXT:
            level = num_of(next(it))
            texts = [text_of(next(it)) for _ in range(3)]
            trailing = num_of(next(it))
            if level:
                body += struct.pack("<H", level)
                for text in texts:
                    put_text(body, text)
            body += struct.pack("<B", trailing)
        else:
            body += struct.pack(WIDTH[kind], num_of(next(it)))
    return struct.pack("<I", len(body) + 4) + bytes(body)


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise ValueError("short body")
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def left(self):
        return len(self.data) - self.at

    def text(self):
        (count,) = struct.unpack("<I", self.take(4))
        return "t:" + self.take(2 * count).hex()


def decode_one(data, at):
    (length,) = struct.unpack_from("<I", data, at)
    if length < 4:
        raise ValueError("length below 4")
    r = Reader(data[at + 4:at + length])
    (type_id,) = struct.unpack("<H", r.take(2))
    if type_id not in SCHEMA:
        raise ValueError("invalid type %d" % type_id)
    tokens = [str(type_id)]
    for kind in SCHEMA[type_id]:
        if kind == T:
            tokens.append(r.text())
        elif kind == EXT:
            level = struct.unpack("<H", r.take(2))[0] if r.left() >= 2 else 0
            if level:
                tokens += ["n:%d" % level, r.text(), r.text(), r.text(), "n:%d" % r.take(1)[0]]
            else:
                tokens += ["n:0", "t:", "t:", "t:", "n:0"]
        else:
            fmt = WIDTH[kind]
            tokens.append("n:%d" % struct.unpack(fmt, r.take(struct.calcsize(fmt)))[0])
    return " ".join(tokens), at + length


def to_chunks(line):
    """The chat texts that carry the message of one line."""
    packed = zlib.compress(encode(*parse_line(line)), 9)
    count = (len(packed) + 399) // 400
    return [base64.b64encode(struct.pack("<II", i, count) + packed[400 * i:400 * (i + 1)]).decode()
            for i in range(count)]


def chunk_header(text):
    """(index, count) of one chat text."""
    return struct.unpack_from("<II", base64.b64decode(text, validate=True))


def from_chunks(texts):
    """The line of the message that all chunk texts (any order, repeats allowed) carry."""
    chunks, count = {}, None
    for text in texts:
        raw = base64.b64decode(text, validate=True)
        i, n = struct.unpack_from("<II", raw)
        assert count in (None, n) and i < n
        count = n
        chunks.setdefault(i, raw[8:])
    assert sorted(chunks) == list(range(count)), "missing chunks"
    return decode_one(zlib.decompress(b"".join(chunks[i] for i in range(count))), 0)[0]


def main():
    mode = sys.argv[1]
    if mode == "write":
        for line in sys.stdin.read().splitlines():
            if line.strip():
                sys.stdout.buffer.write(encode(*parse_line(line)))
    elif mode == "read":
        data, at = sys.stdin.buffer.read(), 0
        while at < len(data):
            line, at = decode_one(data, at)
            print(line)
    elif mode == "chunks-write":
        for text in to_chunks(sys.stdin.read().strip()):
            print(text)
    elif mode == "chunks-read":
        print(from_chunks(sys.stdin.read().split()))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
