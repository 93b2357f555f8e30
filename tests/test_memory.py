"""`vumo memory`: listing, adding and forgetting saved items, the usage
errors (which send nothing) and the forget id sent as one path segment."""

import pytest

NOT_SIGNED_IN = "vumo: not signed in — run `vumo login`\n"
ADD_USAGE = 'vumo: usage: vumo memory add place "Home" "12 Main Rd, HSR Layout"\n'
FORGET_USAGE = "vumo: usage: vumo memory forget <id>\n"


def item_line(id, kind, key, value):
    return f"#{id}  {kind:<10} {key:<20} {value}\n"


def list_items(vumo, service, signed_in, reply, *args):
    signed_in(vumo, service)
    if isinstance(reply, (bytes, str)):
        service.reply("GET", "/v1/memory", body=reply)
    else:
        service.reply("GET", "/v1/memory", json=reply)
    r = vumo.run("memory", *args)
    assert (r.code, r.err) == (0, b""), r.stderr
    req = service.last
    assert (req.method, req.target, req.body) == ("GET", "/v1/memory", b"")
    assert req.header("Authorization") == "Bearer tok-123"
    return r.stdout


# Words after list are ignored and named (test_words).
@pytest.mark.parametrize("args", [[], ["list"], ["ls"]])
def test_list_words(vumo, service, signed_in, args):
    reply = {"items": [
        {"id": 12, "kind": "place", "key": "Home", "value": "12 Main Rd, HSR"},
        {"id": 3, "kind": "preference", "key": "diet", "value": "veg", "extra": [1]},
    ]}
    assert list_items(vumo, service, signed_in, reply, *args) == (
        "#12  place      Home                 12 Main Rd, HSR\n"
        "#3  preference diet                 veg\n")


@pytest.mark.parametrize("item, line", [
    # Keys match without regard to case.
    ({"ID": 5, "Kind": "note", "KEY": "k", "Value": "v"}, item_line(5, "note", "k", "v")),
    # Missing or null members print their empty values.
    ({"kind": "note"}, item_line(0, "note", "", "")),
    ({"id": None, "kind": None, "key": "k", "value": None}, item_line(0, "", "k", "")),
    # Characters, not bytes, and never cut.
    ({"id": 1, "kind": "Küche", "key": "बैठक", "value": "x"}, item_line(1, "Küche", "बैठक", "x")),
    ({"id": 2, "kind": "k" * 11, "key": "y" * 21, "value": "v"},
     "#2  " + "k" * 11 + " " + "y" * 21 + " v\n"),
    ({"id": -9223372036854775808, "kind": "a", "key": "b", "value": "c"},
     item_line(-9223372036854775808, "a", "b", "c")),
])
def test_item_lines(vumo, service, signed_in, item, line):
    assert list_items(vumo, service, signed_in, {"items": [item]}) == line


def test_a_list_that_decodes_in_part_prints_what_was_filled(vumo, service, signed_in):
    reply = (b'{"items":[{"id":1.5,"kind":"place","key":"Home","value":"x"},'
             b'{"id":2,"kind":7,"key":"k","value":"v"},'
             b'{"id":"3","kind":"note","key":"k3","value":"v3"}]}')
    assert list_items(vumo, service, signed_in, reply) == (
        item_line(0, "place", "Home", "x") + item_line(2, "", "k", "v")
        + item_line(0, "note", "k3", "v3"))


@pytest.mark.parametrize("reply", [b'{"items":[]}', b'{"items":null}', b'{"other":1}', b"{}",
                                   b"null", b"not json", b"", b'{"items":"x"}', b"[1]"])
def test_nothing_saved(vumo, service, signed_in, reply):
    assert list_items(vumo, service, signed_in, reply) == "Nothing saved yet.\n"


@pytest.mark.parametrize("args", [["--json"], ["list", "--json"], ["--json", "ls"]])
def test_json_mode_prints_the_reply_reindented(vumo, service, signed_in, args):
    out = list_items(vumo, service, signed_in, b'{"items":[{"id":1,"n":1.50}]}', *args)
    assert out == '{\n  "items": [\n    {\n      "id": 1,\n      "n": 1.50\n    }\n  ]\n}\n'


def test_json_mode_prints_a_reply_that_is_not_json_unchanged(vumo, service, signed_in):
    assert list_items(vumo, service, signed_in, b"oops", "--json") == "oops\n"


# --- add


@pytest.mark.parametrize("args, body", [
    (["add", "place", "Home", "12", "Main", "Rd"],
     b'{"key":"Home","kind":"place","value":"12 Main Rd"}'),
    (["set", "note", "k", "x"], b'{"key":"k","kind":"note","value":"x"}'),
    (["add", "anything", "", "a  b", "", "c"], b'{"key":"","kind":"anything","value":"a  b  c"}'),
    (["add", "place", "<k>", "Küche & बैठक"],
     '{"key":"\\u003ck\\u003e","kind":"place","value":"Küche \\u0026 बैठक"}'.encode()),
])
def test_add_sends_the_item_and_confirms(vumo, service, signed_in, args, body):
    signed_in(vumo, service)
    service.reply("POST", "/v1/memory", json={"ignored": True})
    r = vumo.run("memory", *args)
    assert (r.code, r.out, r.stderr) == (0, b"", "Saved.\n")
    req = service.last
    assert (req.method, req.target, req.body) == ("POST", "/v1/memory", body)
    assert req.header("Content-Type") == "application/json"
    assert req.header("Authorization") == "Bearer tok-123"


