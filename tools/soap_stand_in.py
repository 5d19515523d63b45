#!/usr/bin/python3
"""Stand-in for the service's SOAP 1.2 web services, for the client's tests.

Usage: soap_stand_in.py <catalogue.json> <port>

The catalogue lists services as {"path": "/VelmoWS/ws/WS17.asmx", "ns": "VelmoWS", "methods": ["WM001"]}.
Every method takes the optional string parameters p1 to p4 (validated against Spyne's schema) and
answers with an inner document "<iq r='0'><p1>...</p1>...</iq>" holding each parameter it received,
so the caller sees what Spyne decoded. A p1 holding "fail-500" raises a SOAP fault (status 500); one
holding "code=-10" answers "<iq r='-10'/>".
"""
import json
import sys
from wsgiref.simple_server import make_server, WSGIRequestHandler
from xml.sax.saxutils import escape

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


def make_method(operation):
    def method(ctx, p1, p2, p3, p4):
        return answer(p1, p2, p3, p4)
    # Spyne keys methods by their function names.
    method.__name__ = method.__qualname__ = operation
    return rpc(Unicode(min_occurs=0), Unicode(min_occurs=0), Unicode(min_occurs=0), Unicode(min_occurs=0),
               _returns=Unicode)(method)


def make_app(index, entry):
    members = {op: make_method(op) for op in entry["methods"]}
    members["__namespace__"] = entry["ns"]
    service = type("Service%d" % index, (ServiceBase,), members)
    app = Application([service], tns=entry["ns"], name="S%d" % index,
                      in_protocol=Soap12(validator="lxml"), out_protocol=Soap12())
    return WsgiApplication(app)


class QuietHandler(WSGIRequestHandler):
    def log_message(self, *args):
        pass


def main():
    with open(sys.argv[1]) as f:
        catalogue = json.load(f)
    apps = {entry["path"]: make_app(i, entry) for i, entry in enumerate(catalogue)}

    def dispatch(environ, start_response):
        app = apps.get(environ.get("PATH_INFO", ""))
        if app is None:
            start_response("404 Not Found", [("Content-Type", "text/plain")])
            return [b"no such service"]
        return app(environ, start_response)

    server = make_server("127.0.0.1", int(sys.argv[2]), dispatch, handler_class=QuietHandler)
    server.serve_forever()


if __name__ == "__main__":
    main()
