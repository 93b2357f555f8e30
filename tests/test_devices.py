"""`vumo devices` (and `boxes`) and `vumo do` against the fake service:
box and relay lines, member names read exactly, the raw fallbacks, the
voice-turn body and its reply."""

import pytest

NOT_SIGNED_IN = "vumo: not signed in — run `vumo login`\n"
DO_USAGE = 'vumo: usage: vumo do "turn off the fan"\n'
CHAT_USAGE = 'vumo: usage: vumo chat "book a bike ride from home to office"\n'


def box_line(name, state):
    return f"{name:<24} {state}\n"


def relay_line(n, name, state):
    return f"  {n}  {name:<20} {state}\n"


def devices(vumo, service, signed_in, reply, *args):
    signed_in(vumo, service)
    if isinstance(reply, (bytes, str)):
        service.reply("GET", "/v1/devices", body=reply)
    else:
        service.reply("GET", "/v1/devices", json=reply)
    r = vumo.run("devices", *args)
    assert (r.code, r.err) == (0, b""), r.stderr
    return r.stdout


def test_boxes_and_relays_in_number_order(vumo, service, signed_in):
    reply = {"devices": [
        {"name": "Hall", "online": True, "relay_names": {"1": "Fan"}, "states": [True]},
        {"name": "Bedroom", "online": False,
         "relay_names": {"8": "Lamp", "2": "AC", "5": "Geyser"},
         "states": [False, False, None, None, True, True, 1, False, True]},
    ]}
    out = devices(vumo, service, signed_in, reply)
    assert out == (box_line("Hall", "online") + relay_line(1, "Fan", "on")
                   + box_line("Bedroom", "offline") + relay_line(2, "AC", "off")
                   + relay_line(5, "Geyser", "on") + relay_line(8, "Lamp", "off"))
    req = service.last
    assert (req.method, req.target, req.body) == ("GET", "/v1/devices", b"")
    assert req.header("Authorization") == "Bearer tok-123"


def test_boxes_is_devices(vumo, service, signed_in):
    signed_in(vumo, service)
    service.reply("GET", "/v1/devices", json={"devices": [{"name": "Hall", "online": True}]})
    r = vumo.run("boxes", "ignored")
    assert (r.code, r.stdout) == (0, box_line("Hall", "online"))


@pytest.mark.parametrize("box, lines", [
    # Only a JSON true is online.
    ({"name": "A", "online": "true"}, [box_line("A", "offline")]),
    ({"name": "A", "online": 1}, [box_line("A", "offline")]),
    ({"name": "A", "online": None}, [box_line("A", "offline")]),
    # Member names are exact: "Name" and "Online" are not read.
    ({"Name": "A", "Online": True}, [box_line("<nil>", "offline")]),
    ({"online": True}, [box_line("<nil>", "online")]),
    # Names in their default form.
    ({"name": 1000000}, [box_line("1e+06", "offline")]),
    ({"name": 123456}, [box_line("123456", "offline")]),
    ({"name": 0.00001}, [box_line("1e-05", "offline")]),
    ({"name": {"b": [1, None], "a": True}}, [box_line("map[a:true b:[1 <nil>]]", "offline")]),
    # Names count characters, not bytes, and are never cut.
    ({"name": "Küche"}, [box_line("Küche", "offline")]),
    ({"name": "बैठक"}, ["बैठक" + " " * 20 + " offline\n"]),
    ({"name": "x" * 25}, ["x" * 25 + " offline\n"]),
    # A relay needs a name; its state may be missing or of another type.
    ({"name": "A", "relay_names": {"1": "Fan", "3": "Light"}, "states": [True]},
     [box_line("A", "offline"), relay_line(1, "Fan", "on"), relay_line(3, "Light", "?")]),
    ({"name": "A", "relay_names": {"9": "X", "0": "Y", "01": "Z", " 1": "W"}, "states": [True]},
     [box_line("A", "offline")]),
    ({"name": "A", "relay_names": {"2": "Fan"}, "states": [True, "on"]},
     [box_line("A", "offline"), relay_line(2, "Fan", "?")]),
    ({"name": "A", "relay_names": ["Fan"], "states": [True]}, [box_line("A", "offline")]),
    ({"name": "A", "relay_names": {"1": "Fan", "2": "TV"}, "states": {"1": True}},
     [box_line("A", "offline"), relay_line(1, "Fan", "?"), relay_line(2, "TV", "?")]),
    ({"name": "A", "relay_names": {"1": None, "2": 2, "3": "पंखा"}, "states": [True, False, True]},
     [box_line("A", "offline"), relay_line(1, "<nil>", "on"), relay_line(2, "2", "off"),
      "  3  पंखा" + " " * 16 + " on\n"]),
    ({"name": "A", "relay_names": {"1": "y" * 21}, "states": [False]},
     [box_line("A", "offline"), "  1  " + "y" * 21 + " off\n"]),
    # A box with a TV: its volume and mute under the relays.
    ({"name": "A", "relay_names": {"1": "TV"}, "states": [True],
      "tv": {"volume": 10, "muted": False}},
     [box_line("A", "offline"), relay_line(1, "TV", "on"), "  TV  volume 10, not muted\n"]),
    ({"name": "A", "tv": {"volume": "x\x1b", "muted": None}},
     [box_line("A", "offline"), "  TV  volume x\x1b\n"]),
])
def test_box_members(vumo, service, signed_in, box, lines):
    assert devices(vumo, service, signed_in, {"devices": [box]}) == "".join(lines)


