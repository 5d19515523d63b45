#!/usr/bin/python3
# An independent XMPP client (slixmpp) for the contact-model tests: it signs in, puts the addresses
# given on the command line into its roster, reads the roster back from the server and prints one line
# per roster item: the address as the server stores it, then the user and domain parts that slixmpp's
# JID gives for it, separated by tabs. After the items it prints the same parts for every address as
# given ("given<TAB>address<TAB>user<TAB>domain"), then "done".
#
# usage: roster_jids.py HOST PORT JID PASSWORD CA_FILE ADDRESS...
import asyncio
import logging
import ssl
import sys

import slixmpp
from slixmpp.jid import JID


class RosterPeer(slixmpp.ClientXMPP):
    def __init__(self, jid, password, addresses):
        super().__init__(jid, password, sasl_mech="PLAIN")
        self.addresses = addresses
        self.add_event_handler("session_start", self.on_start)

    async def on_start(self, event):
        try:
            for address in self.addresses:
                await self.update_roster(address, name="", subscription="none")
            roster = await self.get_roster()
            for item in roster["roster"]["items"]:
                jid = JID(item)
                print("item\t%s\t%s\t%s" % (str(item), jid.user, jid.domain), flush=True)
            for address in self.addresses:
                jid = JID(address)
                print("given\t%s\t%s\t%s" % (address, jid.user, jid.domain), flush=True)
            print("done", flush=True)
        except Exception as error:
            print("error\t%r" % (error,), flush=True)
        finally:
            self.disconnect()


def main():
    host, port, jid, password, cafile = sys.argv[1:6]
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    peer = RosterPeer(jid, password, sys.argv[6:])
    peer.ssl_context = ssl.create_default_context(cafile=cafile)
    peer.add_event_handler("failed_auth", lambda event: peer.disconnect())
    peer.connect((host, int(port)))
    # A hang guard only: the exchange takes a fraction of a second.
    peer.loop.run_until_complete(asyncio.wait_for(peer.disconnected, 120))


if __name__ == "__main__":
    main()
