"""The local Vumo service's stateful home, driven through vumo itself: the
two-run sign-in with the code from the service's console, device commands
and their effect, the streamed chat with its tools and threads, memory
items, the service's error replies, and the demo script built on all of it."""

import http.client
import json
import os
import re
import signal
import socket
import subprocess
import sys
import time
from pathlib import Path

import pytest

import conftest
import vumo_reading
from vumo_devservice import Service
from vumo_local import LocalVumo

ROOT = Path(__file__).resolve().parent.parent
PHONE = "+919876543210"


def notice(name):
    return "[" + name + "]\n"


class Local:
    """A LocalVumo behind a Service, its console lines collected."""

    def __init__(self, word_delay=0.0):
        self.console = []
        self.app = LocalVumo(console=self.console.append, word_delay=word_delay)
        self.service = Service(app=self.app)
        self.origin = self.service.origin

    def code_for(self, phone):
        codes = [m.group(1) for line in self.console
                 if (m := re.fullmatch(rf"one-time code for \{phone}: ([0-9]{{6}})", line))]
        assert codes, f"no code for {phone} on the console: {self.console}"
        return codes[-1]


@pytest.fixture
def local():
    home = Local()
    yield home
    conftest._checked_close(home.service)


def sign_in(vumo, local, phone=PHONE):
    env = {"VUMO_API": local.origin}
    r = vumo.run("login", "--phone", phone, "--no-prompt", env=env)
    assert r.code == 0, r.stderr
    r = vumo.run("login", "--phone", phone, "--code", local.code_for(phone), env=env)
    assert (r.code, r.stderr) == (0, f"Signed in as {phone}.\n")


def ok(vumo, *args, env=None):
    r = vumo.run(*args, env=env)
    assert r.code == 0, r.stderr
    return r


def boxes(vumo):
    return {b["name"]: b for b in json.loads(ok(vumo, "devices", "--json").stdout)["devices"]}


def relay(vumo, box, name):
    found = boxes(vumo)[box]
    n = next(k for k, v in found["relay_names"].items() if v == name)
    return found["states"][int(n) - 1]


def chat_json(vumo, *words):
    return json.loads(ok(vumo, "chat", "--json", *words).stdout)


# ---------------------------------------------------------------------------
# Sign-in


def test_two_run_sign_in_with_the_code_from_the_console(vumo, local):
    env = {"VUMO_API": local.origin}
    r = vumo.run("login", "--phone", "98765 43210", "--no-prompt", env=env)
    assert r.code == 0 and "Finish with: vumo login --phone +919876543210" in r.stderr
    code = local.code_for(PHONE)
    assert not vumo.credentials.exists()

    wrong = "000000" if code != "000000" else "111111"
    r = vumo.run("login", "--phone", PHONE, "--code", wrong, env=env)
    assert (r.code, r.stderr) == (1, "vumo: POST /v1/auth/verify: 400 wrong code\n")
    assert not vumo.credentials.exists()

    r = vumo.run("login", "--phone", PHONE, "--code", f"{code[:3]}-{code[3:]}", env=env)
    assert (r.code, r.stderr) == (0, f"Signed in as {PHONE}.\n")
    assert json.loads(vumo.credentials.read_text())["api"] == local.origin
    assert json.loads(ok(vumo, "whoami").stdout)["phone"] == PHONE

    # A code serves once.
    r = vumo.run("login", "--phone", PHONE, "--code", code, env=env)
    assert (r.code, r.stderr) == (
        1, "vumo: POST /v1/auth/verify: 400 no code was requested for this number\n")


def test_too_many_wrong_codes_drop_the_code(vumo, local):
    env = {"VUMO_API": local.origin}
    ok(vumo, "login", "--phone", PHONE, "--no-prompt", env=env)
    code = local.code_for(PHONE)
    wrong = "000000" if code != "000000" else "111111"
    for _ in range(4):
        assert vumo.run("login", "--phone", PHONE, "--code", wrong, env=env).code == 1
    r = vumo.run("login", "--phone", PHONE, "--code", wrong, env=env)
    assert r.stderr.endswith("400 wrong code, too many times; request a new one\n")
    r = vumo.run("login", "--phone", PHONE, "--code", code, env=env)
    assert r.stderr.endswith("400 no code was requested for this number\n")


@pytest.mark.parametrize("args", [
    ("whoami",), ("devices",), ("do", "fan off"), ("chat", "hello"), ("schedules",),
    ("skills",), ("memory",), ("memory", "add", "note", "k", "v"), ("memory", "forget", "1"),
])
def test_every_data_endpoint_refuses_an_unknown_session(vumo, local, args):
    sign_in(vumo, local)
    r = vumo.run(*args, env={"VUMO_TOKEN": "not-a-session"})
    assert (r.code, r.stderr) == (1, "vumo: session expired — the token comes from VUMO_TOKEN; "
                                     "set a fresh one or unset it to use the saved sign-in\n")
    assert local.service.last.header("Authorization") == "Bearer not-a-session"


def test_accounts_are_kept_apart(vumo, local, tmp_path):
    sign_in(vumo, local)
    ok(vumo, "do", "fan off")
    (tmp_path / "other").mkdir()
    other = conftest.Vumo(tmp_path / "other")
    sign_in(other, local, phone="+14155550100")
    assert relay(vumo, "Living room", "Fan") is False
    assert relay(other, "Living room", "Fan") is True


# ---------------------------------------------------------------------------
# Devices


