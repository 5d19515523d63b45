#!/usr/bin/python3
# A friend on the stand-in of the social network's chat service (slixmpp). It signs in (PLAIN over
# TLS) and follows commands read line by line from its standard input, answering each with one line
# that starts with "ok":
#   vcard NAME [BASE64]      publishes its vCard with FN NAME and, when given, a PHOTO whose BINVAL is
#                            BASE64 as it stands (not checked)
#   presence [SHOW] [HASH]   an available presence; SHOW "-" for none; HASH puts a vcard-temp:x:update
#                            photo hash in it
#   unavailable              an unavailable presence
#   chat JID TEXT            a chat message to JID
#   expect                   waits for the next chat message and answers "ok FROM BODY"
#   quit                     leaves
# It sends an available presence and prints "ready" once its session started.
#
# usage: social_friend_peer.py HOST PORT JID PASSWORD CA_FILE LOG_FILE
import asyncio
import logging
import ssl
import sys

import slixmpp
from slixmpp.xmlstream import ET


class Friend(slixmpp.ClientXMPP):
    def __init__(self, jid, password):
        super().__init__(jid, password, sasl_mech="PLAIN")
        self.register_plugin("xep_0054")
        self.received = asyncio.Queue()
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("message", self.on_message)

    def on_message(self, msg):
        if msg["type"] in ("chat", "normal") and msg["body"]:
            self.received.put_nowait((msg["from"].bare, msg["body"]))

    async def on_start(self, event):
        await self.get_roster()
        self.send_presence()
        say("ready")
        self.command_task = asyncio.ensure_future(self.commands())

    async def commands(self):
        reader = asyncio.StreamReader()
        protocol = asyncio.StreamReaderProtocol(reader)
        await self.loop.connect_read_pipe(lambda: protocol, sys.stdin)
        while True:
            line = (await reader.readline()).decode().rstrip("\n")
            if not line:
                self.disconnect()
                return
            parts = line.split(" ")
            cmd = parts[0]
            if cmd == "vcard":
                vcard = self["xep_0054"].make_vcard()
                vcard["FN"] = parts[1]
                if len(parts) > 2:
                    photo = ET.SubElement(vcard.xml, "{vcard-temp}PHOTO")
                    ET.SubElement(photo, "{vcard-temp}TYPE").text = "image/png"
                    ET.SubElement(photo, "{vcard-temp}BINVAL").text = parts[2]
                await self["xep_0054"].publish_vcard(vcard)
                say("ok")
            elif cmd == "presence":
                pres = self.make_presence()
                if len(parts) > 1 and parts[1] != "-":
                    pres["show"] = parts[1]
                if len(parts) > 2:
                    x = ET.Element("{vcard-temp:x:update}x")
                    ET.SubElement(x, "{vcard-temp:x:update}photo").text = parts[2]
                    pres.append(x)
                pres.send()
                say("ok")
            elif cmd == "unavailable":
                self.send_presence(ptype="unavailable")
                say("ok")
            elif cmd == "chat":
                self.send_message(mto=parts[1], mbody=" ".join(parts[2:]), mtype="chat")
                say("ok")
            elif cmd == "expect":
                sender, body = await self.received.get()
                say("ok " + sender + " " + body)
            elif cmd == "quit":
                say("ok")
                self.disconnect()
                return


def say(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def main():
    host, port, jid, password, cafile, logfile = sys.argv[1:7]
    logging.basicConfig(level=logging.DEBUG, format="%(levelname)s %(message)s", filename=logfile)
    friend = Friend(jid, password)
    friend.ssl_context = ssl.create_default_context(cafile=cafile)
    friend.connect((host, int(port)))
    friend.loop.run_until_complete(friend.disconnected)


if __name__ == "__main__":
    main()