def test_null_box_and_other_members(vumo, service, signed_in):
    reply = {"other": 1, "devices": [None, {"name": "A", "extra": [1]}]}
    assert devices(vumo, service, signed_in, reply) == box_line("<nil>", "offline") + box_line(
        "A", "offline")


def test_empty_list_prints_nothing(vumo, service, signed_in):
    assert devices(vumo, service, signed_in, {"devices": []}) == ""


@pytest.mark.parametrize("reply, out", [
    (b"{}", "{}\n"),
    (b'{"devices":null}', '{\n  "devices": null\n}\n'),
    (b"null", "null\n"),
    (b'{"devices":{"name":"A"}}', '{\n  "devices": {\n    "name": "A"\n  }\n}\n'),
    (b'{"devices":[1]}', '{\n  "devices": [\n    1\n  ]\n}\n'),
    (b'["A"]', '[\n  "A"\n]\n'),
    (b"OK", "OK\n"),
    (b"", "\n"),
])
def test_replies_without_a_list_of_boxes_print_raw_with_a_line_end(vumo, service, signed_in,
                                                                  reply, out):
    assert devices(vumo, service, signed_in, reply) == out


@pytest.mark.parametrize("reply", [
    b'{"devices":[{"name":"A"},1]}',
    b'{"devices":[{"name":"A"},{"n":1e400}]}',
    b'{"devices":[{"name":"A"}],"Devices":null}',
    b'{"devices":[{"name":"A"}],"other":[}',
    b'{"devices":[{"name":"A"}]} {}',
], ids=["later box a number", "later box out of range", "later devices null", "broken after",
        "text after"])
def test_a_fault_after_good_boxes_shows_no_box(vumo, service, signed_in, reply):
    # Whether the boxes are listed is known only at the end of the reply.
    out = devices(vumo, service, signed_in, reply)
    assert "A  " not in out and out == devices(vumo, service, signed_in, reply, "--json")


def test_the_last_devices_member_is_the_one_listed(vumo, service, signed_in):
    reply = b'{"devices":[{"name":"A"}],"Devices":null,"DEVICES":[{"name":"B"}],"x":1}'
    assert devices(vumo, service, signed_in, reply) == box_line("B", "offline")


def test_devices_key_matches_without_regard_to_case(vumo, service, signed_in):
    reply = b'{"DEVICES":[{"name":"A"}]}'
    assert devices(vumo, service, signed_in, reply) == box_line("A", "offline")


def test_json_mode_prints_the_reply_reindented(vumo, service, signed_in):
    out = devices(vumo, service, signed_in, b'{"devices":[{"name":"A","n":1.50}]}', "--json")
    assert out == '{\n  "devices": [\n    {\n      "name": "A",\n      "n": 1.50\n    }\n  ]\n}\n'


def test_devices_failures(vumo, service, signed_in):
    r = vumo.run("devices", env={"VUMO_API": service.origin})
    assert (r.code, r.out, r.stderr) == (1, b"", NOT_SIGNED_IN)
    assert service.requests == []
    signed_in(vumo, service)
    service.reply("GET", "/v1/devices", status=500, body=b"  internal failure\n")
    r = vumo.run("devices")
    assert (r.code, r.out, r.stderr) == (1, b"", "vumo: GET /v1/devices: 500 internal failure\n")


# --- do


def test_do_sends_the_words_and_prints_the_response(vumo, service, signed_in):
    signed_in(vumo, service)
    service.reply("POST", "/v1/voice/turn", json={"response": "Fan is off.", "ok": True})
    r = vumo.run("do", "fan", "off")
    assert (r.code, r.stdout, r.err) == (0, "Fan is off.\n", b"")
    req = service.last
    assert (req.method, req.target) == ("POST", "/v1/voice/turn")
    assert req.body == b'{"no_music":true,"text":"fan off"}'
    assert req.header("Content-Type") == "application/json"
    assert req.header("Authorization") == "Bearer tok-123"


