#!/usr/bin/python3
"""Stand-in for the service's SOAP 1.2 web services, for the client's tests.

Usage: soap_stand_in.py <catalogue.json> <port> [<record file>]

The catalogue lists services as {"path": "/VelmoWS/ws/WS17.asmx", "ns": "VelmoWS", "methods": ["WM001"]}.
Every method takes the optional string parameters p1 to p4 (validated against Spyne's schema) and
answers with an inner document "<iq r='0'><p1>...</p1>...</iq>" holding each parameter it received,
so the caller sees what Spyne decoded. A p1 holding "fail-500" raises a SOAP fault (status 500); one
holding "code=-10" answers "<iq r='-10'/>".

A service entry with "pictures": ["WM003"] takes picture uploads with those methods instead: p2 must
Base64-decode (the client sends it without "=" fill) to a JPEG whose EXIF user comment (tag 0x9286) holds the picture id, and p1 must name
the file ("<file name='...'/>"); the answer is "<iq r='0'><path>/pictures/<name>/<id></path></iq>".
Anything else raises a SOAP fault. The picture store then serves the JPEG as it came to a plain GET of
"/picture_store/<user>.jpeg" (the user name of a file named "<user>@<domain>.jpeg"), the newest upload
of each user, as contacts download a user's picture; a user without one gets 404.

With a record file, every call appends one JSON line {"path": ..., "method": ..., "p1": ...} to it
before it answers, so a test can read what a client sent whose reply it never shows; while a file
named like the record file plus ".fail" exists, every call is recorded and then raises a SOAP fault
(status 500), so a test can fail requests whose content it does not choose.

A service entry with "files": ["WM001"] takes file uploads with those methods: p1 names the upload
("<file name='....fms'/>") and p2 holds its content in Base64; the content is stored under that name in
the folder "uploads" beside the catalogue and the answer is "<iq r='0'/>". A name that is not a plain
".fms" file name raises a SOAP fault. A file "fail-upload" in the catalogue's folder holding a number n (empty: 1)
makes the n-th upload from then on fail with a SOAP fault (the file is removed then), so that a test can
fail one chosen upload.
Every upload name is appended, one line each, to "uploads.log" in that folder.

A service entry with "keep_p2": ["WM003"] keeps what those methods carry in p2: with a record file, the
Base64-decoded p2 of each call goes into the file named like the record file plus ".<n>.p2" (n the
number of lines the record held before), and its record line names that file as "p2_file" (the
record itself keeps p1 only); the answer is "<iq r='0'/>". The "fail-upload" file fails those calls
as it fails file uploads.

A service entry with "keep_p1": ["WM001"] keeps the video messages those methods send: the Base64-decoded p1
of each call goes into the file named like the record file plus ".<n>.p1" (n as above), and its record line
names that file as "p1_file" and holds p2 as it came (without p1); the answer is "<iq r='0'/>". The
"fail-upload" file fails those calls as it fails file uploads. While a file "hold-upload" exists in the
catalogue's folder the answer waits (a minute at most) after the call has been recorded, so that a test
can act while the client waits for it. With a record file or without, the message also goes, as it came,
into the folder "downloads" under the id its description (p2, "<iq><msg id='...'/></iq>") gives it, so
that a download of that message id serves it; a description without a plain id stores nothing.

A service entry with "downloads": ["WM002"] serves file downloads with those methods: p1 names the file
("<file name='...'/>", or "<msg id='...'/>" for a video message) and the answer's body is the bytes of
that file in the folder "downloads" beside the catalogue (application/octet-stream, no envelope). A name
that is not one plain file name, or a file that is not there, answers status 500 (404 while a file
"missing-is-404" exists in the catalogue's folder). While a file "slow-<name>" exists in the catalogue's folder, the
first half of that file is sent at once and the rest only once the file "release-<name>" appears there
(at most a minute later), so that a test can end a download midway. Every download name is appended,
one line each, to "downloads.log" in that folder. With downloads the stand-in serves requests on
threads of their own.

A service entry with "replies": {"WM011": "<iq r='0'>...</iq>"} answers those methods with that fixed
inner document whatever they receive.

A service entry with "canned": {"WM002": "room.xml"} answers those methods with the inner document read
from that file in the catalogue's folder at each call (a test rewrites it between calls); a document
whose "iq" carries a code other than "0" is the service's error. A missing file raises a SOAP fault.
While a file "hold-<file>" exists there, the answer waits (a minute at most), so that a test can act
while the client waits for it; each answer that leaves appends the file's name, one line, to
"canned.log" there. A method with both answers gives the canned one.

A service entry with "phonebook": {"WM006": "get", "WM007": "insert", "WM008": "update", "WM009": "delete"}
keeps one phone book in memory and answers those methods as the phone-book service does: "<iq r='0'>" with
one "phonebook" element holding "phone_version" (raised by every change) and an element per contact (id
and guid for the changes; type, name, id, guid and an "item" per number for get). The contacts are read
from the "contacts" element of the "iq" document in p1. An update or delete of an unknown guid or id is
left out of the answer. A file "fail-<operation>" in the catalogue's folder makes the next request of that
operation answer "<iq r='-10'/>" (the file is removed). Every request's p1 is appended, one line each, to
"phonebook.log" in that folder.

A service entry with "vodparts": {"WM010": "query", "WM009": "part"} keeps recordings uploaded in parts as
the Messages service does: a part (p1 "<iq><file id=... block_id=... offset=... block_size=.../></iq>",
p2 its bytes in Base64) is written at its offset into "vod/<id>" in the catalogue's folder, and a query
(p1 "<iq><file id=.../></iq>") answers "<iq r='0'><size>n</size></iq>" with the length of what it holds.
A file "vod-size" there makes the next query answer its text as the size instead ("none": no "size"
element) and is removed; a file "fail-vodpart" holding a part number makes that part fail with a SOAP
fault before it is stored (the file is removed); while a file "hold-vodpart" holding a part number
exists, that part is logged as held and waits (at most a minute) for a file "release-vodpart" before it
is stored. Every query and part is appended to "vod.log" there ("query <id>", "hold <block_id>",
"part <block_id> <offset> <block_size> <date> <duration> <size> <block_total> <name>|<userlist>",
"fail <block_id>"). With parts the stand-in serves requests on threads of their own.
A service entry with "search": ["WM003"] answers those methods as the user search does: p1 is the request
document "<iq ...><base value='...'/><fbtoken value='...'/></iq>"; the answer is the inner document read
from the file "search-<base>.xml" in the catalogue's folder (a base other than letters, digits and
"._@+-", or one without a file, raises a SOAP fault). While a file "fbtoken" exists there, a request
whose fbtoken value differs from its text raises a SOAP fault. While a file "hold-<base>" exists, the
answer waits (a minute at most) for a file "release-<base>", so that a test can send a second search
before the first is answered. Every search's base is appended, one line each, to "search.log" there
when it arrives and to "answered.log" when its answer leaves.
An entry that also has "search_accounts": "<file>" answers its searches from that list of accounts beside
the catalogue instead (a JSON array of the accounts' cards, each an object of text fields with at least
"uid"): a base of three or more characters found in an account's uid, case ignored, gives one "user" child
of "query" per such account, in the list's order, with "uid", "searchable" "1" and each field of its card
as attributes; any other base gives an empty "query". Such searches are logged as above, and the
"fbtoken" and "hold-<base>" files act on them too.
With searches the stand-in serves requests on threads of their own.
A service entry with "broadcast": ["WM001"] answers those methods as the broadcast service does: p1 is
"<iq><params action='...' avs='...' session='...'/></iq>"; action "1" (start) answers
"<iq r='0'><params><link>https://localhost/broadcast/<session></link></params></iq>", action "0" (stop)
"<iq r='0'><params/></iq>" (no link); another action raises a SOAP fault. The session goes into the
link address-encoded.
"""
import base64
import re
import io
import struct
import json
import os
import socketserver
import sys
import time
import urllib.parse
import xml.etree.ElementTree as ET
from wsgiref.simple_server import make_server, WSGIRequestHandler, WSGIServer
from xml.sax.saxutils import escape, quoteattr

