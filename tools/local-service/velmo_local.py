#!/usr/bin/python3
"""A Velmo service on this machine, for trying the client without an account anywhere.

Usage:
  velmo_local.py run [--two] [--auto-sign-in] [--synthetic-camera] [--client PATH] [--profile-tool PATH]
                     [-- ARGS...]
      starts the service, then the client signed in as demo1 (and a second client as demo2 with
      --two), each in a profile of its own; when the first client ends, everything stops. With
      --synthetic-camera each client has a camera drawing a moving test pattern (for machines
      without a camera: the clients are started with VELMO_SYNTHETIC_CAMERA=1 for demo1 and 2 for
      demo2, the mark each picture carries, so that a picture on the screen tells whose camera it is).
  velmo_local.py serve [--synthetic-camera] [--contacts N] [--profile-tool PATH] [--client PATH]
      starts the service and keeps it running until Ctrl-C (for clients started by hand: it makes a
      profile for each of the three accounts and prints, for each, the command line that starts a client in the service's network namespace with
      the profile's environment, and writes that environment to profile-USER.env in the service's
      folder, a NAME=value line each, for programs that start the clients themselves). With
      --synthetic-camera the mark of each account's camera is its number: 1, 2 and 3.

  --contacts N (either command) puts N more contacts into demo1's roster, contact00001@localhost and
  on, accounts that do not exist and so stay offline: a roster of a size to measure the client with.

What runs, on loopback only, in a user and network namespace of its own (where the service's fixed
ports open without privileges; display and sound still reach the clients through their file sockets):
  - Prosody on port 5222 for the domain "localhost", with the accounts demo1 and demo2 (DIGEST-MD5
    through Cyrus SASL, as the client signs in), each in the other's roster, and demo3, in demo1's
    roster only (and demo1 in its), which the run command starts no client of: a third party signed in
    by another XMPP program (a group chat of three), or by a client the serve command's profile starts;
    each account has the card a sign-up makes, and a client that signs in is told the address of its
    account's own room (https://localhost/room/USER), as the service tells it;
  - the web-service stand-in (tools/soap_stand_in.py) behind nginx, which terminates TLS on 443 and
    serves plain HTTP on 80, with the web portal's pages the program opens (tools/local-service/pages:
    the Help menu's partner links, the support center, each account's own room, /room/USER); its file
    service keeps the files sent, and its picture store each account's own picture, for the length of
    the run; its user search finds the accounts (by three
    or more characters of their ids, the card of each from the run folder's directory.json);
  - the relay server its sign-in names, 127.0.0.2:443 (velmo-local-relay, the client's own relay
    server code): the clients' calls are hosted there, and its telephone gateway answers calls to
    telephone numbers with a line that plays a 1 kHz tone, the dial-pad tones of each line going to
    dtmf.log in the service's folder.

Kept between runs under $XDG_STATE_HOME/velmo-local (~/.local/state/velmo-local): the accounts with
their generated passwords (the file "accounts", readable by the user only, printed at its first
making), the certificate authority the clients trust (through SSL_CERT_FILE), the XMPP server's data
and the client profiles (their own XDG folders: the user's own Velmo settings are never touched).
The running service's files go to a folder under $XDG_RUNTIME_DIR (else $TMPDIR, else /tmp) that is
removed at the end.
"""
import argparse
import ctypes
import json
import os
import secrets
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
USERS = ("demo1", "demo2")
# Accounts whose client the run command never starts (serve makes a profile for it too), each a
# two-way contact of demo1 only.
PEERS = ("demo3",)
ACCOUNTS = USERS + PEERS
DOMAIN = "localhost"
XMPP_PORT = 5222
STARTUP_SECONDS = 30
PR_SET_PDEATHSIG = 1

COMMUNITY_MODULES = "/usr/lib/prosody/modules"
CYRUS_MODULE = COMMUNITY_MODULES + "/mod_auth_cyrus/mod_auth_cyrus.lua"


class ServiceError(Exception):
    """A failure that ends the run with one line and a non-zero status."""