@pytest.mark.parametrize("command, response, changed", [
    ("fan off", "Turned off Fan in Living room.", {("Living room", "Fan"): False}),
    ("turn on the hall light", "Turned on Light in Hall.",
     {("Hall", "Light"): True, ("Living room", "Light"): True}),
    ("Turn off the kids fan!", "Turned off Kids fan in Kids room.",
     {("Kids room", "Kids fan"): False, ("Living room", "Fan"): True}),
    ("lights off", "Turned off Light in Living room. Light in Hall is already off.",
     {("Living room", "Light"): False, ("Hall", "Light"): False}),
    ("bedroom ac on", "Turned on AC in Bedroom.",
     {("Bedroom", "AC"): True, ("Living room", "AC"): False}),
    ("turn off every light that is on", "Turned off Light in Living room.",
     {("Living room", "Light"): False, ("Hall", "Light"): False}),
])
def test_device_command_changes_what_devices_shows(vumo, local, command, response, changed):
    sign_in(vumo, local)
    assert ok(vumo, "do", command).stdout == response + "\n"
    for (box, name), state in changed.items():
        assert relay(vumo, box, name) is state, (box, name)


def test_device_listing_shows_the_switched_relay(vumo, local):
    sign_in(vumo, local)
    before = ok(vumo, "devices").stdout
    assert before.startswith("Living room              online\n"
                             "  1  Fan                  on\n")
    assert "Garage                   offline\n" in before
    ok(vumo, "do", "fan off")
    after = ok(vumo, "devices").stdout
    assert after == before.replace("  1  Fan                  on\n",
                                   "  1  Fan                  off\n", 1)


def test_tv_volume(vumo, local):
    sign_in(vumo, local)
    assert ok(vumo, "do", "tv volume up").stdout == "TV volume is now 12.\n"
    assert ok(vumo, "do", "set the tv volume to 30").stdout == "TV volume is now 30.\n"
    assert boxes(vumo)["Living room"]["tv"] == {"volume": 30, "muted": False}
    ok(vumo, "do", "turn off the tv")
    r = vumo.run("do", "tv volume up")
    assert (r.code, r.stderr) == (
        1, "vumo: POST /v1/voice/turn: 409 the TV in Living room is off; turn it on first\n")


def test_a_device_command_longer_than_a_chat_message_is_refused(vumo, local):
    sign_in(vumo, local)
    r = vumo.run("do", input="book a bike ride to a" + ",b" * 6000 + "\n")
    assert (r.code, r.stdout, r.stderr) == (
        1, "", "vumo: POST /v1/voice/turn: 413 text is longer than 4000 characters\n")


@pytest.mark.parametrize("command, status, message", [
    ("garage light on", 409, "Garage is offline"),
    ("make coffee", 422, 'no device command in "make coffee"; try "fan off", '
     '"turn on the hall light" or "tv volume up"'),
    ("toaster on", 422, 'no device command in "toaster on"; try "fan off", '
     '"turn on the hall light" or "tv volume up"'),
])
def test_device_command_refusals(vumo, local, command, status, message):
    sign_in(vumo, local)
    before = boxes(vumo)
    r = vumo.run("do", command)
    assert (r.code, r.stderr) == (1, f"vumo: POST /v1/voice/turn: {status} {message}\n")
    assert boxes(vumo) == before


# ---------------------------------------------------------------------------
# Chat


def test_chat_streams_word_by_word_with_a_tool_notice(vumo, local, start):
    sign_in(vumo, local)
    local.app.word_delay = 0.25
    running = start("chat", "turn on the hall light")
    running.wait_err(notice("switch_relay"))
    so_far = running.wait_out("Turned ")
    assert b"Hall." not in so_far and running.proc.poll() is None, "the reply came at once"
    result = running.finish()
    assert (result.code, result.stdout) == (0, "Turned on Light in Hall.\n")
    assert result.stderr == notice("switch_relay")
    assert relay(vumo, "Hall", "Light") is True


def test_chat_json_result_carries_tools_and_thread(vumo, local):
    sign_in(vumo, local)
    result = chat_json(vumo, "switch off the fan")
    assert result == {"error": "", "reply": "Turned off Fan in Living room.",
                      "thread_id": result["thread_id"], "tools": ["switch_relay"],
                      "tool_results": [{"box": "Living room", "relay": 1, "name": "Fan",
                                        "on": False}]}
    assert result["thread_id"] > 0
    greeting = chat_json(vumo, "hello")
    assert greeting["tools"] is None and greeting["reply"].startswith("Hello!")
    assert greeting["thread_id"] == result["thread_id"]
    fresh = chat_json(vumo, "--new", "hello")["thread_id"]
    assert fresh > 0 and fresh != result["thread_id"]


def test_ride_is_quoted_and_booked_only_after_a_yes_in_the_same_thread(vumo, local):
    sign_in(vumo, local)
    quote = chat_json(vumo, "book a bike ride from home to office")
    assert quote["tools"] == ["ride_quote"] and quote["reply"].endswith("Shall I book it?")
    fare = quote["tool_results"][0]
    assert (fare["vehicle"], fare["from"], fare["to"], fare["currency"]) == (
        "bike", "Home", "Office", "INR")
    assert f"₹{fare['fare']}" in quote["reply"]

    # A yes in another thread books nothing.
    elsewhere = chat_json(vumo, "--new", "yes")
    assert elsewhere["tools"] is None
    # The conversation file now points at that other thread: go back to the
    # quote's by writing its id, as a second terminal would have it.
    record = json.loads(vumo.conversation.read_text())
    record["thread_id"] = quote["thread_id"]
    vumo.conversation.write_text(json.dumps(record))

    booked = chat_json(vumo, "haan book karo")
    assert booked["tools"] == ["ride_book"] and booked["thread_id"] == quote["thread_id"]
    booking = booked["tool_results"][0]
    assert (booking["status"], booking["fare"], booking["to"]) == ("booked", fare["fare"],
                                                                   "Office")
    again = chat_json(vumo, "yes")
    assert again["tools"] is None, "a quote books once"

    cancelled = chat_json(vumo, "cancel my ride")
    assert cancelled["tools"] == ["ride_cancel"]
    assert cancelled["tool_results"][0] == {"booking_id": booking["booking_id"],
                                            "status": "cancelled"}