from spyne import Application, ServiceBase, Unicode, rpc, Fault
from spyne.protocol.soap import Soap12
from spyne.server.wsgi import WsgiApplication


def answer(p1, p2, p3, p4):
    if p1 is not None and "fail-500" in p1:
        raise Fault(faultcode="Server", faultstring="stand-in failure")
    if p1 is not None and "code=-10" in p1:
        return "<iq r='-10'/>"
    parts = ["<iq r='0'>"]
    for name, value in (("p1", p1), ("p2", p2), ("p3", p3), ("p4", p4)):
        if value is not None:
            parts.append("<%s>%s</%s>" % (name, escape(value), name))
    parts.append("</iq>")
    return "".join(parts)


def exif_user_comment(jpeg):
    """The text of tag 0x9286 in the JPEG's APP1 "Exif" segment, or None."""
    if not jpeg.startswith(b"\xff\xd8"):
        return None
    at = 2
    while at + 4 <= len(jpeg) and jpeg[at] == 0xFF:
        marker = jpeg[at + 1]
        length = struct.unpack(">H", jpeg[at + 2:at + 4])[0]
        body = jpeg[at + 4:at + 2 + length]
        if marker == 0xE1 and body.startswith(b"Exif\0\0"):
            tiff = body[6:]
            fmt = "<" if tiff[:2] == b"II" else ">"
            def ifd_entries(offset):
                count = struct.unpack(fmt + "H", tiff[offset:offset + 2])[0]
                for i in range(count):
                    e = offset + 2 + 12 * i
                    yield struct.unpack(fmt + "HHI", tiff[e:e + 8]) + (e + 8,)
            ifd0 = struct.unpack(fmt + "I", tiff[4:8])[0]
            for tag, typ, cnt, value_at in ifd_entries(ifd0):
                if tag == 0x8769:
                    exif = struct.unpack(fmt + "I", tiff[value_at:value_at + 4])[0]
                    for tag2, typ2, cnt2, value_at2 in ifd_entries(exif):
                        if tag2 == 0x9286:
                            start = value_at2 if cnt2 <= 4 else struct.unpack(fmt + "I", tiff[value_at2:value_at2 + 4])[0]
                            return tiff[start:start + cnt2].decode("ascii")
            return None
        if marker == 0xDA:
            return None
        at += 2 + length
    return None


