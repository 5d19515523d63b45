#!/usr/bin/python3
# An independent XMPP contact (slixmpp) that plays the other side of a call's signalling. It signs in
# (PLAIN over TLS) and prints every application message ("arlmsg2") it receives, once all its chunks are
# there, as one line "aimsg FROM LINE" (FROM the sender's full JID, LINE as testing/aimsg_peer.py reads
# the message). It follows commands read line by line from its standard input, answering each with a
# line that starts with "ok":
#   send TO LINE     sends the message of LINE (aimsg_peer.py's line form) to TO; "-" is the full JID
#                    of the last sender
#   chat TO TEXT     sends TEXT as a chat line to TO
#   waitfor JID      waits (at most 15 s) for an available presence of the bare JID, whose full JID then
#                    counts as the last sender; prints "ok FULLJID", or "ok timeout"
#   waitpresence JID N  waits (at most 15 s) until the bare JID's last available presence carries the
#                    presence value N (a Velmo client's priority: 2 online, 1 busy, 4 away); prints
#                    "ok N", or "ok timeout"
# and prints each available presence of another JID as "presence FULLJID PRIORITY".
#   quit             leaves
# It prints "ready" once its session started.
#
# usage: call_peer.py HOST PORT JID PASSWORD CA_FILE
import asyncio
import logging
import os
import ssl
import sys

import slixmpp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import aimsg_peer  # noqa: E402


def say(line):
    print(line, flush=True)


class CallPeer(slixmpp.ClientXMPP):
    def __init__(self, jid, password):
        super().__init__(jid, password, sasl_mech="PLAIN")
        self.chunks = {}
        self.last_sender = None
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("message", self.on_message)
        # An available presence with a show comes as its show's event.
        for event in ("presence_available", "presence_chat", "presence_away", "presence_xa", "presence_dnd"):
            self.add_event_handler(event, self.on_available)
        self.available = {}
        self.values = {}
        self.presence_seen = asyncio.Event()

    async def on_start(self, event):
        await self.get_roster()
        self.send_presence(ppriority=2)
        say("ready")
        self.command_task = asyncio.ensure_future(self.commands())

    def on_available(self, presence):
        sender = presence["from"]
        if sender.bare != self.boundjid.bare:
            self.available[sender.bare] = sender.full
            self.values[sender.bare] = str(presence["priority"])
            say("presence " + sender.full + " " + self.values[sender.bare])
            self.presence_seen.set()

    async def wait_until(self, done):
        async def seen():
            while not done():
                self.presence_seen.clear()
                await self.presence_seen.wait()
        try:
            await asyncio.wait_for(seen(), 15)
        except asyncio.TimeoutError:
            return False
        return True

    async def wait_for(self, bare):
        if not await self.wait_until(lambda: bare in self.available):
            return None
        return self.available[bare]

    def on_message(self, msg):
        if msg.xml.get("type") != "arlmsg2":
            return
        sender = msg["from"].full
        body = msg["body"]
        try:
            index, count = aimsg_peer.chunk_header(body)
        except ValueError:
            say("bad " + sender)
            return
        got = self.chunks.setdefault(sender, {})
        got[index] = body
        if len(got) < count:
            return
        del self.chunks[sender]
        self.last_sender = sender
        say("aimsg " + sender + " " + aimsg_peer.from_chunks(list(got.values())))

    async def commands(self):
        reader = asyncio.StreamReader()
        protocol = asyncio.StreamReaderProtocol(reader)
        await self.loop.connect_read_pipe(lambda: protocol, sys.stdin)
        while True:
            line = (await reader.readline()).decode().rstrip("\n")
            if not line or line == "quit":
                say("ok")
                self.disconnect()
                return
            cmd, _, rest = line.partition(" ")
            if cmd == "send":
                to, _, message = rest.partition(" ")
                to = self.last_sender if to == "-" else to
                for text in aimsg_peer.to_chunks(message):
                    stanza = self.make_message(mto=to, mbody=text)
                    stanza.xml.set("type", "arlmsg2")
                    stanza.send()
                say("ok")
            elif cmd == "chat":
                to, _, text = rest.partition(" ")
                self.send_message(mto=to, mbody=text, mtype="chat")
                say("ok")
            elif cmd == "waitfor":
                full = await self.wait_for(rest.strip())
                if full:
                    self.last_sender = full
                say("ok " + (full or "timeout"))
            elif cmd == "waitpresence":
                bare, _, value = rest.strip().partition(" ")
                seen = await self.wait_until(lambda: self.values.get(bare) == value)
                say("ok " + (value if seen else "timeout"))
            else:
                say("ok unknown")


def main():
    host, port, jid, password, cafile = sys.argv[1:6]
    logging.basicConfig(level=logging.ERROR, format="%(levelname)s %(message)s")
    peer = CallPeer(jid, password)
    peer.ssl_context = ssl.create_default_context(cafile=cafile)
    peer.connect((host, int(port)))
    peer.loop.run_until_complete(peer.disconnected)


if __name__ == "__main__":
    main()