def test_ride_alias_quotes_from_and_to_alone(vumo, local):
    sign_in(vumo, local)
    r = ok(vumo, "ride", "from", "home", "to", "office")
    assert (r.stdout, r.stderr) == (QUOTE + "\n", notice("ride_quote"))


def test_declined_quote_is_not_booked(vumo, local):
    sign_in(vumo, local)
    chat_json(vumo, "auto to office")
    declined = chat_json(vumo, "no, don't book it")
    assert (declined["tools"], declined["reply"]) == (None, "Okay, I haven't booked it.")
    assert chat_json(vumo, "yes")["tools"] is None


def test_chat_remembers_a_place_that_rides_then_use(vumo, local):
    sign_in(vumo, local)
    saved = chat_json(vumo, "remember my gym is at 5th Cross, Indiranagar")
    assert saved["tools"] == ["memory_add"]
    assert saved["tool_results"][0] == {"id": 4, "kind": "place", "key": "Gym",
                                        "value": "5th Cross, Indiranagar"}
    assert "#4  place      Gym                  5th Cross, Indiranagar\n" in ok(
        vumo, "memory").stdout
    quote = chat_json(vumo, "--new", "book a cab from office to my gym")
    assert quote["tool_results"][0]["to"] == "Gym"
    assert quote["tool_results"][0]["vehicle"] == "cab"


# ---------------------------------------------------------------------------
# What the assistant may do for a message, straight over HTTP

# The tools that change the home, a ride or the memory items.
CHANGING = {"switch_relay", "tv_control", "ride_book", "ride_cancel", "memory_add"}


def chat_over_http(local, token, message, thread_id=0):
    """One exchange on the chat stream: the tools run, the reply, the thread."""
    conn = http.client.HTTPConnection("127.0.0.1", local.service.port, timeout=5)
    conn.request("POST", "/v1/chat/stream",
                 json.dumps({"message": message, "thread_id": thread_id}),
                 {"Authorization": f"Bearer {token}"})
    resp = conn.getresponse()
    assert resp.status == 200
    events = [json.loads(line[len("data: "):]) for line in resp.read().decode().splitlines()
              if line.startswith("data: ")]
    tools = [e["tool"] for e in events if e["type"] == "tool"]
    reply = "".join(e["delta"] for e in events if e["type"] == "text")
    return tools, reply, events[-1]["thread_id"]


def home_state(local, token):
    """Every relay's state, each TV's volume and mute, the memory items, the
    booked ride and whether a fare waits for a yes."""
    conn = http.client.HTTPConnection("127.0.0.1", local.service.port, timeout=5)
    state = {}
    conn.request("GET", "/v1/devices", headers={"Authorization": f"Bearer {token}"})
    for box in json.loads(conn.getresponse().read())["devices"]:
        for n, name in box["relay_names"].items():
            state[box["name"], name] = box["states"][int(n) - 1]
        for setting, value in box.get("tv", {}).items():
            state[box["name"], setting] = value
    conn.request("GET", "/v1/memory", headers={"Authorization": f"Bearer {token}"})
    state["memory"] = json.loads(conn.getresponse().read())["items"]
    # No endpoint shows rides, so they are read from the account itself.
    account = local.app._accounts[PHONE]
    state["ride"] = account.ride and account.ride["status"]
    state["quote"] = any(t.quote is not None for t in account.threads.values())
    return state


HALL_OFF = "Light in Hall is off."
FAN_ON = "Fan in Living room is on."
TV_ON = "TV in Living room is on at volume 10."
NOT_A_COMMAND = 'I can switch lights, fans and the TV: say for example "turn on the hall light".'
QUOTE = ("A bike from Home to Office (12.3 km) comes to ₹131, with pickup in about 4 minutes. "
         "Shall I book it?")
WAITING = ("The quote for a bike from Home to Office (₹131) is still waiting: say yes to book "
           "it, or no to drop it.")

