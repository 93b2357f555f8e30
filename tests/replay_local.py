#!/usr/bin/python3
"""Replays the local service's own set of messages (those its tests, its
examples and its help texts use, and phrasings that once went wrong) through
the local service, each from a fresh home, and shows what the assistant did.

    tests/replay_local.py                 every reply of this tree, one JSON line each
    tests/replay_local.py --against REV   only the replies that differ from REV's

A change to how the assistant reads messages should change only the replies
it means to: run it with --against HEAD (or the branch point) before
committing, and read the list.
"""

import argparse
import json
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

QUOTE = "book a bike ride from home to office"

# Device commands and questions the tests, the help texts and the skill
# document send, with the schedules' commands.
EXAMPLES = [
    "fan off", "turn on the hall light", "Turn off the kids fan!", "turn off the kids fan",
    "lights off", "bedroom ac on", "tv volume up", "set the tv volume to 30", "turn off the tv",
    "garage light on", "make coffee", "toaster on", "switch off the fan", "turn off the fan",
    "turn off the hall light", "geyser on", "hall light on", "tv off", "hello", "hi", "bench",
    "my private words", QUOTE, "book a bike ride from Home to Office",
    "book a bike from home to office", "auto to office", "book an auto from home to office",
    "book a cab from office to my gym", "remember my gym is at 5th Cross, Indiranagar",
    "cancel my ride", "yes", "yes, book it", "yes book it", "haan book karo",
    "no, don't book it", "what lights are on?", "is the fan on?", "Is the hall light on",
    "can you switch off the fan?", "what is the tv volume? is it louder than 20?",
    "are the hall light and the kids fan on?", "is the garage light on?",
    "what is the schedule for the geyser?", "remember my gym is at 5th Cross?",
    "how much is an auto to office?", "can you cancel my ride?", "ok, is the fan on?",
    "switch off the fan and turn on the hall light", "switch off the tv and set volume to 20",
    "turn on the hall light and the night lamp", "turn on the hall light and make coffee",
    "switch off the garage light and the kids fan", "lights and fans off",
]

# What once switched or booked though it was no command.
REPORTED = [
    "can you tell me whether the hall light is on", "check if the hall light is on",
    "was the hall light on", "who turned on the hall light",
    "I wonder if the hall light is on", "hall light on?!", "hall light on\uff1f",
    "hall light on\u061f", "should I turn on the hall light", "the hall light is on, right",
    "did I turn off the fan", "don't turn on the hall light", "never switch on the fan",
    "should I book it", "why would I book it", "can you confirm the price",
    "hmm, okay, let me think", "ok, tell me the pickup time first",
    "yeah right, like I'd book that", "turn on the fan, then turn off the hall light",
    "turn on the fan and book a bike from home to office", "is the fan on?",
    # a state in a clause beat the verb; stopping a doing switched; negations
    # and take-backs went unread
    "turn off every light that is on", "switch off the lights that are on",
    "turn off the lights which are on", "stop turning on the hall light",
    "stop switching the hall light on", "stop putting the hall light on",
    "stop turning the tv volume up", "turn off the fan nahin", "turn off the fan nhi",
    "turn off the fan mat", "turn off the fan mat karo", "turn off the fan don\u00b4t",
    "turn off the fan, don`t", "turn off the fan, don\u02bct", "turn off the fan, cancel that",
    "turn off the fan, forget it", "turn off the fan, nevermind",
    "turn off the fan. just kidding", "turn off the fan, or no", "turn off the fan, or nah",
    "turn off the fan maybe and the light", "turn off the fan and the kids fan, no",
    "fan off, ?", "book a cab to 5th Cross, not Indiranagar", "from home to office",
]

