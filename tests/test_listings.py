"""`vumo schedules` and `vumo skills`: the lines of each listing, values in
their default form, padding by characters, and the raw fallback (without a
line end) for replies that do not fit."""

import pytest

NOT_SIGNED_IN = "vumo: not signed in — run `vumo login`\n"
CONNECTED = "● connected"
NOT_CONNECTED = "○ not connected"


def listing(vumo, service, signed_in, command, reply, *args):
    signed_in(vumo, service)
    path = "/v1/" + command
    if isinstance(reply, (bytes, str)):
        service.reply("GET", path, body=reply)
    else:
        service.reply("GET", path, json=reply)
    r = vumo.run(command, *args)
    assert (r.code, r.err) == (0, b""), r.stderr
    assert (service.last.method, service.last.target) == ("GET", path)
    return r.stdout


# --- schedules


def test_schedules_one_line_each_in_reply_order(vumo, service, signed_in):
    reply = {"schedules": [
        {"id": 7, "enabled": True, "describe": "every day at 07:00", "command": "geyser on"},
        {"id": 3, "enabled": False, "describe": "बैठक lights", "command": "lights off",
         "extra": {"x": 1}},
    ]}
    assert listing(vumo, service, signed_in, "schedules", reply) == (
        "#7  [on]  every day at 07:00 — geyser on\n"
        "#3  [off]  बैठक lights — lights off\n")


@pytest.mark.parametrize("schedule, line", [
    ({"id": 1000000, "enabled": True, "describe": "d", "command": "c"}, "#1e+06  [on]  d — c"),
    ({"id": 123456, "describe": "d", "command": "c"}, "#123456  [off]  d — c"),
    ({"id": "abc", "describe": 0.0001, "command": 0.00001}, "#abc  [off]  0.0001 — 1e-05"),
    ({"id": -0.0, "describe": 1.5, "command": -2e21}, "#-0  [off]  1.5 — -2e+21"),
    # Only the JSON boolean true enables.
    ({"id": 1, "enabled": "true", "describe": "d", "command": "c"}, "#1  [off]  d — c"),
    ({"id": 1, "enabled": 1, "describe": "d", "command": "c"}, "#1  [off]  d — c"),
    ({"id": 1, "enabled": None, "describe": "d", "command": "c"}, "#1  [off]  d — c"),
    # Missing or null members print <nil>; names are exact, letter case counts.
    ({"id": 1, "command": "c"}, "#1  [off]  <nil> — c"),
    ({"ID": 1, "Enabled": True, "describe": None, "Command": "c"}, "#<nil>  [off]  <nil> — <nil>"),
    ({"id": True, "describe": {"z": None, "a": [1, "x y"]}, "command": []},
     "#true  [off]  map[a:[1 x y] z:<nil>] — []"),
])
def test_schedule_values(vumo, service, signed_in, schedule, line):
    reply = {"schedules": [schedule]}
    assert listing(vumo, service, signed_in, "schedules", reply) == line + "\n"


def test_null_schedule_prints_nil_values(vumo, service, signed_in):
    out = listing(vumo, service, signed_in, "schedules", b'{"Schedules":[null]}')
    assert out == "#<nil>  [off]  <nil> — <nil>\n"


@pytest.mark.parametrize("reply", [b"{}", b'{"schedules":null}', b'{"schedules":[]}', b"null",
                                   b' {"other":[1]} '])
def test_no_schedules(vumo, service, signed_in, reply):
    assert listing(vumo, service, signed_in, "schedules", reply) == "No scheduled tasks.\n"


# Replies that do not fit either listing print re-indented (or unchanged when
# not JSON), with no line end added.
RAW = [
    (b"OK", "OK"),
    (b"", ""),
    (b"[1,2]", "[\n  1,\n  2\n]"),
    (b'"text"', '"text"'),
    (b'{"LIST":{"a":1}}', '{\n  "LIST": {\n    "a": 1\n  }\n}'),
    (b'{"LIST":[{"a":1},7]}', '{\n  "LIST": [\n    {\n      "a": 1\n    },\n    7\n  ]\n}'),
    (b'{"LIST":"x"}\n', '{\n  "LIST": "x"\n}\n'),
]


