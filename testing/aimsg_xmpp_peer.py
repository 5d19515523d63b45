#!/usr/bin/python3
# An independent XMPP client (slixmpp) for the application-message tests. It signs in, greets one
# contact with the chat line "ready", and sends every application message ("arlmsg2") it receives back
# to its sender once all chunks are there: in reverse order, the last chunk of a multi-chunk message
# repeated, and first a copy of one chunk under the type "headline", which the receiver must ignore.
# It leaves on the chat line "bye". Signs in with PLAIN over TLS.
#
# usage: aimsg_xmpp_peer.py HOST PORT JID PASSWORD GREET_JID CA_FILE
import base64
import logging
import ssl
import struct
import sys

import slixmpp


class Reflector(slixmpp.ClientXMPP):
    def __init__(self, jid, password, greet):
        super().__init__(jid, password, sasl_mech="PLAIN")
        self.greet = greet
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
        index, count = struct.unpack("<II", base64.b64decode(body)[:8])
        sender = msg["from"]
        got = self.chunks.setdefault(str(sender), {})
        got[index] = body
        if len(got) < count:
            return
        del self.chunks[str(sender)]
        self.send_typed(sender, got[0], "headline")
        for i in reversed(range(count)):
            self.send_typed(sender, got[i], "arlmsg2")
        if count > 1:
            self.send_typed(sender, got[count - 1], "arlmsg2")


def main():
    host, port, jid, password, greet, cafile = sys.argv[1:7]
    logging.basicConfig(level=logging.INFO, format="%(levelname)s %(message)s")
    peer = Reflector(jid, password, greet)
    peer.ssl_context = ssl.create_default_context(cafile=cafile)
    peer.connect((host, int(port)))
    peer.loop.run_until_complete(peer.disconnected)


if __name__ == "__main__":
    main()
