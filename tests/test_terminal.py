"""Text from the service on a terminal: its control characters (ESC, CR,
BEL, DEL, C1) are shown visibly instead of acting, so a device name or a
chat reply cannot clear the screen or set the window title or clipboard;
vumo's own escapes stay. Through pipes every byte arrives as sent."""

import re

import pytest

from conftest import run_on_terminals
from vumo_devservice import respond, sse

CLEAR = "\x1b[2J"
TITLE = "\x1b]0;pwned\x07"
CLIPBOARD = "\x1b]52;c;aGk=\x07"
C1_CSI = "\u009b"
REPLACEMENT = "\ufffd"

# The waiting indicator of chat, drawn on a terminal before the reply.
INDICATOR = re.compile(rb"(?:\rThinking[. ]{3})+\r {11}\r")


def box(name, state):
    return f"{name:<24} {state}\n"


def relay(n, name, state):
    return f"  {n}  {name:<20} {state}\n"


def memory_line(n, kind, key, value):
    return f"#{n}  {kind:<10} {key:<20} {value}\n"


def skill(name, description):
    return f"{name:<8} {'○ not connected':<16} {description}\n"


def json_body(text):
    """The re-indented form of a reply whose only member is `text`."""
    return '{\n  "v": "' + text + '"\n}\n'


# args, (method, path, handler), standard output and error through pipes,
# then on terminals (line ends as written; the terminal adds its CR).
CASES = {
    "device and relay names": (
        ["devices"],
        ("GET", "/v1/devices", respond(json={"devices": [
            {"name": CLEAR + "Hall" + TITLE, "online": True,
             "relay_names": {"1": "Fan\r"}, "states": [True]}]})),
        box(CLEAR + "Hall" + TITLE, "online") + relay(1, "Fan\r", "on"), "",
        box("^[[2JHall^[]0;pwned^G", "online") + relay(1, "Fan^M", "on"), ""),
    "memory items": (
        ["memory"],
        ("GET", "/v1/memory", respond(json={"items": [
            {"id": 7, "kind": "place\x7f", "key": "Home" + C1_CSI, "value": "12\tMain" + CLEAR}]})),
        memory_line(7, "place\x7f", "Home" + C1_CSI, "12\tMain" + CLEAR), "",
        memory_line(7, "place^?", "Home" + REPLACEMENT, "12\tMain^[[2J"), ""),
    "schedules": (
        ["schedules"],
        ("GET", "/v1/schedules", respond(json={"schedules": [
            {"id": 3, "enabled": True, "describe": "daily" + TITLE, "command": "\x08fan on"}]})),
        "#3  [on]  daily" + TITLE + " — \x08fan on\n", "",
        "#3  [on]  daily^[]0;pwned^G — ^Hfan on\n", ""),
    "skills": (
        ["skills"],
        ("GET", "/v1/skills", respond(json={"skills": [
            {"id": "r", "name": "\x1b[8mr", "description": "Rides\r", "connected": False}]})),
        skill("\x1b[8mr", "Rides\r"), "",
        skill("^[[8mr", "Rides^M"), ""),
    "voice-turn answer": (
        ["do", "fan", "off"],
        ("POST", "/v1/voice/turn", respond(json={"response": "Off." + TITLE})),
        "Off." + TITLE + "\n", "",
        "Off.^[]0;pwned^G\n", ""),
    "chat delta and tool name": (
        ["chat", "book"],
        ("POST", "/v1/chat/stream", sse([
            {"type": "tool", "tool": CLIPBOARD + "rides"},
            {"type": "text", "delta": "Bo\x1b[31mok\red\n\tdone" + C1_CSI}])),
        "Bo\x1b[31mok\red\n\tdone" + C1_CSI + "\n",
        "[" + CLIPBOARD + "rides]\n",
        "Bo^[[31mok^Med\n\tdone" + REPLACEMENT + "\n",
        "\x1b[2m[^[]52;c;aGk=^Grides]\x1b[0m\n"),
    "service error message": (
        ["devices"],
        ("GET", "/v1/devices", respond(500, json={"error": CLEAR + "boom" + TITLE})),
        "", "vumo: GET /v1/devices: 500 " + CLEAR + "boom" + TITLE + "\n",
        "", "vumo: GET /v1/devices: 500 ^[[2Jboom^[]0;pwned^G\n"),
    "chat failure body": (
        ["chat", "hi"],
        ("POST", "/v1/chat/stream", respond(502, body=b"bad\x1b[2J gateway")),
        "", "vumo: chat: 502 bad\x1b[2J gateway\n",
        "", "vumo: chat: 502 bad^[[2J gateway\n"),
    # JSON mode: characters the JSON escapes stay escaped, raw ones that it
    # may hold (DEL, C1) are shown, and a reply that is not JSON at all is
    # shown as it came, made visible.
    "re-indented reply": (
        ["devices", "--json"],
        ("GET", "/v1/devices", respond(body='{"v":"\\u001b[2J\x7f' + C1_CSI + '"}')),
        json_body("\\u001b[2J\x7f" + C1_CSI), "",
        json_body("\\u001b[2J^?" + REPLACEMENT), ""),
    # The fallback prints no line end: the character the reply ends inside
    # is still shown, as U+FFFD.
    "reply that ends inside a character": (
        ["schedules"],
        ("GET", "/v1/schedules", respond(body=b"caf\xc3")),
        "caf\udcc3", "",
        "caf" + REPLACEMENT, ""),
    "reply that is not JSON": (
        ["memory", "--json"],
        ("GET", "/v1/memory", respond(body=b'{"items":["\x1b[2J\xff"]}')),
        '{"items":["\x1b[2J\udcff"]}\n', "",
        '{"items":["^[[2J' + REPLACEMENT + '"]}\n', ""),
}


