"""The Google authorization page, the news and the site pages that the account window opens.

The authorization page stands in for Google's: GET /o/oauth2/v2/auth with the client's parameters shows a
sign-in form ("login_hint" fills the e-mail in). The person consents by posting the form to the same path:
the client's parameters, "login_hint" (the account's e-mail) and "password" (that account's password).
Only then does it redirect to the client's loopback redirect address with a one-time code and the client's
"state"; without the account's password it redirects with error=access_denied. The page never hands out a
code for a GET, so an address alone signs nobody in. customer/google_login/ (in routes_account) trades the
code once, for the same redirect address and a verifier whose S256 challenge the page was given, within
CODE_LIFETIME seconds of its issue on the server's clock; the code stands for the account that consented and for nothing else.
"""

import base64
import hashlib
import html
import secrets
import threading
import urllib.parse

import standin_core as core
from standin_core import Reply, json_reply, route

GOOGLE_CODES = {}
GOOGLE_LOCK = threading.Lock()
CODE_LIFETIME = 60.0  # seconds; set from the command line


def s256(verifier):
    digest = hashlib.sha256(verifier.encode("utf-8")).digest()
    return base64.urlsafe_b64encode(digest).decode("ascii").rstrip("=")


def redirect(location):
    return Reply(302, b"", "text/plain", {"Location": location})


# The client's parameters that the sign-in form carries on to its post.
CLIENT_PARAMETERS = ("client_id", "redirect_uri", "response_type", "scope", "state", "code_challenge",
                     "code_challenge_method")


def sign_in_form(request):
    hidden = "".join('<input type="hidden" name="%s" value="%s">' % (name, html.escape(request.get(name)))
                     for name in CLIENT_PARAMETERS)
    return Reply(200, '<html><body><h1>Sign in</h1><form method="post" action="/o/oauth2/v2/auth">%s'
                      '<input name="login_hint" value="%s"><input type="password" name="password">'
                      '<button type="submit">Allow</button></form></body></html>'
                 % (hidden, html.escape(request.get("login_hint"))), "text/html")


def is_loopback_redirect(address):
    """True only for "http://127.0.0.1:PORT", the client's loopback listener. The address is parsed, not matched
    by its start: "http://127.0.0.1:5555@evil.example" names the host evil.example with user information, and
    would send the code there. A path, query or fragment, another scheme or host, or a port out of range fails."""
    try:
        parts = urllib.parse.urlsplit(address)
        port = parts.port
    except ValueError:
        return False
    if parts.scheme != "http" or parts.hostname != "127.0.0.1" or parts.username is not None \
            or parts.password is not None or port is None or not 0 < port < 65536:
        return False
    # The one spelling the client uses: nothing that the parser dropped or normalised may reach the redirect.
    return address == "http://127.0.0.1:%d" % port


@route("/o/oauth2/v2/auth", methods=("GET", "POST"))
def google_authorize(request):
    redirect_uri = request.get("redirect_uri")
    if not is_loopback_redirect(redirect_uri) or request.get("response_type") != "code":
        return Reply(400, b"bad request", "text/plain")
    if request.method == "GET":
        return sign_in_form(request)
    state = urllib.parse.quote(request.get("state"), safe="")
    user = core.STORE.check_password(request.get("login_hint"), request.get("password"))
    if user is None or request.get("code_challenge_method") != "S256" or not request.get("code_challenge"):
        return redirect("%s/?error=access_denied&state=%s" % (redirect_uri, state))
    # A slash in every code: the client must decode %2F.
    code = "4/" + secrets.token_urlsafe(18)
    with GOOGLE_LOCK:
        now = core.steady_clock()
        for stale in [key for key, entry in GOOGLE_CODES.items() if entry["expires"] <= now]:
            del GOOGLE_CODES[stale]
        GOOGLE_CODES[code] = {"email": user["email"], "challenge": request.get("code_challenge"),
                              "redirect_uri": redirect_uri, "expires": now + CODE_LIFETIME}
    return redirect("%s/?code=%s&scope=email+profile&state=%s" % (redirect_uri, urllib.parse.quote(code, safe=""),
                                                                 state))


def take_google_code(code, redirect_uri, verifier):
    """The e-mail that the code was issued for, once and in time, when the redirect address and the verifier
    match. A failed try spends the code too."""
    with GOOGLE_LOCK:
        entry = GOOGLE_CODES.pop(code, None)
    if entry is None or entry["expires"] <= core.steady_clock():
        return None
    if entry["redirect_uri"] != redirect_uri or s256(verifier) != entry["challenge"]:
        return None
    return entry["email"]


@route("marketing/get_news/")
def get_news(request):
    return json_reply([{key: value for key, value in item.items()
                        if key in ("headline", "body", "news_image", "action", "action_url")}
                       for item in core.STORE.items("news")])


def page(title):
    return Reply(200, "<html><body><h1>%s</h1></body></html>" % title, "text/html")


@route("customer/view", methods=("GET",))
def customer_view(request):
    return page("Your Account")


@route("/auth/plugin-login/", methods=("GET",))
def plugin_login(request):
    return page("Signed In")


@route("/static/theme.css", methods=("GET",))
def theme(request):
    return Reply(200, b"body{background:#223;color:#eee}", "text/css")


@route("/products/", methods=("GET",))
def product_page(request):
    return page("Product")