# Messages that order nothing, however much they look like an order: each
# gets its answer from the home's state, or small talk, and changes nothing.
QUESTIONS = [
    ("what lights are on?", ["devices_status"],
     "Light in Living room is on; Light in Hall is off."),
    ("is the fan on?", ["devices_status"], FAN_ON),
    ("Is the hall light on", ["devices_status"], HALL_OFF),
    ("can you switch off the fan?", ["devices_status"], FAN_ON),
    ("what is the tv volume? is it louder than 20?", ["devices_status"], TV_ON),
    ("are the hall light and the kids fan on?", ["devices_status"],
     "Light in Hall is off; Kids fan in Kids room is on."),
    ("is the garage light on?", ["devices_status"], "Garage is offline."),
    ("what is the schedule for the geyser?", ["schedules_list"],
     "You have 2 active schedules: geyser on every day at 06:30; hall light on every day at "
     "19:00."),
    ("remember my gym is at 5th Cross?", ["memory_list"],
     "Here is what I remember: Home (place): 12 Main Rd, HSR Layout; Office (place): 4th Floor, "
     "80 Feet Rd, Koramangala; Ride (preference): bike when alone."),
    ("can you cancel my ride?", [], "You have no ride booked, so there is nothing to cancel."),
    # questions put without a question word the service knows
    ("can you tell me whether the hall light is on", ["devices_status"], HALL_OFF),
    ("check if the hall light is on", ["devices_status"], HALL_OFF),
    ("was the hall light on", ["devices_status"], HALL_OFF),
    ("who turned on the hall light", ["devices_status"], HALL_OFF),
    ("I wonder if the hall light is on", ["devices_status"], HALL_OFF),
    ("should I turn on the hall light", ["devices_status"], HALL_OFF),
    ("the hall light is on, right", ["devices_status"], HALL_OFF),
    ("did I turn off the fan", ["devices_status"], FAN_ON),
    ("has anyone switched off the kids fan", ["devices_status"],
     "Kids fan in Kids room is on."),
    ("turn on the hall light and the chandelier?", ["devices_status"],
     "Light in Hall is off; Chandelier in Hall is off."),
    ("how loud is the tv", ["devices_status"], TV_ON),
    # question marks of other scripts
    ("hall light on?!", ["devices_status"], HALL_OFF),
    ("hall light on\uff1f", ["devices_status"], HALL_OFF),  # full-width
    ("hall light on\u061f", ["devices_status"], HALL_OFF),  # Arabic
    ("hall light on\u037e", ["devices_status"], HALL_OFF),  # Greek
    ("\u00bfhall light on", ["devices_status"], HALL_OFF),  # Spanish, opening
    ("\u00bf hall light on", ["devices_status"], HALL_OFF),
    ("fan off\u055e", ["devices_status"], FAN_ON),  # Armenian
    ("fan off\u1367", ["devices_status"], FAN_ON),  # Ethiopic
    ("fan off\u2e2e", ["devices_status"], FAN_ON),  # reversed
    ("fan off\ufe56", ["devices_status"], FAN_ON),  # small form
    ("fan off\u203d", ["devices_status"], FAN_ON),  # interrobang
    # negations
    ("don't turn on the hall light", ["devices_status"], HALL_OFF),
    ("never switch on the hall light", ["devices_status"], HALL_OFF),
    ("do not turn off the fan", ["devices_status"], FAN_ON),
    ("please don\u2019t mute the tv", ["devices_status"], TV_ON),
    ("no fan off", ["devices_status"], FAN_ON),
    ("turn off the fan, or not", ["devices_status"], FAN_ON),
    ("turn on the lights except the hall light", ["devices_status"], HALL_OFF),
    ("don't book a cab to office", [], NOT_A_COMMAND),
    ("don't cancel my ride", [], "You have no ride booked, so there is nothing to cancel."),
    # hedges and remarks
    ("maybe turn off the fan", ["devices_status"], FAN_ON),
    ("turn off the fan, maybe", ["devices_status"], FAN_ON),
    # a negation or a maybe goes with the verb to the parts that borrow it
    ("turn off the fan maybe and the light", ["devices_status"],
     f"{FAN_ON[:-1]}; Light in Living room is on; {HALL_OFF}"),
    # Hindi negations, and the apostrophes keyboards put in "don't"
    ("turn off the fan nahin", ["devices_status"], FAN_ON),
    ("turn off the fan mat karo", ["devices_status"], FAN_ON),
    ("turn off the fan, nhi", ["devices_status"], FAN_ON),
    ("turn off the fan don\u00b4t", ["devices_status"], FAN_ON),
    ("turn off the fan, don`t", ["devices_status"], FAN_ON),
    ("turn off the fan, don\u02bct", ["devices_status"], FAN_ON),
    # a take-back takes back every part before it
    ("turn off the fan, cancel that", ["devices_status"], FAN_ON),
    ("turn off the fan, forget it", ["devices_status"], FAN_ON),
    ("turn off the fan, nevermind", ["devices_status"], FAN_ON),
    ("turn off the fan. just kidding", ["devices_status"], FAN_ON),
    ("turn off the fan, or no", ["devices_status"], FAN_ON),
    ("turn off the fan, or nah", ["devices_status"], FAN_ON),
    ("turn off the fan and the kids fan, no", ["devices_status"],
     f"{FAN_ON[:-1]}; Kids fan in Kids room is on."),
    ("book a cab to office, no", [], NOT_A_COMMAND),
    # a question mark standing alone after a comma asks all that came before
    ("fan off, ?", ["devices_status"], FAN_ON),
    # stopping a doing is no order to the device
    ("stop turning on the hall light", ["devices_status"], HALL_OFF),
    ("stop switching the hall light on", ["devices_status"], HALL_OFF),
    ("quit putting the hall light on", ["devices_status"], HALL_OFF),
    ("stop turning the tv volume up", ["devices_status"], TV_ON),
    ("I think the fan should be off", ["devices_status"], FAN_ON),
    ("hmm, okay, let me think", [], NOT_A_COMMAND),
    ("turn on the toaster", [], NOT_A_COMMAND),
    ("yes", [], 'No fare is waiting for a yes: ask for one first, for example "book a bike from '
     'home to office".'),
]