def state_folder():
    base = os.environ.get("XDG_STATE_HOME") or os.path.join(os.path.expanduser("~"), ".local", "state")
    return os.path.join(base, "velmo-local")


# The longest path of a client's command-window socket below the run's folder base:
# /velmo-local-XXXXXXXX/runtime-demo1/velmo/<window class>.sock.
CLIENT_SOCKET_TAIL = len("/velmo-local-XXXXXXXX/runtime-demo1/velmo/7BAF7EDF-EF94-397d-4563-BFA202CC1E41.sock")
SOCKET_PATH_MAX = 107  # sun_path less its terminating NUL


def runtime_base():
    """The folder for the run's files: the first of $XDG_RUNTIME_DIR, $TMPDIR and /tmp that is writable
    and short enough for the clients' sockets, which they could not open under a longer path."""
    for folder in (os.environ.get("XDG_RUNTIME_DIR"), os.environ.get("TMPDIR"), "/tmp"):
        if (folder and os.path.isdir(folder) and os.access(folder, os.W_OK) and
                len(os.path.abspath(folder)) + CLIENT_SOCKET_TAIL <= SOCKET_PATH_MAX):
            return os.path.abspath(folder)
    return "/tmp"


def require(program):
    if shutil.which(program) is None:
        raise ServiceError("%s is not installed (./build.sh deps installs what the project needs)" % program)


def port_free(host, port):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family, socket.SOCK_STREAM) as s:
        try:
            s.bind((host, port))
            return True
        except OSError:
            return False


def pick_free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def loopback_v6():
    try:
        with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class Processes:
    """Every process the run started, stopped in reverse order at the end."""

    def __init__(self, folder):
        self.folder = folder
        self.started = []

    def start(self, name, argv, env=None, to_terminal=False):
        """Starts a process in a session of its own; its output goes to its log in the run's folder, or
        to this terminal."""
        out = None if to_terminal else open(os.path.join(self.folder, name + ".log"), "ab")
        try:
            p = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT if out else None,
                                 env=env, cwd=self.folder, start_new_session=True)
        finally:
            if out:
                out.close()
        self.started.append((name, p))
        return p

    def wait_port(self, name, process, host, port):
        deadline = time.monotonic() + STARTUP_SECONDS
        while time.monotonic() < deadline:
            if process.poll() is not None:
                raise ServiceError("%s ended at start (status %d); its log: %s" %
                                   (name, process.returncode, os.path.join(self.folder, name + ".log")))
            try:
                with socket.create_connection((host, port), timeout=1):
                    return
            except OSError:
                time.sleep(0.05)
        raise ServiceError("%s did not open %s:%d within %d s" % (name, host, port, STARTUP_SECONDS))

    def stop_all(self):
        for name, p in reversed(self.started):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for name, p in reversed(self.started):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()
        self.started = []


def write_private(path, text):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write(text)
    os.chmod(path, 0o600)


def accounts(state):
    """The accounts' passwords: made once, then read back. Answers (passwords, made now)."""
    path = os.path.join(state, "accounts")
    if os.path.exists(path):
        passwords = {}
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2:
                    passwords[parts[0]] = parts[1]
        if all(u in passwords for u in ACCOUNTS):
            return passwords, False
    passwords = {u: secrets.token_urlsafe(12) for u in ACCOUNTS}
    write_private(path, "".join("%s %s\n" % (u, passwords[u]) for u in ACCOUNTS))
    return passwords, True


