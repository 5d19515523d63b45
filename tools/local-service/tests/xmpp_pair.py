#!/usr/bin/python3
"""Unmodified slixmpp clients that sign in to an XMPP server with DIGEST-MD5 (over TLS): the test of a
server that standard clients can use.

usage: xmpp_pair.py HOST PORT CA_FILE JID1 PASSWORD1 JID2 PASSWORD2 TEXT
  Two clients pass one chat message from the first to the second. Prints "received TEXT" once the
  second client has the first one's message and exits 0.
usage: xmpp_pair.py --notice HOST PORT CA_FILE JID PASSWORD
  One client, once available, waits for the first application message (a message of type "arlmsg2")
  sent to it. Prints "from SENDER" and then the message's body on a line of its own, and exits 0.
Either prints "failed: ..." and exits 1 when a sign-in fails or nothing arrives within 20 s.
"""
import asyncio
import logging
import ssl
import sys

import slixmpp

LIMIT = 20.0  # a hang guard only


class Client(slixmpp.ClientXMPP):
    def __init__(self, jid, password, cafile):
        super().__init__(jid, password, sasl_mech="DIGEST-MD5")
        self.ssl_context = ssl.create_default_context(cafile=cafile)
        self.started = asyncio.Event()
        self.failure = None
        self.received = asyncio.Queue()
        self.notices = asyncio.Queue()
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("failed_auth", self.on_failed)
        self.add_event_handler("message", self.on_message)

    async def on_start(self, event):
        self.send_presence()
        await self.get_roster()
        self.started.set()

    def on_failed(self, event):
        self.failure = "sign-in of %s refused" % self.boundjid.bare
        self.started.set()

    def on_message(self, msg):
        # slixmpp knows only the standard message types: the attribute is read as it came. The
        # service's own notices (application messages) come at sign-in, beside the chat.
        kind = msg.xml.get("type")
        if kind == "chat":
            self.received.put_nowait(msg["body"])
        elif kind == "arlmsg2":
            self.notices.put_nowait((msg.xml.get("from", ""), msg["body"]))


async def started(clients, address):
    """The failure of the first client whose sign-in failed, None when all are in."""
    for c in clients:
        c.connect(address)
    for c in clients:
        await asyncio.wait_for(c.started.wait(), LIMIT)
        if c.failure:
            return c.failure
    return None


async def pair(host, port, cafile, first, second, text):
    clients = [Client(jid, password, cafile) for jid, password in (first, second)]
    failure = await started(clients, (host, port))
    if failure:
        return "failed: " + failure
    clients[0].send_message(mto=clients[1].boundjid.bare, mbody=text, mtype="chat")
    body = await asyncio.wait_for(clients[1].received.get(), LIMIT)
    for c in clients:
        c.disconnect()
    return "received " + body


async def notice(host, port, cafile, jid, password):
    client = Client(jid, password, cafile)
    failure = await started([client], (host, port))
    if failure:
        return "failed: " + failure
    sender, body = await asyncio.wait_for(client.notices.get(), LIMIT)
    client.disconnect()
    return "from %s\n%s" % (sender, body)


def main():
    if sys.argv[1] == "--notice":
        host, port, cafile, jid, password = sys.argv[2:7]
        work, done = notice(host, int(port), cafile, jid, password), "from "
    else:
        host, port, cafile, jid1, password1, jid2, password2, text = sys.argv[1:9]
        work, done = pair(host, int(port), cafile, (jid1, password1), (jid2, password2), text), "received "
    logging.basicConfig(level=logging.ERROR)
    try:
        result = asyncio.get_event_loop().run_until_complete(work)
    except asyncio.TimeoutError:
        result = "failed: nothing arrived within %d s" % LIMIT
    except Exception as e:  # a client that could not read the server's answer
        result = "failed: %r" % e
    print(result, flush=True)
    sys.exit(0 if result.startswith(done) else 1)


if __name__ == "__main__":
    main()