# Plain commands, alone and joined, with what they change.
COMMANDS = [
    ("switch off the fan and turn on the hall light", ["switch_relay", "switch_relay"],
     "Turned off Fan in Living room. Turned on Light in Hall.",
     {("Living room", "Fan"): False, ("Hall", "Light"): True}),
    ("switch off the tv and set volume to 20", ["switch_relay"],
     "Turned off TV in Living room. Skipped \"set volume to 20\": the TV in Living room is off; "
     "turn it on first.", {("Living room", "TV"): False}),
    ("turn on the hall light and the night lamp", ["switch_relay", "switch_relay"],
     "Turned on Light in Hall and Night lamp in Kids room.",
     {("Hall", "Light"): True, ("Kids room", "Night lamp"): True}),
    ("turn on the hall light and make coffee", ["switch_relay"],
     "Turned on Light in Hall. Skipped \"make coffee\": it names no device.",
     {("Hall", "Light"): True}),
    ("switch off the garage light and the kids fan", ["switch_relay"],
     "Turned off Kids fan in Kids room. Skipped \"switch off the garage light\": Garage is "
     "offline.", {("Kids room", "Kids fan"): False}),
    ("lights and fans off", ["switch_relay"] * 3,
     "Turned off Fan in Living room and Light in Living room. Light in Hall is already off.",
     {("Living room", "Fan"): False, ("Living room", "Light"): False}),
    ("book an auto from home to office", ["ride_quote"],
     "An auto from Home to Office (12.3 km) comes to ₹214, with pickup in about 4 minutes. "
     "Shall I book it?", {"quote": True}),
    ("how much is an auto to office?", ["ride_quote"],
     "An auto from Home to Office (12.3 km) comes to ₹214, with pickup in about 4 minutes. "
     "Shall I book it?", {"quote": True}),
    # each part with its own verb or the one before it
    ("turn on the fan, then turn off the hall light", ["switch_relay", "switch_relay"],
     "Fan in Living room is already on. Light in Hall is already off.", {}),
    ("turn off the fan, then turn on the hall light", ["switch_relay", "switch_relay"],
     "Turned off Fan in Living room. Turned on Light in Hall.",
     {("Living room", "Fan"): False, ("Hall", "Light"): True}),
    ("turn off the fan; turn on the hall light", ["switch_relay", "switch_relay"],
     "Turned off Fan in Living room. Turned on Light in Hall.",
     {("Living room", "Fan"): False, ("Hall", "Light"): True}),
    ("turn on the hall light, the fan off", ["switch_relay", "switch_relay"],
     "Turned on Light in Hall. Turned off Fan in Living room.",
     {("Living room", "Fan"): False, ("Hall", "Light"): True}),
    ("switch on the tv then set volume to 20 and mute it",
     ["switch_relay", "tv_control", "tv_control"],
     "TV in Living room is already on. TV volume is now 20. Muted the TV.",
     {("Living room", "volume"): 20, ("Living room", "muted"): True}),
    # and each judged alone
    ("turn off the fan, is the hall light on?", ["switch_relay", "devices_status"],
     "Turned off Fan in Living room. Light in Hall is off.", {("Living room", "Fan"): False}),
    ("turn off the fan and don't turn off the kids fan", ["switch_relay", "devices_status"],
     "Turned off Fan in Living room. Kids fan in Kids room is on.",
     {("Living room", "Fan"): False}),
    ("turn on the chandelier, no, the hall light", ["switch_relay"], "Turned on Light in Hall.",
     {("Hall", "Light"): True}),
    ("turn off the fan and don't book a cab", ["switch_relay"],
     "Turned off Fan in Living room. Skipped \"don't book a cab\": it is not an order.",
     {("Living room", "Fan"): False}),
    # rides and food after the devices, never dropped
    ("turn off the fan and book a bike from home to office", ["switch_relay", "ride_quote"],
     "Turned off Fan in Living room. " + QUOTE, {("Living room", "Fan"): False, "quote": True}),
    ("book a bike from home to office and turn off the fan", ["switch_relay", "ride_quote"],
     "Turned off Fan in Living room. " + QUOTE, {("Living room", "Fan"): False, "quote": True}),
    ("turn off the fan and order a biryani", ["switch_relay"],
     "Turned off Fan in Living room. Swiggy isn't connected to your account yet. Connect it in "
     "the Vumo app and ask me again.", {("Living room", "Fan"): False}),
    ("turn off the fan and cancel my ride", ["switch_relay"],
     "Turned off Fan in Living room. You have no ride booked, so there is nothing to cancel.",
     {("Living room", "Fan"): False}),
    # plain commands as people put them
    ("please turn on the hall light", ["switch_relay"], "Turned on Light in Hall.",
     {("Hall", "Light"): True}),
    ("hey vumo, turn off the fan", ["switch_relay"], "Turned off Fan in Living room.",
     {("Living room", "Fan"): False}),
    ("Vumo: fan off.", ["switch_relay"], "Turned off Fan in Living room.",
     {("Living room", "Fan"): False}),
    ("switch the geyser on please", ["switch_relay"], "Turned on Geyser in Bedroom.",
     {("Bedroom", "Geyser"): True}),
    ("Turn The Hall Light On!", ["switch_relay"], "Turned on Light in Hall.",
     {("Hall", "Light"): True}),
    ("mute the tv", ["tv_control"], "Muted the TV.", {("Living room", "muted"): True}),
    ("raise the tv volume", ["tv_control"], "TV volume is now 12.",
     {("Living room", "volume"): 12}),
    ("lower the volume", ["tv_control"], "TV volume is now 8.", {("Living room", "volume"): 8}),
    ("tv volume 30", ["tv_control"], "TV volume is now 30.", {("Living room", "volume"): 30}),
    ("stop the fan", ["switch_relay"], "Turned off Fan in Living room.",
     {("Living room", "Fan"): False}),
    # the verb sets; a clause about the devices' state only picks them
    ("turn off every light that is on", ["switch_relay"], "Turned off Light in Living room.",
     {("Living room", "Light"): False}),
    ("switch off the lights that are on", ["switch_relay"], "Turned off Light in Living room.",
     {("Living room", "Light"): False}),
    ("turn off all the fans that are still on", ["switch_relay"] * 2,
     "Turned off Fan in Living room and Kids fan in Kids room.",
     {("Living room", "Fan"): False, ("Kids room", "Kids fan"): False}),
    ("turn on the fan and every lamp which is off", ["switch_relay"] * 3,
     "Turned on Night lamp in Kids room and Lamp in Bedroom. Fan in Living room is already on.",
     {("Kids room", "Night lamp"): True, ("Bedroom", "Lamp"): True}),
    ("turn off every lamp that's on", [],
     "Nothing was switched: none of them is on (Night lamp in Kids room is off; Lamp in Bedroom "
     "is off).", {}),
    # "from … to …" alone asks for a ride, as `vumo ride from home to office` sends it
    ("from home to office", ["ride_quote"], QUOTE, {"quote": True}),
]


@pytest.mark.parametrize("message, tools, reply, changes", [
    pytest.param(*row, id=row[0]) for row in [(*q, {}) for q in QUESTIONS] + COMMANDS])