# A picture upload's file name, "<user>@<domain>.jpeg", whose user name the picture store serves it by.
PICTURE_UPLOAD_NAME = re.compile(r"^([A-Za-z0-9_-][A-Za-z0-9._-]*)(@[A-Za-z0-9.-]+)?\.jpeg$")
# A name the picture store is asked for: a user name and ".jpeg", nothing that leaves its folder.
PICTURE_STORE_NAME = re.compile(r"^[A-Za-z0-9_-][A-Za-z0-9._-]*\.jpeg$")


def picture_answer(p1, p2, folder):
    name = re.search(r"name=['\"]([^'\"]*)['\"]", p1 or "")
    # The client leaves out the "=" fill of the last group.
    data = p2 or ""
    jpeg = base64.b64decode(data + "=" * (-len(data) % 4))
    comment = exif_user_comment(jpeg)
    # The client writes the id alone; tools that follow the EXIF standard put an 8-byte character code
    # before it ("ASCII" and three NULs) and may end it with NULs.
    if comment and comment.startswith("ASCII\0\0\0"):
        comment = comment[8:]
    comment = comment.rstrip("\0") if comment else comment
    if not name or not name.group(1).endswith(".jpeg") or not comment or not comment.isprintable():
        raise Fault(faultcode="Server", faultstring="not a picture upload")
    user = PICTURE_UPLOAD_NAME.match(name.group(1))
    if user:
        store = os.path.join(folder, "picture_store")
        os.makedirs(store, exist_ok=True)
        # Written whole, then put in place: a download running meanwhile gets the old picture or the new.
        part = os.path.join(store, user.group(1) + ".jpeg.part")
        with open(part, "wb") as f:
            f.write(jpeg)
        os.replace(part, os.path.join(store, user.group(1) + ".jpeg"))
    return "<iq r='0'><path>/pictures/%s/%s</path></iq>" % (escape(name.group(1)), escape(comment))


RECORD = None


def decode_p2(data):
    """The bytes of a p2 sent without the "=" fill of its last group."""
    data = data or ""
    return base64.b64decode(data + "=" * (-len(data) % 4))


def store_message(p1, p2, folder):
    """A sent video message, under the id its description gives, where downloads find it."""
    try:
        message = ET.fromstring(p2 or "").find(".//msg")
    except ET.ParseError:
        return
    name = message.get("id", "") if message is not None else ""
    if not re.fullmatch(r"[A-Za-z0-9_{}.-]+", name) or name in (".", ".."):
        return
    os.makedirs(os.path.join(folder, "downloads"), exist_ok=True)
    kept = os.path.join(folder, "downloads", name)
    with open(kept + ".part", "wb") as f:
        f.write(decode_p2(p1))
    os.replace(kept + ".part", kept)


