#!/usr/bin/python3
# A contact (slixmpp) that signs in, shows itself online as a Velmo client does and writes down every
# message stanza it receives, for tests that look at what a client announced to a third party. It
# signs in with DIGEST-MD5 over TLS (the local service's only mechanism), accepts subscription
# requests, and appends each message to RECORD_FILE as one line, FROM|BODY|CHILD|CHILD... (as
# roster_peer.py's "stanzas" renders them: each child other than the body and the chat state as
# NAME=TEXT, or NAME(TEXT,TEXT...) with the texts of its children). It prints "ready" once its session
# started and leaves on SIGTERM or when the server ends the stream.
#
# usage: recording_xmpp_peer.py HOST PORT JID PASSWORD CA_FILE RECORD_FILE
import logging
import ssl
import sys

from roster_peer import RosterPeer, say


class RecordingPeer(RosterPeer):
    def __init__(self, jid, password, record):
        super().__init__(jid, password, mech="DIGEST-MD5")
        self.record = record

    async def on_start(self, event):
        await self.get_roster()
        self.send_presence(ppriority=2)
        say("ready")

    def on_any_message(self, msg):
        super().on_any_message(msg)
        # One whole line at a time: a reader never sees half a stanza.
        with open(self.record, "a") as f:
            f.write(self.stanzas[-1].replace("\n", " ") + "\n")


def main():
    host, port, jid, password, cafile, record = sys.argv[1:7]
    logging.basicConfig(level=logging.WARNING, format="%(levelname)s %(message)s")
    peer = RecordingPeer(jid, password, record)
    peer.ssl_context = ssl.create_default_context(cafile=cafile)
    peer.connect((host, int(port)))
    peer.loop.run_until_complete(peer.disconnected)


if __name__ == "__main__":
    main()
