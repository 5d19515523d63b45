#!/usr/bin/python3
# An independent XMPP contact (slixmpp) for the roster and presence tests. It signs in (PLAIN over
# TLS), accepts every subscription request and asks back, and then follows commands read line by line
# from its standard input, answering each with one line that starts with "ok":
#   subscribe JID                      asks JID for its presence
#   presence PRIORITY STATUS           an available presence with that priority and status text
#   unavailable [DESC]                 an unavailable presence, with a statusDesc child when DESC is given
#   group JID NAME                     puts JID into the group NAME of its own roster
#   roster JID                         prints "ok" and the subscription and groups JID has in its roster
#                                      on the server, read back with get_roster
#   push JID                           sends a roster push for JID to the first full JID it saw of
#                                      that contact (a push from another account)
#   quit                               leaves
# It prints "ready" once its session started.
#
# usage: roster_peer.py HOST PORT JID PASSWORD CA_FILE LOG_FILE
import asyncio
import logging
import ssl
import sys

import slixmpp
from slixmpp.xmlstream import ET


class RosterPeer(slixmpp.ClientXMPP):
    def __init__(self, jid, password):
        super().__init__(jid, password, sasl_mech="PLAIN")
        self.roster.auto_authorize = True
        self.roster.auto_subscribe = True
        self.seen = {}
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("presence_available", self.on_presence)

    def on_presence(self, pres):
        full = pres["from"]
        self.seen.setdefault(full.bare, full.full)

    async def on_start(self, event):
        await self.get_roster()
        self.send_presence(ppriority=2)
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
            if cmd == "subscribe":
                self.send_presence(pto=parts[1], ptype="subscribe")
                say("ok")
            elif cmd == "presence":
                self.send_presence(ppriority=int(parts[1]), pstatus=" ".join(parts[2:]))
                say("ok")
            elif cmd == "unavailable":
                pres = self.make_presence(ptype="unavailable")
                if len(parts) > 1:
                    desc = ET.Element("statusDesc")
                    desc.text = parts[1]
                    pres.append(desc)
                pres.send()
                say("ok")
            elif cmd == "group":
                await self.update_roster(parts[1], groups=[" ".join(parts[2:])])
                say("ok")
            elif cmd == "roster":
                await self.get_roster()
                item = self.client_roster[parts[1]]
                say("ok " + item["subscription"] + " " + ",".join(sorted(item["groups"])))
            elif cmd == "push":
                target = self.seen.get(parts[1], parts[1])
                iq = self.make_iq_set(ito=target)
                query = ET.Element("{jabber:iq:roster}query")
                item = ET.SubElement(query, "{jabber:iq:roster}item")
                item.set("jid", "mallory@localhost")
                item.set("subscription", "both")
                iq.append(query)
                iq.send()
                say("ok")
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
    peer = RosterPeer(jid, password)
    peer.ssl_context = ssl.create_default_context(cafile=cafile)
    peer.connect((host, int(port)))
    peer.loop.run_until_complete(peer.disconnected)


if __name__ == "__main__":
    main()