@pytest.mark.parametrize("reply, out", RAW)
@pytest.mark.parametrize("command", ["schedules", "skills"])
def test_replies_that_do_not_decode_print_raw_without_a_line_end(vumo, service, signed_in,
                                                                 command, reply, out):
    reply = reply.replace(b"LIST", command.encode())
    out = out.replace("LIST", command)
    assert listing(vumo, service, signed_in, command, reply) == out


# --- skills


def skill_line(name, state, description):
    return f"{name:<8} {state:<16} {description}\n"


def test_skills_lines(vumo, service, signed_in):
    reply = {"skills": [
        {"id": "r", "name": "rides", "description": "Book a ride", "connected": True},
        {"id": "f", "name": "food", "description": "Order food", "connected": False},
    ]}
    out = listing(vumo, service, signed_in, "skills", reply)
    assert out == ("rides    ● connected      Book a ride\n"
                   "food     ○ not connected  Order food\n")


@pytest.mark.parametrize("entry, line", [
    # Keys match without regard to case; other keys are ignored.
    ({"NAME": "tv", "Connected": True, "Description": "d", "other": 5},
     skill_line("tv", CONNECTED, "d")),
    # Null members leave the field empty.
    ({"name": None, "connected": None, "description": None}, skill_line("", NOT_CONNECTED, "")),
    ({}, skill_line("", NOT_CONNECTED, "")),
    # Characters, not bytes, and never cut.
    ({"name": "Küche", "connected": True, "description": "x"}, skill_line("Küche", CONNECTED, "x")),
    ({"name": "बैठक", "connected": False, "description": "x"},
     "बैठक" + " " * 4 + " " + NOT_CONNECTED + "  x\n"),
    ({"name": "ninechars", "connected": True, "description": "x"},
     "ninechars " + CONNECTED + "      x\n"),
])
def test_skill_entries(vumo, service, signed_in, entry, line):
    assert listing(vumo, service, signed_in, "skills", {"skills": [entry]}) == line


def test_null_skill_entry_prints_an_empty_line_of_its_own(vumo, service, signed_in):
    out = listing(vumo, service, signed_in, "skills", b'{"skills":[null,{"name":"a"}]}')
    assert out == skill_line("", NOT_CONNECTED, "") + skill_line("a", NOT_CONNECTED, "")


@pytest.mark.parametrize("member", ['"connected":"true"', '"connected":"yes"', '"connected":1',
                                    '"name":5', '"id":7', '"description":{}'])
def test_a_wrong_typed_member_prints_the_whole_reply_raw(vumo, service, signed_in, member):
    reply = '{"skills":[{"name":"ok","connected":true},{%s}]}' % member
    out = listing(vumo, service, signed_in, "skills", reply.encode())
    assert out.startswith('{\n  "skills": [\n')
    assert out.endswith("\n  ]\n}")
    assert member.replace(":", ": ") in out


@pytest.mark.parametrize("reply", [b'{"skills":[]}', b'{"skills":null}', b"{}", b"null"])
def test_no_skills_prints_nothing(vumo, service, signed_in, reply):
    assert listing(vumo, service, signed_in, "skills", reply) == ""


@pytest.mark.parametrize("command", ["schedules", "skills"])
def test_json_mode_prints_the_reply_reindented_with_a_line_end(vumo, service, signed_in, command):
    reply = b'{"%s":[{"id":1e6,"connected":"yes"}]}' % command.encode()
    out = listing(vumo, service, signed_in, command, reply, "--json")
    assert out == ('{\n  "%s": [\n    {\n      "id": 1e6,\n      "connected": "yes"\n'
                   '    }\n  ]\n}\n' % command)


@pytest.mark.parametrize("command", ["schedules", "skills"])
def test_listing_failures(vumo, service, signed_in, command):
    r = vumo.run(command, env={"VUMO_API": service.origin})
    assert (r.code, r.out, r.stderr) == (1, b"", NOT_SIGNED_IN)
    assert service.requests == []
    signed_in(vumo, service)
    service.reply("GET", "/v1/" + command, status=503, json={"error": "down"})
    r = vumo.run(command)
    assert (r.code, r.out, r.stderr) == (1, b"", f"vumo: GET /v1/{command}: 503 down\n")
