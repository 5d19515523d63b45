#!/usr/bin/python3
"""The sign-in benchmark's floor: an unmodified slixmpp client signs in with DIGEST-MD5 over TLS and
fetches its roster, the work a client must do between its stream coming up and showing its contacts.

usage: slixmpp_roster.py HOST PORT CA_FILE JID PASSWORD
Prints "roster ITEMS items in MS ms" (from the session's start to the roster read) and exits 0;
prints "failed: ..." and exits 1 when the sign-in fails or nothing arrives within 60 s.
"""
import asyncio
import logging
import ssl
import sys
import time

import slixmpp

LIMIT = 60.0  # a hang guard only


class Client(slixmpp.ClientXMPP):
    def __init__(self, jid, password, cafile):
        super().__init__(jid, password, sasl_mech="DIGEST-MD5")
        self.ssl_context = ssl.create_default_context(cafile=cafile)
        self.done = asyncio.Event()
        self.result = None
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("failed_auth", self.on_failed)

    async def on_start(self, event):
        started = time.monotonic()
        await self.get_roster()
        ms = (time.monotonic() - started) * 1000.0
        self.result = "roster %d items in %.3f ms" % (len(self.client_roster), ms)
        self.done.set()

    def on_failed(self, event):
        self.result = "failed: sign-in of %s refused" % self.boundjid.bare
        self.done.set()


async def fetch(host, port, cafile, jid, password):
    """The client's line of output: its roster's size and time, or why there is none."""
    client = Client(jid, password, cafile)
    client.connect((host, port))
    try:
        await asyncio.wait_for(client.done.wait(), LIMIT)
    except asyncio.TimeoutError:
        return "failed: no roster within %d s" % LIMIT
    finally:
        client.disconnect()
    return client.result


def main():
    logging.basicConfig(level=logging.ERROR)
    loop = asyncio.get_event_loop()
    try:
        result = loop.run_until_complete(fetch(sys.argv[1], int(sys.argv[2]), *sys.argv[3:6]))
    except Exception as e:  # a client that could not read the server's answer
        result = "failed: %r" % e
    print(result, flush=True)
    return 0 if result.startswith("roster ") else 1


if __name__ == "__main__":
    sys.exit(main())