def encoded(text):
    return text.encode("utf-8", "surrogateescape")


def on_terminal(text):
    """What a terminal receives for `text`: its output processing turns
    each line feed into CR LF."""
    return encoded(text).replace(b"\n", b"\r\n")


@pytest.mark.parametrize("args, route, out, err, tty_out, tty_err", CASES.values(),
                         ids=CASES.keys())
def test_service_text_is_shown_visibly_on_a_terminal_and_exactly_elsewhere(
        vumo, service, signed_in, args, route, out, err, tty_out, tty_err):
    signed_in(vumo, service)
    service.on(*route)
    code = 1 if err.startswith("vumo:") else 0

    r = vumo.run(*args)
    assert (r.code, r.out, r.err) == (code, encoded(out), encoded(err))

    status, screen_out, screen_err = run_on_terminals(vumo, args)
    screen_err = INDICATOR.sub(b"", screen_err, count=1)
    assert (status, screen_out, screen_err) == (code, on_terminal(tty_out), on_terminal(tty_err))


def test_each_stream_is_judged_on_its_own(vumo, service, signed_in):
    signed_in(vumo, service)
    service.on("POST", "/v1/chat/stream", sse([
        {"type": "tool", "tool": TITLE}, {"type": "text", "delta": CLEAR + "ok"}]))
    code, screen, err = run_on_terminals(vumo, ["chat", "hi"], stderr_tty=False)
    assert (code, screen) == (0, on_terminal("^[[2Jok\n"))
    assert err == encoded("[" + TITLE + "]\n")
    code, out, screen = run_on_terminals(vumo, ["chat", "hi"], stdout_tty=False)
    assert (code, out) == (0, encoded(CLEAR + "ok\n"))
    assert INDICATOR.sub(b"", screen, count=1) == on_terminal("\x1b[2m[^[]0;pwned^G]\x1b[0m\n")


# On a terminal narrower than its lines, a listing is broken at words and
# each entry goes on under its name column; a pipe gets the lines whole,
# whatever COLUMNS says.
WRAP_CASES = {
    "devices": (
        ["devices"],
        ("GET", "/v1/devices", respond(json={"devices": [
            {"name": "Living room box", "online": True,
             "relay_names": {"1": "ceiling light over the stairs", "2": "fan"},
             "states": [True, False]}]})),
        box("Living room box", "online") + relay(1, "ceiling light over the stairs", "on")
        + relay(2, "fan", "off"),
        "Living room box\n  online\n  1  ceiling light over the\n     stairs on\n"
        "  2  fan                  off\n"),
    "memory items": (
        ["memory", "list"],
        ("GET", "/v1/memory", respond(json={"items": [
            {"id": 12, "kind": "place", "key": "Home", "value": "12 Main Road, Indiranagar"}]})),
        memory_line(12, "place", "Home", "12 Main Road, Indiranagar"),
        "#12  place      Home\n     12 Main Road, Indiranagar\n"),
    "skills": (
        ["skills"],
        ("GET", "/v1/skills", respond(json={"skills": [
            {"id": "rides", "name": "rides", "description": "book bike and auto rides"}]})),
        skill("rides", "book bike and auto rides"),
        "rides    ○ not connected  book\n  bike and auto rides\n"),
    "schedules": (
        ["schedules"],
        ("GET", "/v1/schedules", respond(json={"schedules": [
            {"id": 3, "enabled": True, "describe": "every night at ten",
             "command": "turn off the hall light"}]})),
        "#3  [on]  every night at ten — turn off the hall light\n",
        "#3  [on]  every night at ten —\n    turn off the hall light\n"),
}


@pytest.mark.parametrize("args, route, whole, wrapped", WRAP_CASES.values(),
                         ids=WRAP_CASES.keys())
def test_listings_wrap_at_words_on_a_narrow_terminal_only(vumo, service, signed_in, args, route,
                                                          whole, wrapped):
    signed_in(vumo, service)
    service.on(*route)
    status, screen, _ = run_on_terminals(vumo, args, columns=30)
    assert (status, screen) == (0, on_terminal(wrapped))
    r = vumo.run(*args, env={"COLUMNS": "30"})
    assert (r.code, r.stdout) == (0, whole)
    status, screen, _ = run_on_terminals(vumo, args, columns=200)
    assert (status, screen) == (0, on_terminal(whole))


@pytest.mark.parametrize("args", [["help"], ["help", "login"], ["memory", "--help"]])
def test_help_texts_wrap_at_words_on_a_narrow_terminal_only(vumo, args):
    whole = vumo.run(*args, env={"COLUMNS": "40"})
    assert whole.code == 0
    status, screen, _ = run_on_terminals(vumo, args, columns=40)
    shown = screen.decode().replace("\r\n", "\n")
    assert status == 0
    assert shown.split() == whole.stdout.split()  # the same words, none cut
    assert all(len(line) <= 40 for line in shown.splitlines()), shown
    # A line the window holds stays as it is.
    fitting = [line for line in whole.stdout.splitlines() if len(line) <= 40]
    assert set(fitting) <= set(shown.splitlines())
    assert shown != whole.stdout
