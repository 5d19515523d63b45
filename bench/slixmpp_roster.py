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


async def fetch(host, port, cafile, jid, password):
    """The client's line of output: its roster's size and time, or why there is none."""
    client = slixmpp.ClientXMPP(jid, password, sasl_mech="DIGEST-MD5")
    client.ssl_context = ssl.create_default_context(cafile=cafile)
    done = asyncio.Event()
    result = []

    async def on_start(event):
        started = time.monotonic()
        await client.get_roster()
        result.append("roster %d items in %.3f ms" % (len(client.client_roster), (time.monotonic() - started) * 1000.0))
        done.set()

    def on_failed(event):
        result.append("failed: sign-in of %s refused" % jid)
        done.set()

    client.add_event_handler("session_start", on_start)
    client.add_event_handler("failed_auth", on_failed)
    client.connect((host, port))
    try:
        await asyncio.wait_for(done.wait(), LIMIT)
    except asyncio.TimeoutError:
        return "failed: no roster within %d s" % LIMIT
    finally:
        client.disconnect()
    return result[0]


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