def test_do_sends_the_text_untrimmed_and_escaped(vumo, service, signed_in):
    signed_in(vumo, service)
    service.reply("POST", "/v1/voice/turn", json={"response": "ok"})
    r = vumo.run("do", "  tv <up> & \"on\"  ", "x")
    assert r.code == 0, r.stderr
    assert service.last.body == (b'{"no_music":true,"text":"  tv \\u003cup\\u003e \\u0026 '
                                 b'\\"on\\"   x"}')


@pytest.mark.parametrize("reply", [
    b'{"response":5}', b'{"response":null}', b"{}", b"not json", b"", b'["x"]',
])
def test_do_without_a_text_response_prints_an_empty_line(vumo, service, signed_in, reply):
    signed_in(vumo, service)
    service.reply("POST", "/v1/voice/turn", body=reply)
    r = vumo.run("do", "fan off")
    assert (r.code, r.out, r.err) == (0, b"\n", b"")


def test_do_response_key_matches_without_regard_to_case(vumo, service, signed_in):
    signed_in(vumo, service)
    service.reply("POST", "/v1/voice/turn", json={"Response": "Done — बैठक"})
    r = vumo.run("do", "fan off")
    assert (r.code, r.stdout) == (0, "Done — बैठक\n")


def test_do_json_mode_prints_the_reply_reindented(vumo, service, signed_in):
    signed_in(vumo, service)
    service.reply("POST", "/v1/voice/turn", body=b'{"response":"ok","n":1e3}')
    r = vumo.run("do", "--json", "fan off")
    assert (r.code, r.stdout) == (0, '{\n  "response": "ok",\n  "n": 1e3\n}\n')
    assert service.last.body == b'{"no_music":true,"text":"fan off"}'


@pytest.mark.parametrize("args", [["do"], ["do", "--json"], ["do", "  ", "\t"], ["do", "\u00a0"]])
def test_do_blank_is_a_usage_error_and_sends_nothing(vumo, service, signed_in, args):
    signed_in(vumo, service)
    r = vumo.run(*args)
    assert (r.code, r.out, r.stderr) == (1, b"", DO_USAGE)
    assert service.requests == []


MiB = 1024 * 1024


@pytest.mark.parametrize("args, piped, text", [
    (["do"], b"fan off\n", "fan off"),
    (["do"], b"lights on\r\n\n", "lights on"),  # trailing line ends removed
    (["do"], b"  tv up  \n", "  tv up  "),  # as chat: the text itself is not trimmed
    (["do", "--json"], b"ac 24\n", "ac 24"),
    (["do"], b"x" * MiB, "x" * MiB),
    (["do", "fan", "on"], b"never read\n", "fan on"),
])
def test_do_without_words_takes_the_command_from_a_pipe(vumo, service, signed_in, args, piped,
                                                        text):
    signed_in(vumo, service)
    service.reply("POST", "/v1/voice/turn", json={"response": "ok"})
    r = vumo.run(*args, input=piped)
    assert r.code == 0, r.stderr
    assert service.last.json() == {"no_music": True, "text": text}


@pytest.mark.parametrize("args, piped, message", [
    (["do"], b"\n\r\n", DO_USAGE),
    (["do", "  "], b"fan off\n", DO_USAGE),  # blank words never read standard input
    (["do", ""], b"fan off\n", DO_USAGE),
    (["do"], b"x" * MiB + b"\n",
     "vumo: do: the command on standard input exceeds the 1 MiB limit\n"),
    (["chat", " \t"], b"book a ride\n", CHAT_USAGE),
    (["ask", "--new", ""], b"book a ride\n", CHAT_USAGE),
])
def test_blank_or_oversized_input_sends_nothing(vumo, service, signed_in, args, piped, message):
    signed_in(vumo, service)
    r = vumo.run(*args, input=piped)
    assert (r.code, r.out, r.stderr) == (1, b"", message)
    assert service.requests == []


def test_do_failures(vumo, service, signed_in):
    r = vumo.run("do", "fan off", env={"VUMO_API": service.origin})
    assert (r.code, r.stderr) == (1, NOT_SIGNED_IN)
    assert service.requests == []
    signed_in(vumo, service)
    service.reply("POST", "/v1/voice/turn", status=401, json={"error": "expired"})
    r = vumo.run("do", "fan off")
    assert (r.code, r.out, r.stderr) == (1, b"", "vumo: session expired — run `vumo login`\n")