def record(path, operation, p1, p2=None, keep_p2=False, keep_p1=False):
    if RECORD is None:
        return
    line = {"path": path, "method": operation, "p1": p1}
    if keep_p2 or keep_p1:
        count = 0
        if os.path.exists(RECORD):
            with open(RECORD) as f:
                count = sum(1 for _ in f)
        kept = "%s.%d.%s" % (RECORD, count, "p1" if keep_p1 else "p2")
        with open(kept, "wb") as f:
            f.write(decode_p2(p1 if keep_p1 else p2))
        if keep_p1:
            line = {"path": path, "method": operation, "p1_file": kept, "p2": p2}
        else:
            line["p2_file"] = kept
    with open(RECORD, "a") as f:
        f.write(json.dumps(line) + "\n")
    if os.path.exists(RECORD + ".fail"):
        raise Fault(faultcode="Server", faultstring="stand-in failure on request")


PHONE_BOOK = {"version": 0, "next_id": 1, "contacts": {}}


def phone_book_answer(kind, p1, folder):
    with open(os.path.join(folder, "phonebook.log"), "a") as log:
        log.write((p1 or "").replace("\n", " ") + "\n")
    flag = os.path.join(folder, "fail-" + kind)
    if os.path.exists(flag):
        os.unlink(flag)
        return "<iq r='-10'/>"
    iq = ET.fromstring(p1) if p1 else None
    records = iq.findall("./contacts/contact") if iq is not None else []
    contacts = PHONE_BOOK["contacts"]
    out = []
    if kind == "get":
        for guid, c in contacts.items():
            items = "".join("<item><type>%s</type><data>%s</data><default>%s</default></item>"
                            % (escape(t), escape(d), escape(f)) for d, t, f in c["items"])
            out.append("<contact><type>%s</type><name>%s</name><id>%d</id><guid>%s</guid>%s</contact>"
                       % (escape(c["type"]), escape(c["name"]), c["id"], escape(guid), items))
    else:
        PHONE_BOOK["version"] += 1
        for r in records:
            guid = r.get("guid", "")
            items = [(i.get("data", ""), i.get("type", ""), i.get("default", "")) for i in r.findall("item")]
            if kind == "insert":
                c = {"id": PHONE_BOOK["next_id"], "name": r.get("name", ""), "type": r.get("type", ""), "items": items}
                PHONE_BOOK["next_id"] += 1
                contacts[guid] = c
            else:
                c = contacts.get(guid)
                if c is None or str(c["id"]) != r.get("id"):
                    continue
                if kind == "update":
                    c.update(name=r.get("name", ""), type=r.get("type", ""), items=items)
                else:
                    del contacts[guid]
            out.append("<contact><id>%d</id><guid>%s</guid></contact>" % (c["id"], escape(guid)))
    return "<iq r='0'><phonebook><phone_version>%d</phone_version>%s</phonebook></iq>" % (
        PHONE_BOOK["version"], "".join(out))


def counted_failure(folder):
    """A SOAP fault for the n-th upload that the file "fail-upload" counts down (then removed)."""
    flag = os.path.join(folder, "fail-upload")
    if os.path.exists(flag):
        with open(flag) as f:
            left = int(f.read().strip() or "1")
        if left <= 1:
            os.unlink(flag)
            raise Fault(faultcode="Server", faultstring="stand-in upload failure")
        with open(flag, "w") as f:
            f.write(str(left - 1))


def file_answer(p1, p2, folder):
    name = re.search(r"name=['\"]([^'\"]*)['\"]", p1 or "")
    if not name or not re.fullmatch(r"[A-Za-z0-9_{}-]+\.fms", name.group(1)):
        raise Fault(faultcode="Server", faultstring="not a file upload")
    with open(os.path.join(folder, "uploads.log"), "a") as log:
        log.write(name.group(1) + "\n")
    counted_failure(folder)
    content = decode_p2(p2)
    os.makedirs(os.path.join(folder, "uploads"), exist_ok=True)
    with open(os.path.join(folder, "uploads", name.group(1)), "wb") as f:
        f.write(content)
    return "<iq r='0'/>"


