"""Clip and audio-pack paths of the stand-in."""

import standin_core as core
from standin_core import Reply, error_reply, json_reply, route
from routes_presets import mark_owned, next_id, paged, with_owned


def clip_record(record, user):
    # The store's clip cards read "title" and "audio_file"; seeded records may leave them to the name.
    record = with_owned(record, user, "clip")
    record.setdefault("title", record.get("name", ""))
    record.setdefault("audio_file", record.get("name", ""))
    return record


def pack_record(record, user):
    record = with_owned(record, user, "audiopack")
    record.setdefault("pack_name", record.get("name", ""))
    return record


@route("audioclip/search_audio/")
def search_audio(request):
    where, args = ["1"], []
    if request.get("pack_id") or request.get("pack"):
        where.append("pack_id = ?")
        args.append(request.get_int("pack_id") if request.get("pack_id") else request.get_int("pack"))
    elif request.get("pack_name"):
        where.append("pack = ?")
        args.append(request.get("pack_name"))
    if request.get("search"):
        where.append("name LIKE ?")
        args.append("%" + request.get("search") + "%")
    records = [clip_record(r, request.user) for r in core.STORE.items("clip", " AND ".join(where), args)]
    page, pagination = paged(records, request)
    return json_reply({"clips": page, "pagination": pagination})


@route("clip/search_packs/")
def search_audio_packs(request):
    where, args = ["1"], []
    if request.get("search"):
        where.append("name LIKE ?")
        args.append("%" + request.get("search") + "%")
    records = [pack_record(r, request.user) for r in core.STORE.items("audiopack", " AND ".join(where), args)]
    page, pagination = paged(records, request)
    return json_reply({"packs": page, "pagination": pagination})


@route("clip/get_pack_info/")
def get_audio_pack_info(request):
    if request.get("id"):
        found = core.STORE.items("audiopack", "id = ?", (request.get_int("id"),))
    else:
        found = core.STORE.items("audiopack", "name = ?", (request.get("name"),))
    if not found:
        return json_reply({"id": -1})
    pack = pack_record(found[0], request.user)
    pack["clips"] = [clip_record(c, request.user) for c in core.STORE.items("clip", "pack_id = ?", (pack["id"],))]
    return json_reply(pack)


@route("clip/get_audio_info/")
def get_audio_info(request):
    if request.get("id"):
        found = core.STORE.items("clip", "id = ?", (request.get_int("id"),))
    elif request.get("filename"):
        found = core.STORE.items("clip", "name = ?", (request.get("filename"),))
    else:
        found = core.STORE.items("clip", "name = ?", (request.get("file"),))
    if not found:
        return json_reply({"error_message": "Clip Not Found"})
    record = clip_record(found[0], request.user)
    if not record["owned"]:
        record.pop("download_link", None)
    return json_reply(record)


@route("clip/purchase/", auth="user")
def purchase_clip(request):
    return core.purchase(request, "clip", request.get_int("clip_id"))


@route("clip/purchase_pack/", auth="user")
def purchase_audio_pack(request):
    return core.purchase(request, "audiopack", request.get_int("pack_id"))


@route("audioclip/set_audio_owned/", auth="user")
def set_audio_owned(request):
    return mark_owned(request, "clip", request.get_int("clip_id"))


# The client uploads audio files of up to 200 MB.
@route("clip/upload_audio/", auth="user", max_body=200 * 1000 * 1000 + core.FORM_BODY)
def upload_audio(request):
    part = request.file("audio_file")
    if part is None:
        return error_reply(400, "No File")
    clip_id = next_id("clip")
    path = "/API/Media/clips/%d/%s" % (clip_id, part["filename"].replace("/", "_"))
    core.STORE.add_file(path, part["data"], "clip", clip_id)
    core.STORE.add_item({"kind": "clip", "id": clip_id, "name": request.get("title"), "pack": request.get("pack"),
                         "producer_id": request.user["id"], "price": 0, "download_link": path})
    return json_reply({"id": clip_id, "title": request.get("title"), "size": len(part["data"])})


@route("clip/set_audio_thumbnail/", auth="user", max_body=core.PICTURE_BODY)
def set_thumbnail(request):
    clip = core.STORE.item("clip", request.get_int("id"))
    if clip is None:
        return error_reply(404, "No Such Clip")
    if clip.get("producer_id") != request.user["id"] and request.user["role"] != "admin":
        return error_reply(403, "Not Yours")
    return json_reply({"success": 1})


@route("audioclip/download/", methods=("GET",))
def download_clip(request):
    clip = core.STORE.item("clip", request.get_int("id"))
    if clip is None:
        return Reply(404, b"", "text/plain")
    if not core.STORE.may_have(request.user, "clip", clip):
        if request.user is None:
            return error_reply(401, "Not Signed In")
        return error_reply(403, "Not Owned")
    stored = core.STORE.query("SELECT content FROM files WHERE kind = 'clip' AND item_id = ?", (clip["id"],))
    if not stored:
        return Reply(404, b"", "text/plain")
    return Reply(200, stored[0]["content"], "application/octet-stream")


@route("clips/pack/update/", auth="admin", max_body=core.PICTURE_BODY)
def update_audio_pack_artwork(request):
    return json_reply({"success": 1})
