#!/usr/bin/python3
# An independent XMPP client (slixmpp) for the chat tests: it signs in, greets one contact with a
# chat message, answers every chat message with "echo: " and the body, and leaves when it receives
# "bye". It signs in with PLAIN over TLS.
#
# usage: xmpp_echo_peer.py HOST PORT JID PASSWORD GREET_JID CA_FILE
import logging
import ssl
import sys

import slixmpp


class EchoPeer(slixmpp.ClientXMPP):
    def __init__(self, jid, password, greet):
        super().__init__(jid, password, sasl_mech="PLAIN")
        self.greet = greet
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("message", self.on_message)

    async def on_start(self, event):
        self.send_presence()
        await self.get_roster()
        self.send_message(mto=self.greet, mbody="hello from slixmpp", mtype="chat")

    def on_message(self, msg):
        if msg["type"] not in ("chat", "normal"):
            return
        body = msg["body"]
        if body == "bye":
            self.disconnect()
            return
        reply = msg.reply("echo: " + body)
        reply.send()


def main():
    host, port, jid, password, greet, cafile = sys.argv[1:7]
    logging.basicConfig(level=logging.INFO, format="%(levelname)s %(message)s")
    peer = EchoPeer(jid, password, greet)
    context = ssl.create_default_context(cafile=cafile)
    peer.ssl_context = context
    peer.connect((host, int(port)))
    peer.loop.run_until_complete(peer.disconnected)


if __name__ == "__main__":
    main()