VOD_ID = re.compile(r"[A-Za-z0-9_{}.-]+")


def vod_log(folder, line):
    with open(os.path.join(folder, "vod.log"), "a") as log:
        log.write(line + "\n")


def take_flag(folder, name):
    """The text of a flag file, removing it; None when it is not there."""
    path = os.path.join(folder, name)
    try:
        with open(path) as f:
            text = f.read().strip()
    except OSError:
        return None
    os.unlink(path)
    return text


def vod_file(p1):
    try:
        item = ET.fromstring(p1 or "").find(".//file")
    except ET.ParseError:
        item = None
    if item is None or not VOD_ID.fullmatch(item.get("id", "")) or item.get("id") in (".", ".."):
        raise Fault(faultcode="Server", faultstring="not a recording")
    return item


def vod_answer(kind, p1, p2, folder):
    item = vod_file(p1)
    path = os.path.join(folder, "vod", item.get("id"))
    if kind == "query":
        vod_log(folder, "query " + item.get("id"))
        chosen = take_flag(folder, "vod-size")
        if chosen == "none":
            return "<iq r='0'/>"
        size = chosen if chosen is not None else str(os.path.getsize(path) if os.path.exists(path) else 0)
        return "<iq r='0'><size>%s</size></iq>" % escape(size)
    block = item.get("block_id", "")
    hold = os.path.join(folder, "hold-vodpart")
    if os.path.exists(hold):
        with open(hold) as f:
            held = f.read().strip() == block
        if held:
            vod_log(folder, "hold " + block)
            release = os.path.join(folder, "release-vodpart")
            for _ in range(600):
                if os.path.exists(release):
                    break
                time.sleep(0.1)
    fail = os.path.join(folder, "fail-vodpart")
    if os.path.exists(fail):
        with open(fail) as f:
            failing = f.read().strip() == block
        if failing:
            os.unlink(fail)
            vod_log(folder, "fail " + block)
            raise Fault(faultcode="Server", faultstring="stand-in part failure")
    content = decode_p2(p2)
    offset = int(item.get("offset", "x"))
    if len(content) != int(item.get("block_size", "x")):
        raise Fault(faultcode="Server", faultstring="part of the wrong size")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "r+b" if os.path.exists(path) else "wb") as f:
        f.seek(offset)
        f.write(content)
    vod_log(folder, "part %s %s %s %s %s %s %s %s|%s" % (block, item.get("offset"), item.get("block_size"),
                                                         item.get("date"), item.get("duration"), item.get("size"),
                                                         item.get("block_total"), item.get("name"),
                                                         item.get("userlist")))
    return "<iq r='0'/>"


def canned_answer(name, folder):
    hold = os.path.join(folder, "hold-" + name)
    for _ in range(600):
        if not os.path.exists(hold):
            break
        time.sleep(0.1)
    try:
        with open(os.path.join(folder, name)) as f:
            answer = f.read()
    except OSError:
        raise Fault(faultcode="Server", faultstring="no canned answer")
    with open(os.path.join(folder, "canned.log"), "a") as log:
        log.write(name + "\n")
    return answer


SEARCH_BASE = re.compile(r"[A-Za-z0-9._@+-]+")


def broadcast_answer(p1):
    try:
        params = ET.fromstring(p1 or "").find("params")
    except ET.ParseError:
        params = None
    if params is None:
        raise Fault(faultcode="Server", faultstring="not a broadcast request")
    action, session = params.get("action", ""), params.get("session", "")
    if action == "0":
        return "<iq r='0'><params/></iq>"
    if action != "1":
        raise Fault(faultcode="Server", faultstring="no such broadcast action")
    link = "https://localhost/broadcast/" + urllib.parse.quote(session, safe="")
    return "<iq r='0'><params><link>%s</link></params></iq>" % escape(link)


# The fields of an account's card that a search answer carries beside "uid" and "searchable".
CARD_FIELDS = ("value", "displayname", "jabberdomain", "socialdn", "visiblebirthday", "birthday", "visiblegender",
               "gender", "city", "st", "country", "picture_url")