OWN = [
    # questions
    "is the tv muted", "tell me if the fan is on", "do you know if the geyser is on",
    "has anyone switched off the kids fan", "how loud is the tv", "the fan is off?",
    "what's the weather?", "why is the hall light on",
    # negations
    "do not turn off the fan", "no fan off", "I didn't say turn on the light",
    "please don't mute the tv", "turn off nothing", "don't cancel my ride",
    "don't book a cab to office",
    "turn on the lights except the hall light",
    # hedges and statements
    "maybe turn on the fan", "I think the fan should be off", "the fan is too loud",
    "it's dark in the hall", "let me think", "ok", "thanks",
    # other scripts' question marks
    "hall light on\u037e", "\u00bfhall light on", "hall light on\u2e2e", "fan off\u055e",
    "fan off\u1367", "fan off\ufe16", "fan off\ufe56", "fan off\u203d", "fan off\u2049",
    # compound
    "turn off the fan; turn on the hall light", "turn on the hall light, the fan off",
    "turn off the fan, is the hall light on?", "turn on the fan and the light?",
    "turn on the fan, no, the hall light", "turn off the fan and don't turn off the light",
    "turn off the fan and order a biryani", "turn off the fan and cancel my ride",
    "switch on the tv then set volume to 20 and mute it",
    "book a cab to 5th Cross, Indiranagar", "the fan and the kids fan off",
    # plain commands that must still work
    "please turn on the hall light", "hey vumo, turn off the fan", "Vumo: fan off.",
    "switch the geyser on please", "mute the tv", "unmute the tv", "tv volume down",
    "raise the tv volume", "lower the volume", "set volume to 15", "turn the hall light on",
    "put the bedroom ac on", "Turn Off The Fan", "start the bedroom ac", "stop the fan",
    "shut off the kids fan",
]

# Said after a fare was quoted: the yes that books it, the no that drops it,
# and all that must do neither.
AFTER_QUOTE = [
    "yes", "Yes!", "yes, book it", "yes please", "ok go ahead", "okay", "sure", "yep",
    "book it", "confirm", "go ahead", "do it", "haan book karo", "yes?", "no", "stop",
    "cancel", "no, don't book it", "don't", "cancel my ride", "should I book it",
    "why would I book it", "can you confirm the price", "hmm, okay, let me think",
    "ok, tell me the pickup time first", "yeah right, like I'd book that", "ok, is the fan on?",
    "turn off the fan", "yes and turn off the fan", "book an auto to office", "not yet",
    "is it cheaper by auto?", "hello",
    # a "no" written as a symbol
    "book it \u274c", "yes \U0001f44e", "ok \U0001f645", "yes \u2717", "ok \u2260", "yes\u0336",
]

AFTER_BOOKING = ["cancel my ride", "can you cancel my ride?", "don't cancel my ride",
                 "cancel the booking", "I might cancel my ride later"]


def scenarios():
    """Each a list of (endpoint, message) steps from a fresh home."""
    found = []
    for message in dict.fromkeys(EXAMPLES + REPORTED + OWN):
        found.append([("chat", message)])
        found.append([("do", message)])
    for message in AFTER_QUOTE:
        found.append([("chat", QUOTE), ("chat", message)])
    for message in AFTER_BOOKING:
        found.append([("chat", QUOTE), ("chat", "yes"), ("chat", message)])
    return found