def test_a_message_runs_only_the_tools_it_may(local, message, tools, reply, changes):
    token = signed_in_token(local)
    before = home_state(local, token)
    got_tools, got_reply, _ = chat_over_http(local, token, message)
    if (message, tools, reply) in QUESTIONS:
        assert not CHANGING & set(got_tools)
    assert (got_tools, got_reply) == (tools, reply)
    assert home_state(local, token) == before | changes


def quoted(local):
    """A signed-in home with a bike fare waiting: the token and the thread."""
    token = signed_in_token(local)
    tools, reply, thread = chat_over_http(local, token, "book a bike ride from home to office")
    assert (tools, reply) == (["ride_quote"], QUOTE)
    return token, thread


@pytest.mark.parametrize("message", [
    "yes", "Yes!", "YES.", "yeah", "yep", "sure", "ok", "okay", "book it", "confirm", "go ahead",
    "do it", "yes, book it", "ok go ahead", "OK, Go Ahead.", "yes please", "please confirm",
    "Sure, do it!", "haan book karo", "yes, book it, thanks",
])
def test_a_plain_yes_books_the_waiting_fare(local, message):
    token, thread = quoted(local)
    tools, reply, _ = chat_over_http(local, token, message, thread)
    assert tools == ["ride_book"] and reply.startswith("Booked: your bike to Office")
    assert home_state(local, token)["ride"] == "booked"


@pytest.mark.parametrize("message", [
    "no", "No.", "nope", "stop", "cancel", "don't", "no, don't book it", "cancel it",
    "no thanks", "cancel my ride", "nahin", "nhi", "don\u00b4t", "don\u02bct book it",
])
def test_a_plain_no_drops_the_waiting_fare(local, message):
    token, thread = quoted(local)
    assert chat_over_http(local, token, message, thread)[:2] == (
        [], "Okay, I haven't booked it.")
    state = home_state(local, token)
    assert (state["ride"], state["quote"]) == (None, False)
    assert chat_over_http(local, token, "yes", thread)[0] == []


@pytest.mark.parametrize("message, tools, reply, changes", [
    ("should I book it", [], WAITING, {}),
    ("why would I book it", [], WAITING, {}),
    ("can you confirm the price", [], WAITING, {}),
    ("hmm, okay, let me think", [], WAITING, {}),
    ("ok, tell me the pickup time first", [], WAITING, {}),
    ("yeah right, like I'd book that", [], WAITING, {}),
    ("yes?", [], WAITING, {}),
    ("yes\uff1f", [], WAITING, {}),
    ("please", [], WAITING, {}),
    ("ha ha", [], WAITING, {}),
    ("yes, book it now", [], WAITING, {}),
    ("not yet", [], WAITING, {}),
    ("don't book it yet", [], WAITING, {}),
    # a symbol beside a yes may say no: not a plain yes
    ("book it \u274c", [], WAITING, {}),
    ("yes \U0001f44e", [], WAITING, {}),
    ("ok \U0001f645", [], WAITING, {}),
    ("yes \u2717", [], WAITING, {}),
    ("ok \u2260", [], WAITING, {}),
    ("yes\u0336", [], WAITING, {}),  # struck through
    ("ok, is the fan on?", ["devices_status"], f"{FAN_ON} {WAITING}", {}),
    ("yes and turn off the fan", ["switch_relay"], f"Turned off Fan in Living room. {WAITING}",
     {("Living room", "Fan"): False}),
])
def test_anything_else_leaves_the_fare_waiting_and_says_so(local, message, tools, reply,
                                                           changes):
    token, thread = quoted(local)
    before = home_state(local, token)
    assert chat_over_http(local, token, message, thread)[:2] == (tools, reply)
    assert home_state(local, token) == before | changes
    assert before["quote"] and before["ride"] is None
    # Still waiting: a yes books it now.
    assert chat_over_http(local, token, "yes", thread)[0] == ["ride_book"]


def test_a_new_request_replaces_the_waiting_fare(local):
    token, thread = quoted(local)
    tools, reply, _ = chat_over_http(local, token, "book an auto to office", thread)
    assert tools == ["ride_quote"] and reply.startswith("An auto from Home to Office")
    tools, reply, _ = chat_over_http(local, token, "yes", thread)
    assert tools == ["ride_book"] and reply.startswith("Booked: your auto to Office")


def test_a_question_neither_books_a_quote_nor_cancels_a_ride(local):
    token, thread = quoted(local)
    assert chat_over_http(local, token, "yes", thread)[0] == ["ride_book"]
    for message in ("can you cancel my ride?", "don't cancel my ride",
                    "I might cancel my ride later"):
        assert chat_over_http(local, token, message, thread)[:2] == (
            ["ride_status"], "Your bike to Office is booked. To cancel it, say \"cancel my ride\".")
    assert home_state(local, token)["ride"] == "booked"
    assert chat_over_http(local, token, "cancel my ride", thread)[0] == ["ride_cancel"]
    assert home_state(local, token)["ride"] is None


@pytest.mark.parametrize("text, parts", [
    ("turn off the fan; is it on?", [("turn off the fan", False), ("is it on", True)]),
    ("is the fan on? turn it off", [("is the fan on", True), ("turn it off", False)]),
    # In Greek text a semicolon is the question mark, as keyboards there type it.
    ("\u03c6\u03ce\u03c2 fan on; ok", [("\u03c6\u03ce\u03c2 fan on", True), ("ok", False)]),
    ("\u00bf fan off", [("fan off", True)]),
    ("book a cab to 5th Cross, Indiranagar, then fan off",
     [("book a cab to 5th Cross, Indiranagar", False), ("fan off", False)]),
    ("book a cab to 5th Cross, is the fan on",
     [("book a cab to 5th Cross", False), ("is the fan on", False)]),
    ("book a cab to 5th Cross, and make coffee",
     [("book a cab to 5th Cross", False), ("make coffee", False)]),
    ("book a cab to St. Marks Road. Thank you!",
     [("book a cab to St. Marks Road", False), ("Thank you", False)]),
    ("book a cab to office. Turn off the fan.",
     [("book a cab to office", False), ("Turn off the fan", False)]),
    ("book a cab to 5th Cross, not Indiranagar",
     [("book a cab to 5th Cross", False), ("not Indiranagar", False)]),
    ("fan off, ?", [("fan off", True)]),
])
def test_where_a_message_divides(text, parts):
    assert [(p.text, p.question) for p in vumo_reading.read(text, {"fan"})] == parts