def directory_answer(base, path):
    """The user search's answer from a list of accounts: those whose uid holds the base (three or more
    characters, case ignored), each with its card."""
    try:
        with open(path) as f:
            accounts = json.load(f)
    except (OSError, ValueError):
        raise Fault(faultcode="Server", faultstring="no account list")
    found = []
    needle = base.lower()
    for card in accounts if isinstance(accounts, list) else []:
        uid = card.get("uid", "") if isinstance(card, dict) else ""
        if len(needle) < 3 or not isinstance(uid, str) or needle not in uid.lower():
            continue
        fields = [("uid", uid), ("searchable", "1")] + [(k, card[k]) for k in CARD_FIELDS
                                                        if isinstance(card.get(k), str)]
        found.append("<user %s/>" % " ".join("%s=%s" % (k, quoteattr(v)) for k, v in fields))
    return "<iq r='0'><query>%s</query></iq>" % "".join(found)


def search_answer(p1, folder, directory=None):
    try:
        iq = ET.fromstring(p1 or "")
    except ET.ParseError:
        raise Fault(faultcode="Server", faultstring="not a search")
    base = iq.find("base")
    token = iq.find("fbtoken")
    base = base.get("value", "") if base is not None else ""
    token = token.get("value", "") if token is not None else ""
    with open(os.path.join(folder, "search.log"), "a") as log:
        log.write(base + "\n")
    expected = os.path.join(folder, "fbtoken")
    if os.path.exists(expected):
        with open(expected) as f:
            if f.read() != token:
                raise Fault(faultcode="Server", faultstring="wrong fbtoken")
    if directory is None and not SEARCH_BASE.fullmatch(base):
        raise Fault(faultcode="Server", faultstring="no such search")
    if SEARCH_BASE.fullmatch(base) and os.path.exists(os.path.join(folder, "hold-" + base)):
        release = os.path.join(folder, "release-" + base)
        for _ in range(600):
            if os.path.exists(release):
                break
            time.sleep(0.1)
    if directory is not None:
        reply = directory_answer(base, os.path.join(folder, directory))
    with open(os.path.join(folder, "answered.log"), "a") as log:
        log.write(base + "\n")
    return reply if directory is not None else canned_answer("search-%s.xml" % base, folder)


def make_method(operation, pictures=False, path="", phone_book=None, folder=".", reply=None, canned=None,
                files=False, vod=None, keep_p2=False, keep_p1=False, search=False, broadcast=False, directory=None):
    def method(ctx, p1, p2, p3, p4):
        record(path, operation, p1, p2, keep_p2, keep_p1)
        if keep_p2 or keep_p1:
            counted_failure(folder)
            if keep_p1:
                store_message(p1, p2, folder)
            hold = os.path.join(folder, "hold-upload")
            for _ in range(600):
                if not os.path.exists(hold):
                    break
                time.sleep(0.1)
            return "<iq r='0'/>"
        if search:
            return search_answer(p1, folder, directory)
        if broadcast:
            return broadcast_answer(p1)
        if vod:
            return vod_answer(vod, p1, p2, folder)
        if files:
            return file_answer(p1, p2, folder)
        # A test's own answer file stands before the fixed answer the catalogue gives every client.
        if canned:
            return canned_answer(canned, folder)
        if reply is not None:
            return reply
        if pictures:
            return picture_answer(p1, p2, folder)
        if phone_book:
            return phone_book_answer(phone_book, p1, folder)
        return answer(p1, p2, p3, p4)
    # Spyne keys methods by their function names.
    method.__name__ = method.__qualname__ = operation
    return rpc(Unicode(min_occurs=0), Unicode(min_occurs=0), Unicode(min_occurs=0), Unicode(min_occurs=0),
               _returns=Unicode)(method)


def make_app(index, entry, folder):
    phone_book = entry.get("phonebook", {})
    replies = entry.get("replies", {})
    canned = entry.get("canned", {})
    vod = entry.get("vodparts", {})
    members = {op: make_method(op, op in entry.get("pictures", []), entry["path"], phone_book.get(op), folder,
                               replies.get(op), canned.get(op), op in entry.get("files", []), vod.get(op),
                               op in entry.get("keep_p2", []), op in entry.get("keep_p1", []),
                               op in entry.get("search", []), op in entry.get("broadcast", []),
                               entry.get("search_accounts"))
               for op in entry["methods"]}
    members["__namespace__"] = entry["ns"]
    service = type("Service%d" % index, (ServiceBase,), members)
    app = Application([service], tns=entry["ns"], name="S%d" % index,
                      in_protocol=Soap12(validator="lxml"), out_protocol=Soap12())
    # Uploads of files of some megabytes arrive as one request (Spyne refuses more than 2 MB by default).
    return WsgiApplication(app, max_content_length=64 * 1024 * 1024)