# Run in a child process with one tree's devservice/ first on sys.path, so
# two trees' modules never meet. Prints one JSON line per scenario.
CHILD = r'''
import http.client, json, sys
from vumo_devservice import Service
from vumo_local import LocalVumo

app = LocalVumo(console=lambda line: None, code="123456", word_delay=0)
service = Service(app=app)

def call(method, path, body=None, token=None):
    conn = http.client.HTTPConnection("127.0.0.1", service.port, timeout=10)
    headers = {"Authorization": "Bearer " + token} if token else {}
    conn.request(method, path, json.dumps(body) if body is not None else None, headers)
    resp = conn.getresponse()
    return resp.status, resp.read().decode()

def home(token, phone, thread):
    account = app._accounts[phone]
    state = {}
    for box in account.boxes:
        for n, name in box.relay_names.items():
            state[box.name + "/" + name] = box.states[n - 1]
        if box.tv_relay():
            state[box.name + "/volume"] = box.volume
            state[box.name + "/muted"] = box.muted
    state["ride"] = account.ride["status"] if account.ride else None
    quote = account.threads.get(thread)
    state["quote"] = bool(quote and quote.quote)
    return state

for n, steps in enumerate(json.loads(sys.stdin.read())):
    phone = "+9199%08d" % n
    call("POST", "/v1/auth/start", {"phone": phone})
    token = json.loads(call("POST", "/v1/auth/verify", {"phone": phone, "code": "123456"})[1])[
        "session_token"]
    thread, results = 0, []
    before = home(token, phone, thread)
    for endpoint, message in steps:
        if endpoint == "chat":
            status, body = call("POST", "/v1/chat/stream",
                                {"message": message, "thread_id": thread}, token)
            events = [json.loads(line[6:]) for line in body.splitlines()
                      if line.startswith("data: ")]
            thread = next((e["thread_id"] for e in events if e["type"] == "done"), thread)
            tools = [e["tool"] for e in events if e["type"] == "tool"]
            reply = "".join(e["delta"] for e in events if e["type"] == "text")
        else:
            status, body = call("POST", "/v1/voice/turn", {"text": message, "no_music": True},
                                token)
            record = json.loads(body)
            tools = [c.get("name") for c in record.get("changes", [])]
            reply = record.get("response", record.get("error"))
        after = home(token, phone, thread)
        changed = {k: v for k, v in after.items() if before.get(k) != v}
        results.append({"endpoint": endpoint, "message": message, "status": status,
                        "tools": tools, "reply": reply, "changed": changed})
        before = after
    print(json.dumps(results, ensure_ascii=False), flush=True)
service.close()
'''


def replay(devservice_dir, steps_list):
    proc = subprocess.run([sys.executable, "-B", "-c", CHILD], cwd=devservice_dir,
                          input=json.dumps(steps_list), capture_output=True, text=True,
                          check=True, env={"PYTHONPATH": str(devservice_dir)})
    return [json.loads(line) for line in proc.stdout.splitlines()]


def tree_at(rev, into):
    """The devservice/ of git revision `rev`, written under `into`."""
    target = Path(into) / "devservice"
    target.mkdir()
    names = subprocess.run(["git", "-C", str(ROOT), "ls-tree", "--name-only", rev,
                            "devservice/"], capture_output=True, text=True, check=True)
    for name in names.stdout.split():
        if name.endswith(".py"):
            blob = subprocess.run(["git", "-C", str(ROOT), "show", f"{rev}:{name}"],
                                  capture_output=True, check=True).stdout
            (target / Path(name).name).write_bytes(blob)
    return target


def label(results):
    return " → ".join(f"{r['endpoint']} {json.dumps(r['message'], ensure_ascii=False)}"
                      for r in results)


def outcome(step):
    return {k: step[k] for k in ("status", "tools", "reply", "changed")}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--against", metavar="REV",
                        help="show only the replies that differ from this git revision's")
    args = parser.parse_args()
    steps_list = scenarios()
    now = replay(ROOT / "devservice", steps_list)
    if not args.against:
        for results in now:
            print(json.dumps(results, ensure_ascii=False))
        return 0
    with tempfile.TemporaryDirectory() as tmp:
        then = replay(tree_at(args.against, tmp), steps_list)
    differ = 0
    for old, new in zip(then, now):
        for i, (a, b) in enumerate(zip(old, new)):
            if outcome(a) != outcome(b):
                differ += 1
                print(f"{label(new[:i + 1])}\n  was: {json.dumps(outcome(a), ensure_ascii=False)}"
                      f"\n  now: {json.dumps(outcome(b), ensure_ascii=False)}")
                break  # later steps start from a different home
    print(f"{differ} of {len(now)} replays differ from {args.against}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
