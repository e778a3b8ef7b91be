"""Account, producer, marketing, support and report paths of the stand-in."""

import json

import standin_core as core
from standin_core import Reply, error_reply, json_reply, route

PUBLIC_FIELDS = ("id", "name", "headline", "url")


def public_record(user):
    record = {key: user[key] for key in PUBLIC_FIELDS}
    record.update(json.loads(user.get("profile") or "{}"))
    if core.STORE.file(picture_path(user["id"])) is not None:
        record["profile_image"] = core.ROOT + picture_path(user["id"]).lstrip("/")
    return record


def picture_path(user_id):
    """Where an uploaded profile picture is served (below /API/Media/, with a picture extension)."""
    return "/API/Media/Users/%d/profile.jpg" % user_id


def private_record(user):
    record = public_record(user)
    record.update({"email": user["email"], "balance": user["balance"], "orvo_id": user["orvo_id"],
                   "role": user["role"]})
    return record


def signed_in(user):
    record = private_record(user)
    record["token"] = core.STORE.new_token(user["id"])
    return json_reply(record)


@route("customer/login/")
def login(request):
    user = core.STORE.check_password(request.get("email"), request.get("password"))
    if user is None:
        return json_reply({"error_message": "Login Failed"})
    return signed_in(user)


@route("customer/register/")
def register(request):
    email, password = request.get("email"), request.get("password")
    if not email or not password:
        return json_reply({"error_message": "Missing Fields"})
    if core.STORE.user_by_email(email) is not None:
        return json_reply({"error_message": "Email Taken"})
    user_id = core.STORE.add_user(email, password, request.get("user_name"))
    return signed_in(core.STORE.user_by_id(user_id))


@route("customer/google_login/")
def google_login(request):
    # Only a code from the stand-in's authorization page signs anybody in: once, in time, with its verifier.
    import routes_site

    email = routes_site.take_google_code(request.get("code"), request.get("redirect_uri"),
                                         request.get("code_verifier"))
    user = core.STORE.user_by_email(email) if email else None
    if user is None:
        return json_reply({"error_message": "Login Failed"})
    reply = json.loads(signed_in(user).body)
    reply["sso_token"] = "sso-" + core.STORE.new_token(user["id"])
    return json_reply(reply)


@route("customer/logout/", auth="user")
def logout(request):
    core.STORE.end_token(request.token)
    return json_reply({"success": 1})


@route("registration/get_user_info/")
def get_user_info(request):
    if not request.get("user_id"):
        # An address names only the caller's own account: nobody learns whether another address has one, nor
        # its id and name (anybody may sign up, so a token alone would not keep the addresses private).
        if request.user is None:
            return error_reply(401, "Not Signed In")
        if request.get("user_email").lower() != request.user["email"].lower():
            return json_reply({"error_message": "No Such User"})
        return json_reply(private_record(request.user))
    user = core.STORE.user_by_id(request.get_int("user_id"))
    if user is None:
        return json_reply({"error_message": "No Such User"})
    # The address, balance and role go only to the user the token names.
    mine = request.user is not None and request.user["id"] == user["id"]
    return json_reply(private_record(user) if mine else public_record(user))


@route("registration/set_user_info/", auth="user")
def set_user_info(request):
    user = request.user
    for key, value in request.fields:
        if key in ("name", "headline", "url"):
            core.STORE.execute("UPDATE users SET %s = ? WHERE id = ?" % key, (value, user["id"]))
    return json_reply({"success": 1})


@route("registration/get_profile_image/", methods=("GET",))
def get_profile_image(request):
    stored = core.STORE.file("/API/Users/%d/profile_image" % request.get_int("user_id"))
    if stored is None:
        return Reply(404, b"", "text/plain")
    return Reply(200, stored["content"], "image/jpeg")


@route("registration/upload_profile_image/", auth="user", max_body=core.PICTURE_BODY)
def upload_profile_image(request):
    part = request.file("profile_image")
    if part is None or not part["data"]:
        return json_reply({"errorMessage": "No Image"})
    core.STORE.add_file("/API/Users/%d/profile_image" % request.user["id"], part["data"])
    core.STORE.add_file(picture_path(request.user["id"]), part["data"])
    return json_reply({"success": 1})


@route("send_error_email/")
def send_error_email(request):
    return json_reply({"success": 1})


@route("producer/get_producer_info/")
def get_producer_info(request):
    user = core.STORE.user_by_id(request.get_int("id"))
    return json_reply(public_record(user) if user else {"error_message": "No Such Producer"})


@route("producer/get_producer_image/", methods=("GET",))
def get_producer_image(request):
    stored = core.STORE.file("/API/Users/%d/profile_image" % request.get_int("id"))
    if stored is None:
        return Reply(404, b"", "text/plain")
    return Reply(200, stored["content"], "image/jpeg")


@route("customer/get_purchases/", auth="user")
def get_purchases(request):
    rows = core.STORE.query("SELECT kind, item_id FROM owned WHERE user_id = ?", (request.user["id"],))
    return json_reply({"purchases": rows})


@route("marketing/get_plugin_ad/")
def get_plugin_ad(request):
    ads = core.STORE.items("ad")
    return json_reply(ads[0] if ads else {})


@route("updates/get_all_current_versions/")
def get_all_current_versions(request):
    return json_reply([{"product": v["name"], "version": v.get("version", ""), "download": v.get("download", "")}
                       for v in core.STORE.items("version")])


@route("usage/start_session/")
def start_session(request):
    return json_reply({"success": 1})


@route("crashlogs/report_crash/", max_body=8 * 1024 * 1024)
def report_crash(request):
    if request.file("crash_file") is None:
        return error_reply(400, "No Crash File")
    return json_reply({"success": 1})
