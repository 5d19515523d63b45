#!/usr/bin/python3
# An independent XMPP contact (slixmpp) for the roster and presence tests. It signs in (PLAIN over
# TLS), accepts every subscription request and asks back, and then follows commands read line by line
# from its standard input, answering each with one line that starts with "ok":
#   subscribe JID [TEXT]               asks JID for its presence, with a status text when given
#   unsubscribe JID                    stops receiving JID's presence
#   answer on|off|manual               whether requests are accepted and asked back (on at start),
#                                      refused, or left for "allow"/"deny" without asking back
#   allow JID / deny JID               answers JID's request (subscribed / unsubscribed)
#   requests                           prints "ok" and the requests received so far, "JID:TEXT" joined by ";"
#   message JID TEXT                   sends a chat message
#   messages [N]                       prints "ok" and the messages received so far, "TYPE:JID:BODY"
#                                      joined by ";" (TYPE as the stanza says, "-" when it has none);
#                                      with N, first waits (at most 15 s) until N messages arrived
#   stanzas N                          waits (at most 15 s) until N messages arrived, then prints "ok" and
#                                      each message received so far as FROM|BODY|CHILD|CHILD... joined by
#                                      ";": FROM the full JID, each child other than the body and the chat
#                                      state as NAME=TEXT, or NAME(TEXT,TEXT...) with the texts of its
#                                      children ("composing" for a composing event)
#   raw JID BODY XML                   sends a chat message with BODY ("-" for none) and the elements of
#                                      XML (the rest of the line) appended to it
#   privacy NAME                       prints "ok" and the own privacy list NAME, one item a part joined
#                                      by ";": ACTION,TYPE,VALUE,ORDER,CHILD+CHILD...
#   private                            prints "ok" and the own private "arlim:prefs" storage, its
#                                      children as "NAME ATTR=VALUE ..." joined by ";"
#   presence PRIORITY STATUS           an available presence with that priority and status text
#   standard SHOW PRIORITY [STATUS]    an available presence as another XMPP client sends it: without
#                                      Velmo's capabilities, with that show and priority ("-" leaves the
#                                      element out) and the status text when given
#   unavailable [DESC]                 an unavailable presence, with a statusDesc child when DESC is given
#   delayed PRIORITY STAMP             an available presence carrying a delay element with that stamp
#   group JID NAME                     puts JID into the group NAME of its own roster
#   roster JID                         prints "ok" and the subscription and groups JID has in its roster
#                                      on the server, read back with get_roster
#   pushed JID GROUPS                  waits (at most 20 s) for a roster push putting JID into exactly
#                                      GROUPS (names in order, joined by ","); prints "ok GROUPS", or
#                                      "ok timeout" and the groups of every push about JID seen
#   push JID                           sends a roster push for JID to the first full JID it saw of
#                                      that contact (a push from another account)
#   setvcard NAME=TEXT;...             publishes the own vCard (vcard-temp) with these children in
#                                      order; "A/B=TEXT" puts a child B with the text into A
#   vcard JID                          prints "ok" and JID's vCard read from the server, its children as
#                                      "NAME=TEXT" ("A/B=TEXT" one level down) joined by ";", or
#                                      "error:CONDITION", or "none" for a reply without vCard
#   revision REV                       an available presence (priority 2) announcing the vCard
#                                      revision REV in a TITLE child
#   waittitle JID REV                  waits (at most 20 s) for a presence of JID announcing the
#                                      vCard revision REV; prints "ok" or "ok timeout"
#   quit                               leaves
# It prints "ready" once its session started. Its available presences carry Velmo's capabilities, as a
# Velmo client's do (whose priority is its presence value), unless the command says otherwise.
#
# usage: roster_peer.py HOST PORT JID PASSWORD CA_FILE LOG_FILE
import asyncio
import logging
import ssl
import sys

import slixmpp
from slixmpp.xmlstream import ET
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath


class RosterPeer(slixmpp.ClientXMPP):
    def __init__(self, jid, password, mech="PLAIN"):
        super().__init__(jid, password, sasl_mech=mech)
        self.roster.auto_authorize = True
        self.roster.auto_subscribe = True
        self.seen = {}
        self.requests = []
        self.messages = []
        self.stanzas = []
        self.stanza_seen = asyncio.Event()
        self.message_seen = asyncio.Event()
        self.titles = {}
        self.title_seen = asyncio.Event()
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("presence_available", self.on_presence)
        self.add_event_handler("presence_subscribe", self.on_subscribe)
        self.add_event_handler("message", self.on_message)
        # Every message stanza, also those without a body that raise no "message" event.
        self.register_handler(Callback("any message", MatchXPath("{jabber:client}message"), self.on_any_message))
        self.add_event_handler("roster_update", self.on_roster_update)
        self.pushes = []
        self.push_seen = asyncio.Event()
        self.plain = 0
        self.add_filter("out", self.velmo_caps)

    def velmo_caps(self, stanza):
        """Adds Velmo's capabilities to an available presence, unless its id marks it as plain."""
        if (isinstance(stanza, slixmpp.Presence) and stanza.xml.get("type") is None and
                not (stanza.xml.get("id") or "").startswith("plain-")):
            caps = ET.Element("{http://jabber.org/protocol/caps}c")
            caps.set("node", "http://www.velmo.com/xmpp/caps")
            caps.set("ver", "1.0")
            stanza.xml.append(caps)
        return stanza

    async def wait_for_count(self, items, seen, want):
        """Waits (at most 15 s) until `items` holds `want` entries; `seen` is set as each arrives."""
        deadline = self.loop.time() + 15
        while len(items) < want and self.loop.time() < deadline:
            seen.clear()
            try:
                await asyncio.wait_for(seen.wait(), deadline - self.loop.time())
            except asyncio.TimeoutError:
                break

    def on_subscribe(self, pres):
        self.requests.append(pres["from"].bare + ":" + pres["status"])

    def on_message(self, msg):
        mtype = msg.xml.get("type") or "-"
        self.messages.append(mtype + ":" + msg["from"].bare + ":" + msg["body"])
        self.message_seen.set()

    def on_any_message(self, msg):
        parts = [str(msg["from"]), msg["body"]]
        for child in msg.xml:
            name = child.tag.split("}")[-1]
            if name in ("body", "active"):
                continue
            if len(child):
                parts.append(name + "(" + ",".join((c.text or c.tag.split("}")[-1]) for c in child) + ")")
            else:
                parts.append(name + "=" + (child.text or ""))
        self.stanzas.append("|".join(parts))
        self.stanza_seen.set()

    def on_presence(self, pres):
        full = pres["from"]
        self.seen.setdefault(full.bare, full.full)
        for child in pres.xml:
            if child.tag.split("}")[-1] == "TITLE":
                self.titles[full.bare] = child.text or ""
                self.title_seen.set()

    def on_roster_update(self, iq):
        if iq["type"] != "set":
            return
        for jid, item in iq["roster"]["items"].items():
            self.pushes.append((jid.bare, ",".join(sorted(item["groups"]))))
        self.push_seen.set()

    def find_push(self, jid, groups):
        return groups if (jid, groups) in self.pushes else None

    async def on_start(self, event):
        await self.get_roster()
        self.send_presence(ppriority=2)
        say("ready")
        self.command_task = asyncio.ensure_future(self.commands())

    async def commands(self):
        # A "raw" line may carry a long member list: lines up to 4 MiB.
        reader = asyncio.StreamReader(limit=1 << 22)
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
                text = " ".join(parts[2:])
                if text:
                    self.send_presence(pto=parts[1], ptype="subscribe", pstatus=text)
                else:
                    self.send_presence(pto=parts[1], ptype="subscribe")
                say("ok")
            elif cmd == "unsubscribe":
                self.send_presence(pto=parts[1], ptype="unsubscribe")
                say("ok")
            elif cmd == "answer":
                on = parts[1] == "on"
                # slixmpp leaves a request unanswered when auto_authorize is None.
                self.roster.auto_authorize = None if parts[1] == "manual" else on
                self.roster.auto_subscribe = on
                say("ok")
            elif cmd in ("allow", "deny"):
                self.send_presence(pto=parts[1], ptype="subscribed" if cmd == "allow" else "unsubscribed")
                say("ok")
            elif cmd == "requests":
                say("ok " + ";".join(self.requests))
            elif cmd == "message":
                self.send_message(mto=parts[1], mbody=" ".join(parts[2:]), mtype="chat")
                say("ok")
            elif cmd == "stanzas":
                await self.wait_for_count(self.stanzas, self.stanza_seen, int(parts[1]))
                say("ok " + ";".join(self.stanzas))
            elif cmd == "raw":
                msg = self.make_message(mto=parts[1], mbody=None if parts[2] == "-" else parts[2], mtype="chat")
                for element in ET.fromstring("<x xmlns=\"jabber:client\">" + " ".join(parts[3:]) + "</x>"):
                    msg.xml.append(element)
                msg.send()
                say("ok")
            elif cmd == "messages":
                if len(parts) > 1:
                    await self.wait_for_count(self.messages, self.message_seen, int(parts[1]))
                say("ok " + ";".join(self.messages))
            elif cmd == "privacy":
                say("ok " + await self.privacy_list(parts[1]))
            elif cmd == "private":
                say("ok " + await self.private_prefs())
            elif cmd == "presence":
                self.send_presence(ppriority=int(parts[1]), pstatus=" ".join(parts[2:]))
                say("ok")
            elif cmd == "standard":
                self.plain += 1
                pres = self.make_presence(pshow=None if parts[1] == "-" else parts[1],
                                          ppriority=None if parts[2] == "-" else int(parts[2]),
                                          pstatus=" ".join(parts[3:]) or None)
                pres["id"] = "plain-%d" % self.plain
                pres.send()
                say("ok")
            elif cmd == "delayed":
                # An available presence as a server replays a stored one: with a delay stamp.
                pres = self.make_presence(ppriority=int(parts[1]))
                delay = ET.Element("{urn:xmpp:delay}delay")
                delay.set("stamp", parts[2])
                pres.xml.append(delay)
                pres.send()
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
            elif cmd == "pushed":
                want = parts[2] if len(parts) > 2 else ""
                found = await self.wait_for(self.push_seen, lambda: self.find_push(parts[1], want))
                seen = [g for who, g in self.pushes if who == parts[1]]
                say("ok " + found if found is not None else "ok timeout " + ";".join(seen))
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
            elif cmd == "setvcard":
                iq = self.make_iq_set()
                iq.append(vcard_element(line[len("setvcard "):]))
                await iq.send()
                say("ok")
            elif cmd == "vcard":
                say("ok " + await self.read_vcard(parts[1]))
            elif cmd == "revision":
                pres = self.make_presence(ppriority=2)
                title = ET.Element("TITLE")
                title.text = parts[1]
                pres.append(title)
                pres.send()
                say("ok")
            elif cmd == "waittitle":
                say("ok" if await self.wait_title(parts[1], parts[2]) else "ok timeout")
            elif cmd == "quit":
                say("ok")
                self.disconnect()
                return


    async def query(self, element):
        iq = self.make_iq_get()
        iq.append(element)
        try:
            reply = await iq.send()
        except slixmpp.exceptions.IqError as error:
            return error.iq.xml
        return reply.xml

    async def wait_for(self, event, found):
        """Waits (at most 20 s) until found() answers something other than None, checked again each
        time the event is set; None on time-out."""
        deadline = self.loop.time() + 15
        while True:
            result = found()
            if result is not None:
                return result
            event.clear()
            left = deadline - self.loop.time()
            if left <= 0:
                return None
            try:
                await asyncio.wait_for(event.wait(), left)
            except asyncio.TimeoutError:
                return None

    async def wait_title(self, jid, revision):
        seen = await self.wait_for(self.title_seen, lambda: True if self.titles.get(jid) == revision else None)
        return seen is not None

    async def read_vcard(self, jid):
        iq = self.make_iq_get(ito=jid)
        iq.append(ET.Element("{vcard-temp}vCard"))
        try:
            reply = (await iq.send()).xml
        except slixmpp.exceptions.IqError as error:
            condition = error.iq["error"]["condition"]
            return "error:" + condition
        vcard = reply.find("{vcard-temp}vCard")
        if vcard is None:
            return "none"
        fields = []
        for child in vcard:
            name = child.tag.split("}")[-1]
            if len(child):
                for grandchild in child:
                    fields.append(name + "/" + grandchild.tag.split("}")[-1] + "=" + (grandchild.text or ""))
            else:
                fields.append(name + "=" + (child.text or ""))
        return ";".join(fields)

    async def privacy_list(self, name):
        query = ET.Element("{jabber:iq:privacy}query")
        ET.SubElement(query, "{jabber:iq:privacy}list").set("name", name)
        reply = await self.query(query)
        items = []
        for item in reply.iter("{jabber:iq:privacy}item"):
            children = "+".join(child.tag.split("}")[-1] for child in item)
            items.append(",".join([item.get("action", ""), item.get("type", ""), item.get("value", ""),
                                   item.get("order", ""), children]))
        return ";".join(items)

    async def private_prefs(self):
        query = ET.Element("{jabber:iq:private}query")
        ET.SubElement(query, "{arlim:prefs}arlim")
        reply = await self.query(query)
        parts = []
        for arlim in reply.iter("{arlim:prefs}arlim"):
            for child in arlim:
                attrs = " ".join(k + "=" + v for k, v in child.attrib.items())
                parts.append(child.tag.split("}")[-1] + " " + attrs)
        return ";".join(parts)


def vcard_element(spec):
    vcard = ET.Element("{vcard-temp}vCard")
    for field in spec.split(";"):
        path, _, text = field.partition("=")
        parent = vcard
        names = path.split("/")
        for name in names[:-1]:
            found = parent.find("{vcard-temp}" + name)
            parent = found if found is not None else ET.SubElement(parent, "{vcard-temp}" + name)
        ET.SubElement(parent, "{vcard-temp}" + names[-1]).text = text
    return vcard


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