def test_messages_are_read_before_the_service_lock_is_taken(local, monkeypatch):
    """A long message must not hold up everyone else's requests while it is
    read: the reading happens with the lock free."""
    token = signed_in_token(local)
    read, held = vumo_reading.read_message, []

    def probe(text, device_words):
        held.append(local.app._lock.locked())
        return read(text, device_words)

    monkeypatch.setattr(vumo_reading, "read_message", probe)
    chat_over_http(local, token, "turn off the fan")
    assert voice_turn(local, token, "fan on")[0] == 200
    assert held == [False, False]


def voice_turn(local, token, text):
    conn = http.client.HTTPConnection("127.0.0.1", local.service.port, timeout=5)
    conn.request("POST", "/v1/voice/turn", json.dumps({"no_music": True, "text": text}),
                 {"Authorization": f"Bearer {token}"})
    resp = conn.getresponse()
    return resp.status, json.loads(resp.read())


@pytest.mark.parametrize("text, status, reply, changes", [
    ("is the fan on?", 200, {"response": FAN_ON, "changes": []}, {}),
    ("can you tell me whether the hall light is on", 200, {"response": HALL_OFF, "changes": []},
     {}),
    ("don't turn on the hall light", 200, {"response": HALL_OFF, "changes": []}, {}),
    ("hall light on\u061f", 200, {"response": HALL_OFF, "changes": []}, {}),
    ("is the garage light on?", 200, {"response": "Garage is offline.", "changes": []}, {}),
    ("turn on the fan and the light?", 200, {
        "response": "Fan in Living room is on; Light in Living room is on; Light in Hall is off.",
        "changes": []}, {}),
    ("turn off the fan, then turn on the hall light", 200, {
        "response": "Turned off Fan in Living room. Turned on Light in Hall.",
        "changes": [{"box": "Living room", "relay": 1, "name": "Fan", "on": False},
                    {"box": "Hall", "relay": 1, "name": "Light", "on": True}]},
     {("Living room", "Fan"): False, ("Hall", "Light"): True}),
    ("turn off the fan, is the hall light on", 200, {
        "response": "Turned off Fan in Living room. Light in Hall is off.",
        "changes": [{"box": "Living room", "relay": 1, "name": "Fan", "on": False}]},
     {("Living room", "Fan"): False}),
    ("turn off the fan and book a bike to office", 200, {
        "response": "Turned off Fan in Living room. Skipped \"book a bike to office\": rides are "
                    "booked in a chat.",
        "changes": [{"box": "Living room", "relay": 1, "name": "Fan", "on": False}]},
     {("Living room", "Fan"): False}),
    ("what's the weather?", 422, {
        "error": "no device command in \"what's the weather?\"; try \"fan off\", \"turn on the "
                 "hall light\" or \"tv volume up\""}, {}),
    ("turn off the garage light", 409, {"error": "Garage is offline"}, {}),
    ("turn off every light that is on", 200, {
        "response": "Turned off Light in Living room.",
        "changes": [{"box": "Living room", "relay": 2, "name": "Light", "on": False}]},
     {("Living room", "Light"): False}),
    ("stop turning on the hall light", 200, {"response": HALL_OFF, "changes": []}, {}),
    # as long as a chat message may be, and one character longer
    pytest.param("fan off" + " " * 3993, 200, {
        "response": "Turned off Fan in Living room.",
        "changes": [{"box": "Living room", "relay": 1, "name": "Fan", "on": False}]},
        {("Living room", "Fan"): False}, id="4000 characters"),
    pytest.param("fan off" + " " * 3994, 413, {"error": "text is longer than 4000 characters"},
                 {}, id="4001 characters"),
])
def test_device_command_endpoint_reads_messages_as_the_chat_does(local, text, status, reply,
                                                                  changes):
    token = signed_in_token(local)
    before = home_state(local, token)
    assert voice_turn(local, token, text) == (status, reply)
    assert home_state(local, token) == before | changes


@pytest.mark.parametrize("command, printed", [
    ("is the fan on?", FAN_ON + "\n"),
    ("is the tv muted", TV_ON + "\n"),
    ("never switch off the fan", FAN_ON + "\n"),
])
def test_do_with_a_question_answers_and_switches_nothing(vumo, local, command, printed):
    sign_in(vumo, local)
    before = boxes(vumo)
    r = vumo.run("do", command)
    assert (r.code, r.stdout, r.stderr) == (0, printed, "")
    assert boxes(vumo) == before


# ---------------------------------------------------------------------------
# Memory items and listings


def test_memory_items_are_added_replaced_and_forgotten(vumo, local):
    sign_in(vumo, local)
    seeded = ok(vumo, "memory").stdout
    assert seeded.startswith("#1  place      Home                 12 Main Rd, HSR Layout\n")
    assert len(seeded.splitlines()) == 3

    r = ok(vumo, "memory", "add", "note", "Parking", "Slot", "B12")
    assert (r.stdout, r.stderr) == ("", "Saved.\n")
    ok(vumo, "memory", "set", "note", "parking", "Slot C3")
    listed = ok(vumo, "memory").stdout.splitlines()
    assert listed[3:] == ["#4  note       parking              Slot C3"]

    assert ok(vumo, "memory", "forget", "4").stderr == "Forgotten.\n"
    assert ok(vumo, "memory").stdout == seeded
    r = vumo.run("memory", "rm", "4")
    assert (r.code, r.stderr) == (1, "vumo: DELETE /v1/memory/4: 404 no such item\n")