def download_method(body):
    """(method, name) of a SOAP request's method element and its p1's file name, or None."""
    try:
        envelope = ET.fromstring(body)
        for element in envelope.iter():
            tag = element.tag.split("}")[-1]
            if re.fullmatch(r"WM\d+", tag):
                p1 = next((c for c in element if c.tag.split("}")[-1] == "p1"), None)
                inner = ET.fromstring(p1.text or "") if p1 is not None else None
                item = inner.find(".//file") if inner is not None else None
                if item is not None:
                    return tag, item.get("name", "")
                # A video message is asked for by its id.
                message = inner.find(".//msg") if inner is not None else None
                return tag, message.get("id", "") if message is not None else ""
    except ET.ParseError:
        return None
    return None


def download_answer(name, folder, start_response):
    with open(os.path.join(folder, "downloads.log"), "a") as log:
        log.write(name + "\n")
    path = os.path.join(folder, "downloads", name)
    if not re.fullmatch(r"[A-Za-z0-9_{}.-]+", name) or name in (".", "..") or not os.path.isfile(path):
        # The service answers a video message it does not hold with 404.
        status = "404 Not Found" if os.path.exists(os.path.join(folder, "missing-is-404")) else "500 Internal Server Error"
        start_response(status, [("Content-Type", "text/plain")])
        return [b"no such file"]
    with open(path, "rb") as f:
        data = f.read()
    headers = [("Content-Type", "application/octet-stream"), ("Content-Length", str(len(data)))]
    slow = os.path.exists(os.path.join(folder, "slow-" + name))
    if slow:
        headers.append(("X-Accel-Buffering", "no"))
    start_response("200 OK", headers)
    if not slow:
        return [data]

    def halves():
        yield data[:len(data) // 2]
        release = os.path.join(folder, "release-" + name)
        for _ in range(600):
            if os.path.exists(release):
                break
            time.sleep(0.1)
        yield data[len(data) // 2:]
    return halves()


def picture_store(name, folder, environ, start_response):
    """A user's newest uploaded picture, as it came."""
    file = os.path.join(folder, "picture_store", name)
    if not PICTURE_STORE_NAME.match(name) or not os.path.isfile(file):
        start_response("404 Not Found", [("Content-Type", "text/plain")])
        return [b"no such picture"]
    with open(file, "rb") as f:
        data = f.read()
    start_response("200 OK", [("Content-Type", "image/jpeg"), ("Content-Length", str(len(data)))])
    return [] if environ.get("REQUEST_METHOD") == "HEAD" else [data]


class ThreadingServer(socketserver.ThreadingMixIn, WSGIServer):
    daemon_threads = True


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    global RECORD
    if len(sys.argv) > 3:
        RECORD = sys.argv[3]
    with open(sys.argv[1]) as f:
        catalogue = json.load(f)
    folder = os.path.dirname(os.path.abspath(sys.argv[1]))
    apps = {entry["path"]: make_app(i, entry, folder) for i, entry in enumerate(catalogue)}
    downloads = {entry["path"]: set(entry.get("downloads", [])) for entry in catalogue}

    def dispatch(environ, start_response):
        path = environ.get("PATH_INFO", "")
        if path.startswith("/picture_store/") and environ.get("REQUEST_METHOD") in ("GET", "HEAD"):
            return picture_store(path[len("/picture_store/"):], folder, environ, start_response)
        app = apps.get(path)
        if app is None:
            start_response("404 Not Found", [("Content-Type", "text/plain")])
            return [b"no such service"]
        if downloads.get(path):
            length = int(environ.get("CONTENT_LENGTH") or 0)
            body = environ["wsgi.input"].read(length)
            environ["wsgi.input"] = io.BytesIO(body)
            found = download_method(body)
            if found and found[0] in downloads[path]:
                record(path, found[0], None)
                return download_answer(found[1], folder, start_response)
        return app(environ, start_response)

    threaded = any(entry.get("downloads") or entry.get("vodparts") or entry.get("search") for entry in catalogue)
    server = make_server("127.0.0.1", int(sys.argv[2]), dispatch, handler_class=QuietHandler,
                         server_class=ThreadingServer if threaded else WSGIServer)
    server.serve_forever()


if __name__ == "__main__":
    main()
