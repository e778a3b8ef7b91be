"""A local stand-in of the maker's web API, for tests and for trying the product without the service.

It listens on 127.0.0.1 only, on a free port it writes to --port-file, keeps users, tokens and store
records in a fresh SQLite file (--db: an existing file there is replaced only when it is a SQLite database),
and stops by itself when the process that started it (--parent-pid) is gone. Python's standard library only.
Tokens expire after --token-lifetime seconds (a day unless a test shortens it); customer/logout/ ends one
at once. Lifetimes run on the server's own clock, which a test may move on (control/advance_clock), so that
whether a token or a code has expired is decided by the test rather than by how fast the machine runs.

Paths below /API/ are served from the route table ROUTES: each module routes_*.py adds its paths with the
@route decorator, naming the identity a path needs ("user": a valid bearer token, else 401; "admin": an
administrator's token, else 401 without a valid token and 403 with another user's) and the largest body
it takes (FORM_BODY unless it takes a file). A handler gets the Request and returns a Reply. The user
always comes from the token (the scheme "Bearer" in any letter case); "user_id" and e-mail fields in a
request are never trusted for identity. A new module is imported in main().

A body is read only up to its route's bound: a longer Content-Length is refused before anything is read,
a chunked body once it passes the bound, and a caller without the identity the route needs gets no more
than FORM_BODY read. The database is readable by its owner alone and keeps only a hash of each token.

Control paths under /control/ seed records, return the recorded requests and arm faults. They hand out
every token seen and make administrators, so each request must carry the secret the stand-in was started
with (the environment variable CANTREL_STANDIN_CONTROL_SECRET, or --control-secret, which every local
user can read on the command line) in the header X-Control-Secret; without a secret given at start they
are all refused.
  POST /control/seed            {"users": [...], "items": [...], "files": [...], "owned": [...]}
                                (a file's "content" is text, or "content_b64" binary such as a pack archive)
  GET  /control/requests        every request so far: method, path, ordered fields, file parts, token
  POST /control/clear_requests
  POST /control/fault           {"path": "presets/get_preset/", "kind": ..., "count": n, ...}
  POST /control/clear_faults
  POST /control/release         lets every request a "hold" fault keeps waiting go on (see below)
  POST /control/advance_clock   {"seconds": s}: every token and code issued so far is s seconds older
  GET  /control/user?email=...  a user's record as stored (balance, role)
  POST /control/shutdown
With --impulses FOLDER the store also offers the factory impulse responses found there (Room.wav,
Plate.wav, Hall.wav: free clips of the pack "Wrenfall", served below /API/Media/1/Wrenfall/).
Fault kinds: drop (close without a reply), delay (delay_ms, then the normal reply), empty, nonjson,
error_message (message), status (status, body), huge (bytes), deep (depth), cut (a body shorter than its
length), reply (body: any JSON to send as it stands), hold (the request waits, recorded, until /control/release
or max_ms, a minute unless given, then gets the normal reply: a test decides when the server answers; with
"served_first": true the request is carried out at once and only its reply waits).
"""

import argparse
import base64
import hashlib
import hmac
import json
import math
import os
import re
import secrets
import socket
import sqlite3
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROUTES = {}
ROOT = "http://127.0.0.1/"  # the server's own address, set once it listens
FORM_BODY = 1024 * 1024  # form fields only: far more than any request of the client carries
CONTROL_BODY = 64 * 1024 * 1024  # seeds carry pack archives and audio
PICTURE_BODY = 20 * 1000 * 1000 + FORM_BODY  # the largest picture the client uploads, with the form around it
CONTROL_SECRET_VARIABLE = "CANTREL_STANDIN_CONTROL_SECRET"
CONTROL_SECRET = ""  # empty: every control request is refused
TOKEN_LIFETIME = 24 * 3600.0  # seconds a sign-in token stays valid
LONGEST_ADVANCE = 10 * 365 * 24 * 3600.0  # the most one control/advance_clock moves the clock on
CLOCK_LOCK = threading.Lock()
CLOCK_AHEAD = 0.0  # seconds the tests moved the server's clock on


def clock_ahead():
    with CLOCK_LOCK:
        return CLOCK_AHEAD


def wall_clock():
    """Seconds since the epoch on the server's clock: what stored tokens are dated and aged by."""
    return time.time() + clock_ahead()


