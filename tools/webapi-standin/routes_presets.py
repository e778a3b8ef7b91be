"""Preset, preset-pack and preset search paths of the stand-in."""

import json

import standin_core as core
from standin_core import Reply, error_reply, json_reply, route

PAGE_SIZE = 20


def paged(records, request):
    page = max(1, request.get_int("page", 1))
    pages = max(1, (len(records) + PAGE_SIZE - 1) // PAGE_SIZE)
    return records[(page - 1) * PAGE_SIZE: page * PAGE_SIZE], {"page": page, "pages": pages}


def with_owned(record, user, kind):
    record = dict(record)
    record["owned"] = 1 if core.STORE.owns(user, kind, record["id"]) or record.get("price", 0) == 0 else 0
    record.pop("content", None)
    if kind == "preset":
        # The plug-in takes a record only for its own product, named as its preset files name it.
        record.setdefault("product_name", record.get("product", ""))
    return record


@route("presets/get_preset/")
def get_preset(request):
    if request.get("preset_id"):
        found = core.STORE.items("preset", "id = ?", (request.get_int("preset_id"),))
    else:
        found = core.STORE.items("preset", "name = ? AND product = ?",
                                 (request.get("preset_name"), request.get("product_name")))
    return json_reply([with_owned(record, request.user, "preset") for record in found[:1]])


@route("presets/get_presets/")
def get_presets(request):
    where, args = ["1"], []
    if request.get("product_name"):
        where.append("product = ?")
        args.append(request.get("product_name"))
    if request.get("pack_id"):
        where.append("pack_id = ?")
        args.append(request.get_int("pack_id"))
    if request.get("search"):
        where.append("name LIKE ?")
        args.append("%" + request.get("search") + "%")
    records = [with_owned(r, request.user, "preset") for r in core.STORE.items("preset", " AND ".join(where), args)]
    if request.get("owned_only") == "1":
        records = [r for r in records if r["owned"]]
    page, pagination = paged(records, request)
    return json_reply({"presets": page, "pagination": pagination})


@route("presets/search_packs/")
def search_packs(request):
    where, args = ["1"], []
    if request.get("product_name"):
        where.append("product = ?")
        args.append(request.get("product_name"))
    if request.get("search"):
        where.append("name LIKE ?")
        args.append("%" + request.get("search") + "%")
    records = [with_owned(r, request.user, "pack") for r in core.STORE.items("pack", " AND ".join(where), args)]
    page, pagination = paged(records, request)
    return json_reply({"packs": page, "pagination": pagination})


@route("presets/get_pack/")
def get_pack(request):
    if request.get("id"):
        found = core.STORE.items("pack", "id = ?", (request.get_int("id"),))
    else:
        found = core.STORE.items("pack", "name = ? AND product = ?",
                                 (request.get("pack_name"), request.get("product_name")))
    if not found:
        return json_reply({"id": -1, "name": request.get("pack_name")})
    pack = with_owned(found[0], request.user, "pack")
    pack["plugin"] = pack.get("product", "")
    pack["presets"] = [{"name": p["name"], "id": p["id"]}
                       for p in core.STORE.items("preset", "pack_id = ?", (pack["id"],))]
    return json_reply(pack)


@route("presets/list_packs/")
def list_packs(request):
    packs = core.STORE.items("pack", "product = ?", (request.get("product"),))
    return json_reply({"packs": [with_owned(p, request.user, "pack") for p in packs]})


@route("presets/get_pack_image/", methods=("GET",))
def get_pack_image(request):
    pack = core.STORE.item("pack", request.get_int("id"))
    if pack is None or not pack.get("image"):
        return Reply(404, b"", "text/plain")
    return Reply(200, pack["image"].encode("utf-8"), "image/png")


@route("presets/download_preset/", methods=("GET",))
def download_preset(request):
    found = core.STORE.items("preset", "name = ? AND product = ?",
                             (request.get("preset_name"), request.get("product_name")))
    if not found:
        return Reply(404, b"not found", "text/plain")
    preset = found[0]
    if not core.STORE.may_have(request.user, "preset", preset):
        if request.user is None:
            return error_reply(401, "Not Signed In")
        return error_reply(403, "Not Owned")
    return Reply(200, preset.get("content", "").encode("utf-8"), "application/octet-stream")


def next_id(kind):
    rows = core.STORE.query("SELECT MAX(id) AS top FROM items WHERE kind = ?", (kind,))
    return (rows[0]["top"] or 0) + 1


# Fields that name the sender or the record itself, never stored as the record's content.
IDENTITY_FIELDS = ("preset_id", "user_email", "user_id", "email", "orvo_id", "id", "kind")


def refused_change(request, preset, changes):
    """Why the token's user may not make these changes to a preset record (None when it may)."""
    admin = request.user["role"] == "admin"
    if "price" in changes:
        price = core.valid_price(changes["price"])
        if price is None:
            return error_reply(400, "Bad Price")
        changes["price"] = price
    if "producer_id" in changes:
        # Only the store's staff hand a preset to another producer.
        try:
            producer = int(changes["producer_id"])
        except ValueError:
            return error_reply(400, "Bad Producer")
        if producer != preset.get("producer_id") and not admin:
            return error_reply(403, "Not Yours")
        changes["producer_id"] = producer
    if "pack_id" in changes:
        try:
            pack_id = int(changes["pack_id"])
        except ValueError:
            return error_reply(400, "Bad Pack")
        if pack_id != preset.get("pack_id", -1) and pack_id != -1 and not admin:
            pack = core.STORE.item("pack", pack_id)
            if pack is None or pack.get("producer_id") != request.user["id"]:
                return error_reply(403, "Not Your Pack")
        changes["pack_id"] = pack_id
    return None


# Only the maker's content staff put presets into the store; a user's upload is refused.
# A preset file is at most 8 MiB, as the client reads them.
@route("presets/upload_preset/", auth="admin", max_body=8 * 1024 * 1024 + core.FORM_BODY)
def upload_preset(request):
    part = request.file("preset_file")
    record = {k: v for k, v in request.fields if k not in IDENTITY_FIELDS}
    if "price" in record:
        record["price"] = core.valid_price(record["price"])
        if record["price"] is None:
            return error_reply(400, "Bad Price")
    record.update({"kind": "preset", "id": next_id("preset"), "producer_id": request.user["id"]})
    if part is not None:
        record["content"] = part["data"].decode("utf-8", "replace")
    core.STORE.add_item(record)
    return json_reply([{"id": record["id"], "name": record.get("name", "")}])


@route("presets/update/", auth="user")
def update_preset(request):
    preset = core.STORE.item("preset", request.get_int("preset_id"))
    if preset is None:
        return error_reply(404, "No Such Preset")
    if preset.get("producer_id") != request.user["id"] and request.user["role"] != "admin":
        return error_reply(403, "Not Yours")
    changes = {k: v for k, v in request.fields if k not in IDENTITY_FIELDS}
    refusal = refused_change(request, preset, changes)
    if refusal is not None:
        return refusal
    preset.update(changes)
    preset["kind"] = "preset"
    core.STORE.add_item(preset)
    return json_reply([{"id": preset["id"], "name": preset.get("name", "")}])


@route("presets/add_preset_to_pack/", auth="admin")
def add_preset_to_pack(request):
    preset = core.STORE.item("preset", request.get_int("preset_id"))
    if preset is None:
        return error_reply(404, "No Such Preset")
    core.STORE.execute("UPDATE items SET pack_id = ? WHERE kind = 'preset' AND id = ?",
                       (request.get_int("pack_id"), preset["id"]))
    return json_reply({"success": 1})


@route("presets/delete/", auth="admin")
def delete_preset(request):
    core.STORE.execute("DELETE FROM items WHERE kind = 'preset' AND id = ?", (request.get_int("id"),))
    return json_reply({"success": 1})


def mark_owned(request, kind, item_id):
    """Records that the token's user has an item. Paid items come only through the purchase paths, which
    debit the balance: here they are refused unless the user has them already or is an administrator."""
    item = core.STORE.item(kind, item_id)
    if item is None:
        return error_reply(404, "Item Not Found")
    if not core.STORE.may_have(request.user, kind, item) and request.user["role"] != "admin":
        return error_reply(402, "Not Paid")
    core.STORE.set_owned(request.user["id"], kind, item_id)
    return json_reply({"success": 1})


@route("presets/TN_asset_purchased/", auth="user")
def asset_purchased(request):
    return mark_owned(request, "clip", request.get_int("id"))


@route("presets/purchase/", auth="user")
def purchase_preset(request):
    return core.purchase(request, "preset", request.get_int("preset_id"))


@route("presets/purchase_pack/", auth="user")
def purchase_pack(request):
    return core.purchase(request, "pack", request.get_int("pack_id"))


@route("presets/pack/update/", auth="admin", max_body=core.PICTURE_BODY)
def update_pack_artwork(request):
    pack = core.STORE.item("pack", request.get_int("id"))
    if pack is None:
        return error_reply(404, "No Such Pack")
    return json_reply({"success": 1, "files": json.dumps([f["name"] for f in request.files])})