@pytest.mark.parametrize("args, error", [
    (("add", "thing", "k", "v"), "POST /v1/memory: 400 kind must be place, preference or note"),
    (("add", "place", " ", "v"), "POST /v1/memory: 400 key is empty"),
    (("add", "place", "Home", ""), "POST /v1/memory: 400 value is empty"),
    (("forget", "abc"), 'DELETE /v1/memory/abc: 400 memory id must be a number, not "abc"'),
])
def test_memory_refusals(vumo, local, args, error):
    sign_in(vumo, local)
    r = vumo.run("memory", *args)
    assert (r.code, r.stderr) == (1, f"vumo: {error}\n")
    assert len(ok(vumo, "memory").stdout.splitlines()) == 3


def test_schedules_and_skills_list(vumo, local):
    sign_in(vumo, local)
    assert ok(vumo, "schedules").stdout.splitlines()[0] == (
        "#1  [on]  every day at 06:30 — geyser on")
    assert ok(vumo, "skills").stdout.splitlines()[:2] == [
        "rapido   ● connected      Book bike, auto and cab rides",
        "swiggy   ○ not connected  Order food from nearby restaurants",
    ]


# ---------------------------------------------------------------------------
# Error replies to bad input, straight over HTTP


def signed_in_token(local):
    conn = http.client.HTTPConnection("127.0.0.1", local.service.port, timeout=5)
    conn.request("POST", "/v1/auth/start", json.dumps({"phone": PHONE}))
    assert conn.getresponse().read() == b'{"sent": true}'
    conn.request("POST", "/v1/auth/verify",
                 json.dumps({"code": local.code_for(PHONE), "phone": PHONE}))
    return json.loads(conn.getresponse().read())["session_token"]


@pytest.mark.parametrize("method, path, body, status, error", [
    ("POST", "/v1/auth/start", b'{"phone":"12345"}', 400,
     "phone must be + followed by 8 to 15 digits"),
    ("POST", "/v1/auth/start", b"{not json", 400, "body is not JSON"),
    ("POST", "/v1/auth/verify", b'["+919876543210"]', 400, "body must be a JSON object"),
    ("POST", "/v1/chat/stream", b'{"message":"hi","thread_id":"7"}', 400,
     "thread_id must be a whole number"),
    ("POST", "/v1/chat/stream", b'{"message":"hi","history":[{"role":1}]}', 400,
     "history must be a list of {role, content} messages"),
    ("POST", "/v1/chat/stream", b'{"message":"  "}', 400, "message is empty"),
    ("POST", "/v1/voice/turn", b'{"text":"fan off","no_music":"yes"}', 400,
     "no_music must be true or false"),
    ("GET", "/v1/nothing", b"", 404, "no such endpoint: /v1/nothing"),
    ("PUT", "/v1/devices", b"", 405, "PUT is not allowed on /v1/devices"),
])
def test_bad_input_gets_an_error_object(local, method, path, body, status, error):
    token = signed_in_token(local)
    conn = http.client.HTTPConnection("127.0.0.1", local.service.port, timeout=5)
    conn.request(method, path, body, {"Authorization": f"Bearer {token}"})
    resp = conn.getresponse()
    assert (resp.status, json.loads(resp.read())) == (status, {"error": error})
    assert resp.getheader("Content-Type") == "application/json"


# ---------------------------------------------------------------------------
# The launcher and the demo


def test_launcher_prints_its_origin_and_stops_on_sigterm(vumo):
    proc = subprocess.Popen(
        [sys.executable, str(ROOT / "devservice" / "vumo-devservice"), "--code", "246810",
         "--quiet"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        origin = re.fullmatch(r"listening on (http://127\.0\.0\.1:\d+)\n",
                              proc.stdout.readline()).group(1)
        env = {"VUMO_API": origin}
        ok(vumo, "login", "--phone", PHONE, "--no-prompt", env=env)
        ok(vumo, "login", "--phone", PHONE, "--code", "246810", env=env)
        assert "Garage" in ok(vumo, "devices").stdout
    finally:
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=10)
    assert proc.returncode == 0 and err == ""
    assert f"one-time code for {PHONE}: 246810\n" in out


def test_demo_runs_without_input(tmp_path):
    env = dict(os.environ, VUMO_BIN=conftest.VUMO_BIN, TMPDIR=str(tmp_path))
    env.pop("VUMO_TOKEN", None)
    began = time.monotonic()
    p = subprocess.run(["sh", str(ROOT / "scripts" / "demo")], stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, env=env, timeout=180)
    assert p.returncode == 0, p.stdout + p.stderr
    out = p.stdout
    origin = re.match(r"Local Vumo service at (http://127\.0\.0\.1:(\d+))", out)
    assert origin, out
    # Signed in, switched the fan and showed it off, chatted, listed memory.
    assert f"Signed in as {PHONE}.\n" in p.stderr
    assert "Turned off Fan in Living room.\n" in out
    after_do = out.split("$ vumo do \"fan off\"\n", 1)[1]
    assert "  1  Fan                  off\n" in after_do
    assert notice("switch_relay") in p.stderr and notice("ride_book") in p.stderr
    assert "#4  place      Gym                  5th Cross, Indiranagar\n" in out
    assert time.monotonic() - began < 120
    # The service is gone, and so is the temporary sign-in.
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", int(origin.group(2))), timeout=2).close()
    assert list(tmp_path.iterdir()) == []
