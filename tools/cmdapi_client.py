#!/usr/bin/python3
"""An outside program of the desktop command API (docs/cmdapi.md), driven by its arguments.

cmdapi_client.py SOCKET STEP...  connects to the command window's socket and runs the steps in
order, printing one line per thing it receives:
  find          find request; prints each "attach W L" and then "ack R"
  send:TEXT     a command (UTF-8, no NUL); prints what came before its "ack R"
  sendnul:TEXT  the same with a terminating NUL byte
  line:TEXT     the text as a forwarded command line ('L')
  exit          the installer's exit request
  recv          waits for one datagram: "reply TEXT" (answered with 1) or "attach W L"
  hold          reads nothing more until its standard input ends (a client that stops reading)
  replies:N     receives until N replies in all have been printed since the start
A closed connection prints "closed" and ends the run.
"""
import select
import socket
import struct
import sys

LIMIT = 20.0  # a hang guard only
seq = 0
replies = 0


def send(sock, kind, payload):
    global seq
    seq += 1
    sock.send(kind + struct.pack('<I', seq) + payload)
    return seq


def receive(sock):
    ready, _, _ = select.select([sock], [], [], LIMIT)
    if not ready:
        print('timeout', flush=True)
        sys.exit(2)
    data = sock.recv(70000)
    if not data:
        print('closed', flush=True)
        sys.exit(0)
    return data


def show(sock, data):
    """Prints a datagram that is not an acknowledgement and answers a reply."""
    global replies
    kind, number = data[0:1], struct.unpack('<I', data[1:5])[0]
    if kind == b'A':
        w, l = struct.unpack('<II', data[5:13])
        print('attach %d %d' % (w, l), flush=True)
    elif kind == b'C':
        replies += 1
        print('reply ' + data[9:].decode('utf-8'), flush=True)
        send(sock, b'K', struct.pack('<Iq', number, 1))
    else:
        print('other %r' % data, flush=True)


def call(sock, kind, payload):
    sent = send(sock, kind, payload)
    while True:
        data = receive(sock)
        if data[0:1] == b'K' and struct.unpack('<I', data[5:9])[0] == sent:
            print('ack %d' % struct.unpack('<q', data[9:17])[0], flush=True)
            return
        show(sock, data)


def main():
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
    sock.connect(sys.argv[1])
    for step in sys.argv[2:]:
        name, _, text = step.partition(':')
        if name == 'find':
            call(sock, b'F', b'')
        elif name in ('send', 'sendnul', 'line'):
            body = text.encode('utf-8') + (b'\0' if name == 'sendnul' else b'')
            call(sock, b'L' if name == 'line' else b'C', struct.pack('<I', 0) + body)
        elif name == 'exit':
            call(sock, b'X', b'')
        elif name == 'recv':
            show(sock, receive(sock))
        elif name == 'hold':
            sys.stdin.read()
        elif name == 'replies':
            while replies < int(text):
                show(sock, receive(sock))
        else:
            print('unknown step ' + step, flush=True)
            sys.exit(2)
    sock.close()


if __name__ == '__main__':
    main()