def certificates(state):
    folder = os.path.join(state, "pki")
    if not os.path.exists(os.path.join(folder, "server.pem")):
        require("openssl")
        shutil.rmtree(folder, ignore_errors=True)
        r = subprocess.run(["sh", os.path.join(ROOT, "testing", "make_test_pki.sh"), folder],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            raise ServiceError("the certificates could not be made: " + r.stdout.decode(errors="replace").strip())
    return folder


def lua(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_roster(rosters, user, others):
    """One account's roster file: two-way contacts without groups, named as their user names."""
    with open(os.path.join(rosters, user + ".dat"), "w") as f:
        f.write('return {\n  [false] = { ["version"] = 1; };\n' +
                "".join('  [%s] = { ["subscription"] = "both"; ["name"] = %s; ["groups"] = {}; };\n' %
                        (lua(other + "@" + DOMAIN), lua(other)) for other in others) + '};\n')


def write_card(cards, user):
    """An account's card as the service makes it at sign-up: revision 1, nothing else yet. A client
    publishes its first picture as the card's next revision, which its presence then announces to its
    contacts (an account without a card would publish revision 0, which a presence does not carry)."""
    with open(os.path.join(cards, user + ".dat"), "w") as f:
        f.write('return {\n  { "1"; ["name"] = "TITLE"; ["attr"] = { ["xmlns"] = "vcard-temp"; }; };\n'
                '  ["name"] = "vCard";\n  ["attr"] = { ["xmlns"] = "vcard-temp"; };\n};\n')


def roster_of(user):
    """The contacts an account has in the service's own data."""
    if user in PEERS:
        return [USERS[0]]
    return [u for u in USERS if u != user] + (list(PEERS) if user == USERS[0] else [])


def extra_contacts(count):
    return ["contact%05d" % i for i in range(1, count + 1)]


def prosody_data(state, passwords, made, contacts):
    """The XMPP server's lasting data: the SASL accounts and their rosters, made with the accounts;
    demo1's roster is written again with `contacts` more when that is not 0."""
    folder = os.path.join(state, "prosody")
    sasldb = os.path.join(folder, "sasldb2")
    rosters = os.path.join(folder, "data", DOMAIN, "roster")
    if made or not os.path.exists(sasldb):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(rosters, mode=0o700)
        for user in ACCOUNTS:
            r = subprocess.run(["saslpasswd2", "-p", "-c", "-f", sasldb, "-u", DOMAIN, "-a", "xmpp", user],
                               input=passwords[user].encode(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if r.returncode != 0:
                raise ServiceError("the account %s could not be made: %s" %
                                   (user, r.stdout.decode(errors="replace").strip()))
            write_roster(rosters, user, roster_of(user))
        os.chmod(sasldb, 0o600)
    if contacts:
        write_roster(rosters, USERS[0], roster_of(USERS[0]) + extra_contacts(contacts))
    # Accounts made before the service made cards get theirs at the next start.
    cards = os.path.join(folder, "data", DOMAIN, "vcard")
    os.makedirs(cards, mode=0o700, exist_ok=True)
    for user in ACCOUNTS:
        if not os.path.exists(os.path.join(cards, user + ".dat")):
            write_card(cards, user)
    return folder


def start_prosody(processes, run, data, pki, v6):
    interfaces = '"127.0.0.1", "::1"' if v6 else '"127.0.0.1"'
    config = os.path.join(run, "prosody.cfg.lua")
    with open(config, "w") as f:
        f.write("\n".join([
            "run_as_root = true",
            "pidfile = " + lua(os.path.join(run, "prosody.pid")),
            "data_path = " + lua(os.path.join(data, "data")),
            "log = { info = " + lua(os.path.join(run, "prosody-server.log")) + " }",
            "interfaces = { %s }" % interfaces,
            "local_interfaces = { %s }" % interfaces,
            "c2s_ports = { %d }" % XMPP_PORT,
            "s2s_ports = { }", "legacy_ssl_ports = { }", "c2s_direct_tls_ports = { }",
            "http_ports = { }", "https_ports = { }", "component_ports = { }",
            # cyrus_sasl_success (testing/prosody) keeps the server's memory out of the SASL success;
            # velmo_invisible shows an invisible client offline to its contacts; velmo_room_url tells
            # each client that signs in the address of its account's own room.
            'modules_enabled = { "roster", "saslauth", "tls", "disco", "private", "vcard", "ping", '
            '"privacy_lists", "offline", "cyrus_sasl_success", "velmo_invisible", "velmo_room_url" }',
            "velmo_room_url = " + lua("https://%s/room/%%s" % DOMAIN),
            'modules_disabled = { "s2s", "http", "admin_shell", "bosh", "websocket" }',
            'storage = "internal"',
            "c2s_require_encryption = true",
            "plugin_paths = { " + lua(os.path.join(ROOT, "testing", "prosody")) + ", " + lua(COMMUNITY_MODULES) + " }",
            'authentication = "cyrus"',
            'cyrus_service_name = "xmpp"',
            'cyrus_application_name = "xmpp"',
            # Prosody turns DIGEST-MD5 off unless told otherwise; the client signs in with it.
            "disable_sasl_mechanisms = { }",
            "VirtualHost " + lua(DOMAIN),
            "  ssl = { key = %s; certificate = %s; }" % (lua(os.path.join(pki, "server.key")),
                                                         lua(os.path.join(pki, "server.pem"))),
            ""]))
    with open(os.path.join(run, "xmpp.conf"), "w") as f:
        f.write("pwcheck_method: auxprop\nauxprop_plugin: sasldb\nsasldb_path: %s\nmech_list: DIGEST-MD5\n" %
                os.path.join(data, "sasldb2"))
    env = dict(os.environ, SASL_CONF_PATH=run)
    p = processes.start("prosody", ["prosody", "-F", "--config", config], env=env)
    processes.wait_port("prosody", p, "127.0.0.1", XMPP_PORT)


def start_relay_server(processes, run, relay_tool):
    """The service's relay server, on port 443 of an address of its own, as the service's relay servers
    are (calls between two clients on this machine are hosted there: a client takes a peer's address
    that is its own for no peer at all), with the telephone gateway behind it."""
    p = processes.start("relay-server", [relay_tool, RELAY_HOST, str(RELAY_PORT), os.path.join(run, "dtmf.log")])
    processes.wait_port("relay-server", p, RELAY_HOST, RELAY_PORT)


def write_directory(run):
    """The accounts as the user search finds them: each one's card, named as its user name, with its
    picture in the service's picture store."""
    cards = [{"uid": u, "value": "%s@%s" % (u, DOMAIN), "displayname": u, "jabberdomain": DOMAIN,
              "picture_url": "https://%s/picture_store/%s.jpeg" % (DOMAIN, u)} for u in ACCOUNTS]
    with open(os.path.join(run, "directory.json"), "w") as f:
        json.dump(cards, f, indent=1)


def start_web_service(processes, run, profile_tool, pki, v6):
    write_directory(run)
    catalogue = os.path.join(run, "catalogue.json")
    r = subprocess.run([profile_tool, "catalogue", "%s:%d" % (DOMAIN, XMPP_PORT), "%s:%d" % (RELAY_HOST, RELAY_PORT)],
                       stdout=subprocess.PIPE)
    if r.returncode != 0:
        raise ServiceError("the stand-in's catalogue could not be made by " + profile_tool)
    with open(catalogue, "wb") as f:
        f.write(r.stdout)
    # The file service serves a download from what was uploaded under that name.
    os.makedirs(os.path.join(run, "uploads"), exist_ok=True)
    os.symlink("uploads", os.path.join(run, "downloads"))
    port = pick_free_port()
    p = processes.start("web-service", ["/usr/bin/python3", os.path.join(ROOT, "tools", "soap_stand_in.py"),
                                        catalogue, str(port)])
    processes.wait_port("web-service", p, "127.0.0.1", port)

    # The web portal's pages that the program opens in the browser are plain pages of the service's own;
    # everything else goes to the stand-in.
    pages = '"%s"' % os.path.join(HERE, "pages").replace("\\", "\\\\").replace('"', '\\"')
    portal = "".join("location %s { root %s; default_type text/html; try_files %s =404; } " % (where, pages, page)
                     for where, page in (("= /partner/", "$partner_page"), ("= /support", "/support.html"),
                                         ("= /Support.aspx", "/support.html"),
                                         ('~ "^/room/[A-Za-z0-9._-]+$"', "/room.html")))
    proxy = portal + "location / { proxy_pass http://127.0.0.1:%d; }" % port
    tls = "ssl_certificate %s; ssl_certificate_key %s;" % (os.path.join(pki, "server.pem"),
                                                           os.path.join(pki, "server.key"))
    listen_tls = "listen 127.0.0.1:443 ssl;" + (" listen [::1]:443 ssl;" if v6 else "")
    listen_plain = "listen 127.0.0.1:80;" + (" listen [::1]:80;" if v6 else "")
    temp = os.path.join(run, "nginx-temp")
    os.makedirs(temp, exist_ok=True)
    config = os.path.join(run, "nginx.conf")
    # One process, which never changes its user: in a user namespace of its own the run is root with
    # only root mapped, where the workers' switch of user and groups would fail.
    with open(config, "w") as f:
        f.write("daemon off;\nmaster_process off;\npid %s;\nerror_log %s;\n"
                "events { worker_connections 256; }\n"
                "http {\n  access_log %s;\n  client_body_temp_path %s/body;\n  proxy_temp_path %s/proxy;\n"
                "  fastcgi_temp_path %s/fastcgi;\n  uwsgi_temp_path %s/uwsgi;\n  scgi_temp_path %s/scgi;\n"
                "  client_max_body_size 64m;\n"
                # The partner links by their ids: help topics, FAQ, the call-me button, the support center.
                "  map $arg_link $partner_page { 1 /partner-1.html; 2 /partner-2.html; 4 /partner-4.html; "
                "5 /support.html; default /no-such-page; }\n"
                "  server { %s server_name localhost; %s %s }\n"
                "  server { %s server_name localhost; %s }\n}\n" %
                (os.path.join(run, "nginx.pid"), os.path.join(run, "nginx-error.log"),
                 os.path.join(run, "nginx-access.log"), temp, temp, temp, temp, temp,
                 listen_tls, tls, proxy, listen_plain, proxy))
    p = processes.start("nginx", ["nginx", "-p", run, "-c", config, "-e", os.path.join(run, "nginx-error.log")])
    processes.wait_port("nginx", p, "127.0.0.1", 443)
    processes.wait_port("nginx", p, "127.0.0.1", 80)


# Where each client's main window first opens (left and top edge): side by side on the screen.
WINDOW_PLACES = {"demo1": (1, 1), "demo2": (400, 1), "demo3": (800, 1)}
# What a client of a profile needs in its environment besides the user's own, in the order printed.
HAND_STARTED_VARIABLES = ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                          "XDG_RUNTIME_DIR", "SSL_CERT_FILE", "PULSE_SERVER", "DBUS_SESSION_BUS_ADDRESS",
                          "WAYLAND_DISPLAY", "VELMO_SYNTHETIC_CAMERA")
# The port of each client's embedded relay server (its datagrams use the next one): the clients share
# the service's network, so each needs ports of its own, and 443 is the web service's.
RELAY_PORTS = {"demo1": 37674, "demo2": 37684, "demo3": 37694}
# The service's relay server, as the sign-in's relay-server list names it.
RELAY_HOST = "127.0.0.2"
RELAY_PORT = 443


def write_profile(state, run, user, password, auto_sign_in, profile_tool):
    """The client profile of one account: its own XDG folders, its settings written by the client's code."""
    profile = os.path.join(state, "profiles", user)
    env = dict(os.environ)
    for name, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"), ("XDG_CACHE_HOME", "cache"),
                      ("XDG_STATE_HOME", "state")):
        env[name] = os.path.join(profile, sub)
        os.makedirs(env[name], mode=0o700, exist_ok=True)
    # The user's documents folder (recordings, received files) is the profile's too.
    env["HOME"] = profile
    # A runtime folder of its own, where the client keeps its single-instance socket: two clients of
    # two profiles are two programs. Sound, the session bus and Wayland stay the user's.
    own = os.environ.get("XDG_RUNTIME_DIR")
    if own:
        if "PULSE_SERVER" not in env and os.path.exists(os.path.join(own, "pulse", "native")):
            env["PULSE_SERVER"] = "unix:" + os.path.join(own, "pulse", "native")
        if "DBUS_SESSION_BUS_ADDRESS" not in env and os.path.exists(os.path.join(own, "bus")):
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(own, "bus")
        if env.get("WAYLAND_DISPLAY") and not os.path.isabs(env["WAYLAND_DISPLAY"]):
            env["WAYLAND_DISPLAY"] = os.path.join(own, env["WAYLAND_DISPLAY"])
    env["XDG_RUNTIME_DIR"] = os.path.join(run, "runtime-" + user)
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    env["SSL_CERT_FILE"] = os.path.join(state, "pki", "ca.pem")
    r = subprocess.run([profile_tool, "settings"], env=env,
                       input=("user=%s\npassword=%s\nsignauto=%d\nplace=%d,%d\nrelayport=%d\n" %
                              ((user, password, 1 if auto_sign_in else 0) + WINDOW_PLACES[user] +
                               (RELAY_PORTS[user],))).encode(),
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    if r.returncode != 0:
        raise ServiceError("the profile of %s could not be written: %s" % (user, r.stdout.decode(errors="replace")))
    return env


def enter_namespace():
    """Runs this script again in a user and network namespace of its own (once)."""
    if os.environ.get("VELMO_LOCAL_NAMESPACE") == "1":
        # The waiting script outside ignores Ctrl-C, and an ignored signal stays ignored across exec.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        # Should the waiting script die, this one still stops what it started.
        try:
            ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGTERM)
        except (OSError, AttributeError):
            pass
        subprocess.run(["ip", "link", "set", "lo", "up"], check=False)
        return
    require("unshare")
    require("ip")
    env = dict(os.environ, VELMO_LOCAL_NAMESPACE="1")
    # A user namespace lets an ordinary user own a network namespace; root needs none. Without --fork
    # the script in the namespace is unshare's own process, the child this one waits for.
    user = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
    argv = ["unshare"] + user + ["--net", "/usr/bin/python3", os.path.abspath(__file__)] + sys.argv[1:]
    # Ctrl-C reaches the script in the namespace too, which stops what it started; a request to stop
    # this one is handed on to it.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    child = subprocess.Popen(argv, env=env)
    for sig in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, lambda signum, frame: child.send_signal(signal.SIGTERM))
    sys.exit(child.wait())


def main():
    parser = argparse.ArgumentParser(description="A Velmo service on this machine.")
    parser.add_argument("command", choices=("run", "serve"))
    parser.add_argument("--two", action="store_true", help="also start a client signed in as demo2")
    parser.add_argument("--auto-sign-in", action="store_true", help="the clients sign in at start")
    parser.add_argument("--synthetic-camera", action="store_true",
                        help="each client has the synthetic camera (a moving test pattern)")
    parser.add_argument("--contacts", type=int, default=0, metavar="N",
                        help="N more contacts in demo1's roster (accounts that stay offline)")
    parser.add_argument("--client", default=os.path.join(ROOT, "build", "app", "velmo"))
    parser.add_argument("--profile-tool", default=os.path.join(ROOT, "build", "tools", "local-service",
                                                              "velmo-local-profile"))
    parser.add_argument("--relay-tool", help="the relay server program (default: beside the profile tool)")
    parser.add_argument("--keep-logs", action="store_true",
                        help="keep the service's folder with its logs at the end (its path is printed)")
    parser.add_argument("args", nargs="*", help="arguments for the client (after --)")
    options = parser.parse_args()
    options.client = os.path.abspath(options.client)
    options.profile_tool = os.path.abspath(options.profile_tool)
    options.relay_tool = os.path.abspath(options.relay_tool or
                                         os.path.join(os.path.dirname(options.profile_tool), "velmo-local-relay"))

    for program in ("prosody", "nginx", "saslpasswd2"):
        require(program)
    if not os.path.exists(CYRUS_MODULE):
        raise ServiceError("Prosody's Cyrus module is missing (prosody-modules, lua-cyrussasl)")
    for tool in ([options.profile_tool, options.relay_tool] + ([options.client] if options.command == "run" else [])):
        if not os.access(tool, os.X_OK):
            raise ServiceError("%s is not built (./build.sh build)" % tool)
    if options.command == "run" and not (os.environ.get("DISPLAY") or os.environ.get("WAYLAND_DISPLAY") or
                                         os.environ.get("QT_QPA_PLATFORM")):
        raise ServiceError("no display: DISPLAY or WAYLAND_DISPLAY is not set")

    enter_namespace()
    for host, port in (("127.0.0.1", XMPP_PORT), ("127.0.0.1", 443), ("127.0.0.1", 80)):
        if not port_free(host, port):
            raise ServiceError("port %d on %s is already in use" % (port, host))

    state = state_folder()
    os.makedirs(state, mode=0o700, exist_ok=True)
    passwords, made = accounts(state)
    pki = certificates(state)
    data = prosody_data(state, passwords, made, max(0, options.contacts))
    v6 = loopback_v6()

    run = tempfile.mkdtemp(prefix="velmo-local-", dir=runtime_base())
    processes = Processes(run)

    stop_requested = []

    def on_signal(signum, frame):
        stop_requested.append(signum)
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    status = 0
    try:
        start_prosody(processes, run, data, pki, v6)
        start_web_service(processes, run, options.profile_tool, pki, v6)
        start_relay_server(processes, run, options.relay_tool)
        users = ACCOUNTS if options.command == "serve" else USERS if options.two else USERS[:1]
        envs = {u: write_profile(state, run, u, passwords[u], options.auto_sign_in, options.profile_tool) for u in users}
        if options.synthetic_camera:
            for u, env in envs.items():
                env["VELMO_SYNTHETIC_CAMERA"] = str(ACCOUNTS.index(u) + 1)
        if made:
            print("velmo-local: accounts made: " + ", ".join("%s / %s" % (u, passwords[u]) for u in ACCOUNTS) +
                  " (kept in %s)" % os.path.join(state, "accounts"))
        print("velmo-local: service ready (XMPP %s:%d, web service on https://localhost)" % (DOMAIN, XMPP_PORT),
              flush=True)
        # The clients' command windows are in this folder (runtime-USER/velmo/), for programs that drive them.
        print("velmo-local: service folder: " + run, flush=True)
        if options.command == "serve":
            # A client started by hand joins the service's network namespace and takes the profile's
            # environment: its XDG folders, its runtime folder and the service's certificate authority.
            enter = ["nsenter", "--target", str(os.getpid())] + ([] if os.geteuid() == 0 else ["--user"]) + ["--net"]
            for u in users:
                print("velmo-local: profile of %s: %s" % (u, os.path.join(state, "profiles", u)))
                own = ["%s=%s" % (name, envs[u][name]) for name in HAND_STARTED_VARIABLES
                       if name in envs[u] and envs[u][name] != os.environ.get(name)]
                print("velmo-local: to start a client of %s by hand: %s env %s %s" %
                      (u, " ".join(enter), " ".join(shlex.quote(v) for v in own), shlex.quote(options.client)))
                write_private(os.path.join(run, "profile-%s.env" % u), "".join(v + "\n" for v in own))
            print("velmo-local: Ctrl-C stops the service", flush=True)
            signal.pause()
        else:
            clients = []
            for u in users:
                clients.append(processes.start("velmo-" + u, [options.client] + options.args, env=envs[u],
                                              to_terminal=True))
            status = clients[0].wait()
            print("velmo-local: the client ended (status %d); stopping the service" % status, flush=True)
    except KeyboardInterrupt:
        # A stop asked for by another program is a normal end; Ctrl-C is the user's interruption.
        status = 0 if stop_requested else 130
    except (ServiceError, OSError) as e:
        print("velmo-local: " + str(e), file=sys.stderr)
        status = 1
    finally:
        processes.stop_all()
        if options.keep_logs:
            print("velmo-local: the service's logs are in " + run)
        else:
            shutil.rmtree(run, ignore_errors=True)
    return status


if __name__ == "__main__":
    try:
        sys.exit(main())
    except ServiceError as e:
        print("velmo-local: " + str(e), file=sys.stderr)
        sys.exit(1)