def steady_clock():
    """The monotonic clock, moved on as the server's clock is: what codes in memory are dated and aged by."""
    return time.monotonic() + clock_ahead()
SQLITE_HEADER = b"SQLite format 3\x00"


def route(path, auth=None, methods=("POST",), max_body=FORM_BODY):
    """Adds a path below /API/ to the route table, with the largest body in bytes that it reads."""

    def register(handler):
        ROUTES[path] = (handler, auth, methods, max_body)
        return handler

    return register


def route_entry(key):
    entry = ROUTES.get(key)
    if entry is None and key.startswith("/products/"):
        entry = ROUTES.get("/products/")  # one page route serves every product
    return entry


def token_key(token):
    """What the database keeps of a token: its hash (the tokens are random, so one round of SHA-256 is enough)."""
    return hashlib.sha256(token.encode("utf-8")).hexdigest()


class Reply:
    def __init__(self, status=200, body=b"", content_type="application/json", headers=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.content_type = content_type
        self.headers = headers or {}


def json_reply(value, status=200):
    return Reply(status, json.dumps(value))


def error_reply(status, message):
    return json_reply({"error_message": message}, status)


class Request:
    def __init__(self, method, path, fields, files, token, user):
        self.method = method
        self.path = path
        self.fields = fields  # [(name, value)] in the order sent
        self.files = files  # [{"name", "filename", "mime", "data"}]
        self.token = token
        self.user = user  # the token's user row (dict) or None

    def get(self, name, default=""):
        for key, value in self.fields:
            if key == name:
                return value
        return default

    def get_int(self, name, default=-1):
        try:
            return int(float(self.get(name, str(default))))
        except ValueError:
            return default

    def file(self, name):
        for part in self.files:
            if part["name"] == name:
                return part
        return None


# ---------------------------------------------------------------------------------------------------------
# Store


class Store:
    def __init__(self, path):
        self.lock = threading.RLock()
        self.db = sqlite3.connect(path, check_same_thread=False)
        self.db.row_factory = sqlite3.Row
        # A fresh file per run that nobody keeps: no waiting on the disk for durability.
        self.db.execute("PRAGMA synchronous = OFF")
        self.db.execute("PRAGMA journal_mode = MEMORY")
        self.db.executescript(
            """
            CREATE TABLE IF NOT EXISTS users (
                id INTEGER PRIMARY KEY, email TEXT UNIQUE, name TEXT, salt BLOB, pw_hash BLOB,
                role TEXT DEFAULT 'user', balance REAL DEFAULT 0, orvo_id TEXT DEFAULT '',
                headline TEXT DEFAULT '', url TEXT DEFAULT '', profile TEXT DEFAULT '{}');
            CREATE TABLE IF NOT EXISTS tokens (token_hash TEXT PRIMARY KEY, user_id INTEGER, created REAL);
            CREATE TABLE IF NOT EXISTS items (
                kind TEXT, id INTEGER, name TEXT, product TEXT DEFAULT '', pack TEXT DEFAULT '',
                pack_id INTEGER DEFAULT -1, price REAL DEFAULT 0, data TEXT DEFAULT '{}',
                PRIMARY KEY (kind, id));
            CREATE TABLE IF NOT EXISTS owned (user_id INTEGER, kind TEXT, item_id INTEGER,
                PRIMARY KEY (user_id, kind, item_id));
            CREATE TABLE IF NOT EXISTS files (path TEXT PRIMARY KEY, content BLOB, kind TEXT DEFAULT '',
                item_id INTEGER DEFAULT -1);
            """
        )
        self.db.commit()

    def query(self, sql, args=()):
        with self.lock:
            return [dict(row) for row in self.db.execute(sql, args).fetchall()]

    def execute(self, sql, args=()):
        with self.lock:
            cursor = self.db.execute(sql, args)
            self.db.commit()
            return cursor.lastrowid

    # users and tokens
    @staticmethod
    def hash_password(password, salt):
        return hashlib.pbkdf2_hmac("sha256", password.encode("utf-8"), salt, 20000)

    def add_user(self, email, password, name="", role="user", balance=0.0, user_id=None, orvo_id=""):
        salt = secrets.token_bytes(16)
        return self.execute(
            "INSERT INTO users (id, email, name, salt, pw_hash, role, balance, orvo_id) VALUES (?,?,?,?,?,?,?,?)",
            (user_id, email, name, salt, self.hash_password(password, salt), role, balance, orvo_id),
        )

    def check_password(self, email, password):
        # An account seeded without a password has none to give: the empty one signs nobody in.
        rows = self.query("SELECT * FROM users WHERE email = ?", (email,)) if password else []
        if not rows:
            return None
        user = rows[0]
        ok = secrets.compare_digest(self.hash_password(password, user["salt"]), user["pw_hash"])
        return user if ok else None

    def user_by_id(self, user_id):
        rows = self.query("SELECT * FROM users WHERE id = ?", (user_id,))
        return rows[0] if rows else None

    def user_by_email(self, email):
        rows = self.query("SELECT * FROM users WHERE email = ?", (email,))
        return rows[0] if rows else None

    def new_token(self, user_id):
        token = secrets.token_urlsafe(32)
        self.execute("INSERT INTO tokens (token_hash, user_id, created) VALUES (?,?,?)",
                     (token_key(token), user_id, wall_clock()))
        return token

    def user_for_token(self, token):
        if not token:
            return None
        rows = self.query("SELECT users.* FROM tokens JOIN users ON users.id = tokens.user_id "
                          "WHERE token_hash = ? AND created > ?", (token_key(token), wall_clock() - TOKEN_LIFETIME))
        return rows[0] if rows else None

    def end_token(self, token):
        self.execute("DELETE FROM tokens WHERE token_hash = ?", (token_key(token),))

    # store records
    def add_item(self, record):
        record = dict(record)
        kind = record.pop("kind")
        item_id = record.pop("id")
        columns = {key: record.pop(key) for key in ("name", "product", "pack", "pack_id", "price") if key in record}
        self.execute(
            "INSERT OR REPLACE INTO items (kind, id, name, product, pack, pack_id, price, data) VALUES (?,?,?,?,?,?,?,?)",
            (kind, item_id, columns.get("name", ""), columns.get("product", ""), columns.get("pack", ""),
             columns.get("pack_id", -1), columns.get("price", 0), json.dumps(record)),
        )

    def items(self, kind, where="1", args=()):
        rows = self.query("SELECT * FROM items WHERE kind = ? AND " + where + " ORDER BY id", (kind,) + tuple(args))
        return [self.record(row) for row in rows]

    def item(self, kind, item_id):
        found = self.items(kind, "id = ?", (item_id,))
        return found[0] if found else None

    @staticmethod
    def record(row):
        record = json.loads(row["data"] or "{}")
        record.update({"id": row["id"], "name": row["name"], "product": row["product"], "pack": row["pack"],
                       "pack_id": row["pack_id"], "price": row["price"]})
        return record

    def owns(self, user, kind, item_id):
        """Bought, alone or with its pack, or made by the user: a producer has its own items without paying."""
        if user is None:
            return False
        if self.has_record(user, kind, item_id):
            return True
        item = self.item(kind, item_id)
        if item is None:
            return False
        pack_kind = PACK_KINDS.get(kind)
        if pack_kind and item.get("pack_id", -1) != -1 and self.has_record(user, pack_kind, item["pack_id"]):
            return True
        return item.get("producer_id") == user["id"]

    def has_record(self, user, kind, item_id):
        return bool(self.query("SELECT 1 FROM owned WHERE user_id = ? AND kind = ? AND item_id = ?",
                               (user["id"], kind, item_id)))

    def may_have(self, user, kind, item):
        """Whether the user may have the item's content: it is free, or the user owns it."""
        return not price_of(item) > 0 or self.owns(user, kind, item["id"])

    def set_owned(self, user_id, kind, item_id):
        self.execute("INSERT OR IGNORE INTO owned (user_id, kind, item_id) VALUES (?,?,?)", (user_id, kind, item_id))

    def add_file(self, path, content, kind="", item_id=-1):
        self.execute("INSERT OR REPLACE INTO files (path, content, kind, item_id) VALUES (?,?,?,?)",
                     (path, content, kind, item_id))

    def file(self, path):
        rows = self.query("SELECT * FROM files WHERE path = ?", (path,))
        return rows[0] if rows else None


STORE = None
# The pack whose purchase brings an item with it: a preset comes with its preset pack, a clip with its audio pack.
PACK_KINDS = {"preset": "pack", "clip": "audiopack"}


def valid_price(value):
    """A price as a number, or None unless it is a finite amount of at least zero."""
    try:
        price = float(value)
    except (TypeError, ValueError):
        return None
    return price if math.isfinite(price) and price >= 0 else None


def price_of(item):
    """The item's price; a stored price that is no valid amount counts as not for sale (infinite)."""
    price = valid_price(item.get("price", 0))
    return math.inf if price is None else price


def purchase(request, kind, item_id):
    """Debits the token's user for an item; the request's own user_id plays no part. Producers own their
    own items, so they are never charged (nor credited) for them."""
    user = request.user
    item = STORE.item(kind, item_id)
    if item is None:
        return error_reply(200, "Item Not Found")
    with STORE.lock:
        if STORE.owns(user, kind, item_id):
            return json_reply({"error_message": "Already Owned"})
        price = price_of(item)
        if not math.isfinite(price):
            return json_reply({"error_message": "Not For Sale"})
        fresh = STORE.user_by_id(user["id"])
        if fresh["balance"] < price:
            return json_reply({"error_message": "Not Enough Cash"})
        balance = fresh["balance"] - price
        STORE.execute("UPDATE users SET balance = ? WHERE id = ?", (balance, user["id"]))
        STORE.set_owned(user["id"], kind, item_id)
    return json_reply({"balance": balance, kind + "_id": item_id, "success": 1})


# ---------------------------------------------------------------------------------------------------------
# HTTP


def parse_multipart(body, content_type):
    boundary = None
    for piece in content_type.split(";"):
        piece = piece.strip()
        if piece.startswith("boundary="):
            boundary = piece[len("boundary="):].strip('"')
    if not boundary:
        return [], []
    fields, files = [], []
    delimiter = b"--" + boundary.encode("latin-1")
    for part in body.split(delimiter)[1:]:
        if part.startswith(b"--"):
            break
        part = part[2:] if part.startswith(b"\r\n") else part
        head, _, data = part.partition(b"\r\n\r\n")
        if data.endswith(b"\r\n"):
            data = data[:-2]
        headers = {}
        for line in head.decode("utf-8", "replace").split("\r\n"):
            key, _, value = line.partition(":")
            headers[key.strip().lower()] = value.strip()
        disposition = headers.get("content-disposition", "")
        params = {}
        for piece in disposition.split(";")[1:]:
            key, _, value = piece.strip().partition("=")
            params[key] = value.strip('"')
        if "filename" in params:
            files.append({"name": params.get("name", ""), "filename": params["filename"],
                          "mime": headers.get("content-type", ""), "data": data})
        else:
            fields.append((params.get("name", ""), data.decode("utf-8", "replace")))
    return fields, files


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def server_bind(self):
        # The base class looks the host name up, which waits on a resolver this machine may not reach.
        import socketserver

        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = self.server_address[:2]

    def __init__(self, address):
        super().__init__(address, Handler)
        self.requests_lock = threading.Lock()
        self.recorded = []
        self.faults = {}
        self.release = threading.Event()


class Handler(BaseHTTPRequestHandler):
    server_version = "StandIn/1"

    def log_message(self, *args):
        pass  # requests carry passwords and tokens: nothing is logged

    def do_GET(self):
        self.handle_any("GET")

    def do_POST(self):
        self.handle_any("POST")

    def read_body(self, limit, refusal):
        """The request's body, or the status that refuses it: 400 when its length cannot be read, refusal when
        it is longer than limit. Nothing beyond limit is read."""
        length_text = self.headers.get("Content-Length")
        encoding = self.headers.get("Transfer-Encoding")
        if encoding is not None:
            # Both lengths at once leave the body's end in doubt.
            if encoding.strip().lower() != "chunked" or length_text is not None:
                return 400
            return self.read_chunked(limit, refusal)
        try:
            length = int(length_text or 0)
        except ValueError:
            return 400
        if length < 0:
            return 400
        if length > limit:
            return refusal
        return self.rfile.read(length) if length > 0 else b""

    def read_chunked(self, limit, refusal):
        body = bytearray()
        while True:
            line = self.rfile.readline(1024)
            size_text = line.split(b";", 1)[0].strip()
            if not line.endswith(b"\n") or not re.fullmatch(rb"[0-9A-Fa-f]{1,16}", size_text):
                return 400
            size = int(size_text, 16)
            if size == 0:
                break
            if len(body) + size > limit:
                return refusal
            data = self.rfile.read(size)
            if len(data) < size or self.rfile.readline(3).strip():
                return 400
            body += data
        for _ in range(32):  # trailer lines, up to the empty one
            line = self.rfile.readline(1024)
            if not line.endswith(b"\n"):
                return 400
            if not line.strip():
                return bytes(body)
        return 400

    def body_bound(self, path, user):
        """The largest body read for the path, and the status that refuses a longer one. A caller without the
        identity its route needs gets no more than form fields read."""
        if path.startswith("/control/"):
            return CONTROL_BODY, 413
        key = path[len("/API/"):] if path.startswith("/API/") else path
        entry = route_entry(key)
        if entry is None:
            return FORM_BODY, 413
        auth, limit = entry[1], entry[3]
        if auth in ("user", "admin") and user is None:
            return min(limit, FORM_BODY), 401
        if auth == "admin" and user["role"] != "admin":
            return min(limit, FORM_BODY), 403
        return limit, 413

    def bearer_token(self):
        # The scheme's name is case-insensitive, as every HTTP authentication scheme's.
        scheme, _, token = self.headers.get("Authorization", "").strip().partition(" ")
        return token.strip() if scheme.lower() == "bearer" else ""

    def handle_any(self, method):
        parsed = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(parsed.path)
        fields = urllib.parse.parse_qsl(parsed.query, keep_blank_values=True)
        control = path.startswith("/control/")
        # Whoever lacks the secret or the identity learns so before the server reads a large body.
        if control and not self.has_control_secret():
            self.close_connection = True
            return self.send(error_reply(403, "Not Allowed"))
        token = "" if control else self.bearer_token()
        user = STORE.user_for_token(token)
        body = self.read_body(*self.body_bound(path, user))
        if isinstance(body, int):
            # The body's end is unknown or unread: the connection cannot carry another request.
            self.close_connection = True
            if body == 400:
                return self.send(Reply(400, b""))
            return self.send(error_reply(body, {401: "Not Signed In", 403: "Not Allowed"}.get(body, "Too Large")))

        files = []
        content_type = self.headers.get("Content-Type", "")
        if content_type.startswith("multipart/form-data"):
            more, files = parse_multipart(body, content_type)
            fields += more
        elif body:
            fields += urllib.parse.parse_qsl(body.decode("utf-8", "replace"), keep_blank_values=True)

        if control:
            return self.send(self.control(method, path[len("/control/"):], fields, body))

        with self.server.requests_lock:
            self.server.recorded.append({
                "method": method, "path": path, "fields": [[k, "<hidden>" if k == "password" else v] for k, v in fields],
                "files": [{"name": f["name"], "filename": f["filename"], "mime": f["mime"], "size": len(f["data"])}
                          for f in files],
                "token": token})

        key = path[len("/API/"):] if path.startswith("/API/") else path
        fault = self.take_fault(key)
        request = Request(method, path, fields, files, token, user)
        if fault is not None and fault.get("kind") == "hold" and fault.get("served_first"):
            # The store does the work at once and only its answer waits: a reply that comes late.
            reply = self.dispatch(method, path, key, request)
            self.server.release.wait(fault.get("max_ms", 60000) / 1000.0)
            return self.send(reply)
        if fault is not None and self.apply_fault(fault):
            return

        self.send(self.dispatch(method, path, key, request))

    def has_control_secret(self):
        given = self.headers.get("X-Control-Secret", "")
        return bool(CONTROL_SECRET) and hmac.compare_digest(given.encode("utf-8"), CONTROL_SECRET.encode("utf-8"))

    def dispatch(self, method, path, key, request):
        if path.startswith("/API/Media/"):
            stored = STORE.file(path)
            if stored is None:
                return Reply(404, b"not found", "text/plain")
            # The file of a paid item goes only to a token that owns it.
            item = STORE.item(stored["kind"], stored["item_id"]) if stored["kind"] else None
            if item is not None and not STORE.may_have(request.user, stored["kind"], item):
                if request.user is None:
                    return error_reply(401, "Not Signed In")
                return error_reply(403, "Not Owned")
            return Reply(200, stored["content"], "application/octet-stream")

        entry = route_entry(key)
        if entry is None:
            return error_reply(404, "Unknown Path")
        handler, auth, methods, _ = entry
        if method not in methods:
            return error_reply(405, "Method Not Allowed")
        if auth in ("user", "admin") and request.user is None:
            return error_reply(401, "Not Signed In")
        if auth == "admin" and request.user["role"] != "admin":
            return error_reply(403, "Not Allowed")
        return handler(request)

    def take_fault(self, key):
        with self.server.requests_lock:
            fault = self.server.faults.get(key)
            if fault is None:
                return None
            if fault.get("count", -1) > 0:
                fault["count"] -= 1
                if fault["count"] == 0:
                    del self.server.faults[key]
            return dict(fault)

    def apply_fault(self, fault):
        """Sends the fault's reply; False when the request is to be answered normally afterwards."""
        kind = fault.get("kind")
        if kind == "drop":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return True
        if kind == "delay":
            time.sleep(fault.get("delay_ms", 1000) / 1000.0)
            return False
        if kind == "hold":
            self.server.release.wait(fault.get("max_ms", 60000) / 1000.0)
            return False
        if kind == "empty":
            self.send(Reply(200, b""))
        elif kind == "nonjson":
            self.send(Reply(200, b"<html>Service Unavailable</html>", "text/html"))
        elif kind == "error_message":
            self.send(json_reply({"error_message": fault.get("message", "Error")}))
        elif kind == "status":
            self.send(Reply(fault.get("status", 500), fault.get("body", '{"error_message":"Server Error"}')))
        elif kind == "reply":
            self.send(Reply(fault.get("status", 200), json.dumps(fault.get("body", {}))))
        elif kind == "deep":
            depth = fault.get("depth", 10000)
            self.send(Reply(200, "[" * depth + "]" * depth))
        elif kind == "huge":
            self.send_huge(fault.get("bytes", 100 * 1024 * 1024))
        elif kind == "cut":
            body = fault.get("body", "partial").encode("utf-8")
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body) * 4 + 100))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            self.close_connection = True
        else:
            return False
        return True

    def send_huge(self, size):
        chunk = b'{"a":"' + b"x" * 65536
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        sent = 0
        try:
            while sent < size:
                piece = chunk[: min(len(chunk), size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
        except (BrokenPipeError, ConnectionResetError):
            pass
        self.close_connection = True

    def send(self, reply):
        try:
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.content_type)
            self.send_header("Content-Length", str(len(reply.body)))
            for name, value in reply.headers.items():
                self.send_header(name, value)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(reply.body)
        except (BrokenPipeError, ConnectionResetError):
            pass

    # control -------------------------------------------------------------------------------------------
    def control(self, method, name, fields, body):
        try:
            payload = json.loads(body.decode("utf-8")) if body else {}
        except ValueError:
            return error_reply(400, "Bad JSON")
        if name == "requests":
            with self.server.requests_lock:
                return json_reply(self.server.recorded)
        if name == "clear_requests":
            with self.server.requests_lock:
                self.server.recorded = []
            return json_reply({"ok": 1})
        if name == "fault":
            with self.server.requests_lock:
                if payload.get("kind") == "hold":
                    self.server.release.clear()
                self.server.faults[payload["path"]] = payload
            return json_reply({"ok": 1})
        if name == "release":
            self.server.release.set()
            return json_reply({"ok": 1})
        if name == "advance_clock":
            seconds = payload.get("seconds") if isinstance(payload, dict) else None
            if isinstance(seconds, bool) or not isinstance(seconds, (int, float)) or not math.isfinite(seconds) \
                    or not 0 < seconds <= LONGEST_ADVANCE:
                return error_reply(400, "Bad Seconds")
            global CLOCK_AHEAD
            with CLOCK_LOCK:
                CLOCK_AHEAD += seconds
            return json_reply({"ok": 1})
        if name == "clear_faults":
            with self.server.requests_lock:
                self.server.faults = {}
            return json_reply({"ok": 1})
        if name == "seed":
            return json_reply(seed(payload))
        if name == "user":
            user = STORE.user_by_email(dict(fields).get("email", ""))
            if user is None:
                return error_reply(404, "No Such User")
            return json_reply({k: v for k, v in user.items() if k not in ("salt", "pw_hash")})
        if name == "shutdown":
            threading.Thread(target=self.server.shutdown, daemon=True).start()
            return json_reply({"ok": 1})
        return error_reply(404, "Unknown Control")


def seed(payload):
    result = {"users": []}
    for user in payload.get("users", []):
        user_id = STORE.add_user(user["email"], user.get("password", ""), user.get("name", ""),
                                 user.get("role", "user"), user.get("balance", 0.0), user.get("id"),
                                 user.get("orvo_id", ""))
        entry = {"id": user_id, "email": user["email"]}
        if user.get("token"):
            entry["token"] = STORE.new_token(user_id)
        result["users"].append(entry)
    for item in payload.get("items", []):
        STORE.add_item(item)
    for stored in payload.get("files", []):
        # Binary files (pack archives, audio) come base64-encoded.
        if "content_b64" in stored:
            content = base64.b64decode(stored["content_b64"])
        else:
            content = stored.get("content", "").encode("utf-8")
        STORE.add_file(stored["path"], content, stored.get("kind", ""), stored.get("item_id", -1))
    for owned in payload.get("owned", []):
        STORE.set_owned(owned["user_id"], owned["kind"], owned["item_id"])
    return result


def offer_impulses(folder, port):
    for number, name in enumerate(("Room", "Plate", "Hall")):
        path = os.path.join(folder, name + ".wav")
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as source:
            content = source.read()
        link = "/API/Media/1/Wrenfall/%s.wav" % name
        item_id = 900001 + number
        STORE.add_item({"kind": "clip", "id": item_id, "name": name, "pack": "Wrenfall", "price": 0,
                        "download_link": "http://127.0.0.1:%d%s" % (port, link)})
        STORE.add_file(link, content, "clip", item_id)


def watch_parent(server, parent_pid):
    while True:
        time.sleep(0.5)
        try:
            os.kill(parent_pid, 0)
        except OSError:
            server.shutdown()
            return
        if os.getppid() == 1:
            server.shutdown()
            return


def positive_seconds(text):
    value = float(text)
    if not (math.isfinite(value) and value > 0):
        raise argparse.ArgumentTypeError("not a positive number of seconds: %r" % text)
    return value


def clear_database(parser, path):
    """Removes an earlier database at path; anything else there is kept and the start refused."""
    if os.path.islink(path):
        parser.error("--db %s is a symbolic link; not replacing it" % path)
    if not os.path.lexists(path):
        return
    if not os.path.isfile(path):
        parser.error("--db %s exists and is not a file; not replacing it" % path)
    with open(path, "rb") as existing:
        head = existing.read(len(SQLITE_HEADER))
    if head and head != SQLITE_HEADER:
        parser.error("--db %s exists and is not a SQLite database; not replacing it" % path)
    os.remove(path)


def main():
    global STORE, CONTROL_SECRET, TOKEN_LIFETIME
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--db", required=True,
                        help="the SQLite file, made fresh (an existing file is replaced only if it is a database)")
    parser.add_argument("--port-file", required=True, help="where the chosen port is written")
    parser.add_argument("--parent-pid", type=int, default=os.getppid(), help="stop when this process is gone")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--impulses", default="", help="a folder of factory impulse responses to offer")
    parser.add_argument("--control-secret", default=os.environ.get(CONTROL_SECRET_VARIABLE, ""),
                        help="the secret every /control/ request carries in X-Control-Secret; better given in "
                             "the environment variable %s, since every local user can read a command line "
                             "(none: control is refused)" % CONTROL_SECRET_VARIABLE)
    parser.add_argument("--token-lifetime", type=positive_seconds, default=TOKEN_LIFETIME,
                        help="seconds a sign-in token stays valid")
    parser.add_argument("--code-lifetime", type=positive_seconds, default=60.0,
                        help="seconds a code of the Google authorization page can be traded")
    args = parser.parse_args()

    CONTROL_SECRET = args.control_secret
    TOKEN_LIFETIME = args.token_lifetime
    # The database holds accounts and sessions: it, its journal and every other file made here are the owner's
    # alone from their creation on.
    os.umask(0o077)
    clear_database(parser, args.db)
    STORE = Store(args.db)

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import routes_account  # noqa: F401  (each module fills ROUTES)
    import routes_clips  # noqa: F401
    import routes_presets  # noqa: F401
    import routes_site

    routes_site.CODE_LIFETIME = args.code_lifetime
    global ROOT
    server = Server(("127.0.0.1", args.port))
    ROOT = "http://127.0.0.1:%d/" % server.server_address[1]
    if args.impulses:
        offer_impulses(args.impulses, server.server_address[1])
    threading.Thread(target=watch_parent, args=(server, args.parent_pid), daemon=True).start()

    temporary = args.port_file + ".part"
    with open(temporary, "w") as out:
        out.write(str(server.server_address[1]))
    os.replace(temporary, args.port_file)

    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()