# --- forget


@pytest.mark.parametrize("id, target", [
    ("7", "/v1/memory/7"),
    ("7?x", "/v1/memory/7%3Fx"),
    ("a b", "/v1/memory/a%20b"),
    ("../devices", "/v1/memory/..%2Fdevices"),
    ("x#y", "/v1/memory/x%23y"),
    ("50%", "/v1/memory/50%25"),
    ("é", "/v1/memory/%C3%A9"),
    ("A-z_0.9~", "/v1/memory/A-z_0.9~"),
    ("...", "/v1/memory/..."),
    (".x", "/v1/memory/.x"),
])
def test_forget_sends_the_id_as_one_path_segment(vumo, service, signed_in, id, target):
    signed_in(vumo, service)
    service.reply("DELETE", target, status=204)
    r = vumo.run("memory", "rm", id)
    assert (r.code, r.out, r.stderr) == (0, b"", "Forgotten.\n")
    req = service.last
    assert (req.method, req.target, req.body) == ("DELETE", target, b"")
    assert req.header("Authorization") == "Bearer tok-123"


@pytest.mark.parametrize("args, ignored", [
    (["forget", "7"], ""), (["delete", "7"], ""),
    (["rm", "7", "extra"], 'vumo: ignoring "extra" (rm takes one id)\n'),
])
def test_forget_words(vumo, service, signed_in, args, ignored):
    signed_in(vumo, service)
    service.reply("DELETE", "/v1/memory/7", json={"ok": True})
    r = vumo.run("memory", *args)
    assert (r.code, r.out, r.stderr) == (0, b"", ignored + "Forgotten.\n")
    assert service.last.target == "/v1/memory/7"


def test_forget_error_shows_the_path_as_sent(vumo, service, signed_in):
    signed_in(vumo, service)
    service.reply("DELETE", "/v1/memory/7%3Fx", status=404, json={"error": "no such item"})
    r = vumo.run("memory", "rm", "7?x")
    assert (r.code, r.out) == (1, b"")
    assert r.stderr == "vumo: DELETE /v1/memory/7%3Fx: 404 no such item\n"


# The add reply as --json prints it: re-indented, whatever the service sent.
@pytest.mark.parametrize("args, reply, out, confirmation", [
    (["add", "place", "Home", "x"], b'{"id":12,"kind":"place","key":"Home"}',
     b'{\n  "id": 12,\n  "kind": "place",\n  "key": "Home"\n}\n', "Saved.\n"),
    (["set", "--json", "note", "k", "v"], b'{"id":13}', b'{\n  "id": 13\n}\n', "Saved.\n"),
    (["add", "note", "k", "v"], b"created", b"created\n", "Saved.\n"),  # not JSON: as it came
    # Nothing came: nothing is printed, no blank line a JSON reader refuses.
    (["add", "note", "k", "v"], b"", b"", "Saved.\n"),
    (["add", "note", "k", "v"], b" \r\n", b"", "Saved.\n"),
    (["rm", "7"], b'{"id":7}', b"", "Forgotten.\n"),  # forget prints no reply
])
def test_json_mode_prints_the_add_reply_and_confirms(vumo, service, signed_in, args, reply, out,
                                                      confirmation):
    signed_in(vumo, service)
    service.reply("*", "*", body=reply)
    r = vumo.run("memory", "--json", *args)
    assert (r.code, r.out, r.stderr) == (0, out, confirmation)
    # Without --json nothing changes.
    r = vumo.run("memory", *[a for a in args if a != "--json"])
    assert (r.code, r.out, r.stderr) == (0, b"", confirmation)


# --- errors


@pytest.mark.parametrize("args, message", [
    (["add"], ADD_USAGE),
    (["add", "place", "Home"], ADD_USAGE),
    (["set", "place", "Home"], ADD_USAGE),
    (["rm"], FORGET_USAGE),
    (["forget"], FORGET_USAGE),
    (["delete", "--json"], FORGET_USAGE),
    # Ids that, as the last segment, would name the collection or its parent.
    (["rm", "."], FORGET_USAGE),
    (["forget", ".."], FORGET_USAGE),
    (["delete", ""], FORGET_USAGE),
    (["rm", "", "7"], FORGET_USAGE),
    (["LIST"], 'vumo: unknown memory command "LIST" (did you mean list?)\n'),
    ([""], 'vumo: unknown memory command ""\n'),
    (['say "hi"\n'], 'vumo: unknown memory command "say \\"hi\\"\\n"\n'),
])
def test_usage_errors_send_nothing(vumo, service, signed_in, args, message):
    signed_in(vumo, service)
    r = vumo.run("memory", *args)
    assert (r.code, r.out, r.stderr) == (1, b"", message)
    assert service.requests == []


@pytest.mark.parametrize("args", [[], ["add", "place", "Home", "x"], ["rm", "7"]])
def test_every_action_needs_sign_in(vumo, service, args):
    r = vumo.run("memory", *args, env={"VUMO_API": service.origin})
    assert (r.code, r.out, r.stderr) == (1, b"", NOT_SIGNED_IN)
    assert service.requests == []


def test_failed_add_prints_no_confirmation(vumo, service, signed_in):
    signed_in(vumo, service)
    service.reply("POST", "/v1/memory", status=400, json={"error": "bad kind"})
    r = vumo.run("memory", "add", "x", "y", "z")
    assert (r.code, r.out, r.stderr) == (1, b"", "vumo: POST /v1/memory: 400 bad kind\n")
