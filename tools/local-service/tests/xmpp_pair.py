#!/usr/bin/python3
"""Two unmodified slixmpp clients that sign in to an XMPP server with DIGEST-MD5 (over TLS) and pass one
chat message from the first to the second: the test of a server that standard clients can use.

usage: xmpp_pair.py HOST PORT CA_FILE JID1 PASSWORD1 JID2 PASSWORD2 TEXT
Prints "received TEXT" once the second client has the first one's message and exits 0; prints
"failed: ..." and exits 1 when a sign-in fails or nothing arrives within 20 s.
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
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("failed_auth", self.on_failed)
        self.add_event_handler("message", lambda msg: self.received.put_nowait(msg["body"]))

    async def on_start(self, event):
        self.send_presence()
        await self.get_roster()
        self.started.set()

    def on_failed(self, event):
        self.failure = "sign-in of %s refused" % self.boundjid.bare
        self.started.set()


async def run(host, port, cafile, first, second, text):
    clients = [Client(jid, password, cafile) for jid, password in (first, second)]
    for c in clients:
        c.connect((host, port))
    for c in clients:
        await asyncio.wait_for(c.started.wait(), LIMIT)
        if c.failure:
            return "failed: " + c.failure
    clients[0].send_message(mto=clients[1].boundjid.bare, mbody=text, mtype="chat")
    body = await asyncio.wait_for(clients[1].received.get(), LIMIT)
    for c in clients:
        c.disconnect()
    return "received " + body


def main():
    host, port, cafile, jid1, password1, jid2, password2, text = sys.argv[1:9]
    logging.basicConfig(level=logging.ERROR)
    try:
        result = asyncio.get_event_loop().run_until_complete(
            run(host, int(port), cafile, (jid1, password1), (jid2, password2), text))
    except asyncio.TimeoutError:
        result = "failed: no answer within %d s" % LIMIT
    except Exception as e:  # a client that could not read the server's answer
        result = "failed: %r" % e
    print(result, flush=True)
    sys.exit(0 if result.startswith("received ") else 1)


if __name__ == "__main__":
    main()
