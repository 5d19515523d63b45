#!/usr/bin/python3
# An independent XMPP client (slixmpp) for the application-message tests. It signs in, greets one
# contact with the chat line "ready", and answers every application message ("arlmsg2") it receives,
# once all its chunks are there, with the same message built anew by its own envelope and chunk codec
# (testing/aimsg_peer.py, never the receiver's bytes), sent the hard way round:
#   - first a copy of its first chunk under the type "headline", which the receiver must ignore;
#   - then the first chunk of a message that claims one chunk more (the receiver starts on it and must
#     give it up when the real message's chunks, of another count, come);
#   - then the real message's chunks in reverse order, the last of a multi-chunk message repeated.
# A message it cannot read it answers with the chat line "bad". It leaves on the chat line "bye".
# Signs in with PLAIN over TLS.
#
# With RECEIVED_FILE, every message it read is first appended to that file as its line (aimsg_peer.py's
# form), so that a test can read what arrived.
#
# usage: aimsg_xmpp_peer.py HOST PORT JID PASSWORD GREET_JID CA_FILE [RECEIVED_FILE]
import base64
import logging
import os
import ssl
import struct
import sys
import zlib

import slixmpp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import aimsg_peer  # noqa: E402


def chunk_text(index, count, piece):
    return base64.b64encode(struct.pack("<II", index, count) + piece).decode()


def rebuilt(line):
    """The chat texts of the message of `line`, and the first text of a message of one chunk more."""
    packed = zlib.compress(aimsg_peer.encode(*aimsg_peer.parse_line(line)), 9)
    pieces = [packed[i:i + 400] for i in range(0, len(packed), 400)]
    texts = [chunk_text(i, len(pieces), piece) for i, piece in enumerate(pieces)]
    decoy = chunk_text(0, len(pieces) + 1, packed[:400])
    return texts, decoy


class Answerer(slixmpp.ClientXMPP):
    def __init__(self, jid, password, greet, received=None):
        super().__init__(jid, password, sasl_mech="PLAIN")
        self.greet = greet
        self.received = received
        self.chunks = {}
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("message", self.on_message)

    async def on_start(self, event):
        self.send_presence()
        await self.get_roster()
        self.send_message(mto=self.greet, mbody="ready", mtype="chat")

    # slixmpp's own senders accept only the standard message types.
    def send_typed(self, to, body, mtype):
        stanza = self.make_message(mto=to, mbody=body)
        stanza.xml.set("type", mtype)
        stanza.send()

    def on_message(self, msg):
        mtype = msg.xml.get("type")
        if mtype == "chat" and msg["body"] == "bye":
            self.disconnect()
        elif mtype == "arlmsg2":
            self.on_aimsg(msg)

    def on_aimsg(self, msg):
        body = msg["body"]
        sender = msg["from"]
        try:
            index, count = aimsg_peer.chunk_header(body)
            got = self.chunks.setdefault(str(sender), {})
            got[index] = body
            if len(got) < count:
                return
            del self.chunks[str(sender)]
            line = aimsg_peer.from_chunks(list(got.values()))
        except (ValueError, AssertionError, zlib.error, struct.error):
            self.send_message(mto=sender, mbody="bad", mtype="chat")
            return
        if self.received:
            with open(self.received, "a") as f:
                f.write(line + "\n")
        texts, decoy = rebuilt(line)
        self.send_typed(sender, texts[0], "headline")
        self.send_typed(sender, decoy, "arlmsg2")
        for text in reversed(texts):
            self.send_typed(sender, text, "arlmsg2")
        if len(texts) > 1:
            self.send_typed(sender, texts[-1], "arlmsg2")


def main():
    host, port, jid, password, greet, cafile = sys.argv[1:7]
    logging.basicConfig(level=logging.INFO, format="%(levelname)s %(message)s")
    received = sys.argv[7] if len(sys.argv) > 7 else None
    peer = Answerer(jid, password, greet, received)
    peer.ssl_context = ssl.create_default_context(cafile=cafile)
    peer.connect((host, int(port)))
    peer.loop.run_until_complete(peer.disconnected)


if __name__ == "__main__":
    main()
