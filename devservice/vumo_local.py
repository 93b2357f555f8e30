"""The stateful mode of the local Vumo service: a small home that vumo can
sign in to, switch, chat with and save memory items in, kept in memory for
the life of the process.

`LocalVumo` is the `app` of a `Service` (vumo_devservice.py): the service
hands it every request that no scripted route answers. The launcher runs it
by default, so the demo, people trying vumo and the black-box tests all talk
to the same program.

Nothing here leaves the machine: the one-time code of a sign-in is shown on
the service's own console (the `console` callable) instead of being sent.
"""

import enum
import functools
import hashlib
import json
import re
import secrets
import threading
import time
import urllib.parse
from dataclasses import dataclass, field, replace

import vumo_reading as reading
from vumo_reading import RIDE_WORDS, ascii_words as _words, stem as _stem

CODE_LIFETIME = 600.0  # seconds a one-time code stays valid
CODE_ATTEMPTS = 5  # wrong codes tolerated before the code is dropped
PHONE = re.compile(r"\+[0-9]{8,15}")
MEMORY_KINDS = ("place", "preference", "note")
MAX_TEXT = 4000  # longest message or memory value accepted, in characters
RELAYS = 8


class Refusal(Exception):
    """Bad input or an impossible request: becomes {"error": text} with
    `status`."""

    def __init__(self, status, text, headers=None):
        super().__init__(text)
        self.status = status
        self.text = text
        self.headers = headers or {}


# ---------------------------------------------------------------------------
# What an account holds


@dataclass
class Box:
    name: str
    online: bool
    relay_names: dict  # relay number (1..8) -> name
    states: list  # RELAYS booleans, relay 1 first
    volume: int = 0  # for a box with a TV relay
    muted: bool = False

    def wire(self):
        record = {"name": self.name, "online": self.online,
                  "relay_names": {str(n): name for n, name in sorted(self.relay_names.items())},
                  "states": list(self.states)}
        if self.tv_relay():
            record["tv"] = {"volume": self.volume, "muted": self.muted}
        return record

    def tv_relay(self):
        for n, name in self.relay_names.items():
            if name.lower() == "tv":
                return n
        return None


def _box(name, online, relays, volume=0):
    states = [False] * RELAYS
    names = {}
    for n, (relay, on) in enumerate(relays, start=1):
        names[n] = relay
        states[n - 1] = on
    return Box(name, online, names, states, volume)


def _starter_home():
    return [
        _box("Living room", True, [("Fan", True), ("Light", True), ("TV", True), ("AC", False)],
             volume=10),
        _box("Hall", True, [("Light", False), ("Chandelier", False)]),
        _box("Kids room", True, [("Kids fan", True), ("Night lamp", False)]),
        _box("Bedroom", True, [("Lamp", False), ("AC", False), ("Geyser", False)]),
        _box("Garage", False, [("Light", False), ("Gate", False)]),
    ]


def _starter_schedules():
    return [
        {"id": 1, "enabled": True, "describe": "every day at 06:30", "command": "geyser on"},
        {"id": 2, "enabled": True, "describe": "every day at 19:00", "command": "hall light on"},
        {"id": 3, "enabled": False, "describe": "weekdays at 23:00", "command": "tv off"},
    ]


def _starter_skills():
    return [
        {"id": "rapido", "name": "rapido", "description": "Book bike, auto and cab rides",
         "connected": True},
        {"id": "swiggy", "name": "swiggy", "description": "Order food from nearby restaurants",
         "connected": False},
        {"id": "tv", "name": "tv", "description": "Drive the living-room TV",
         "connected": True},
    ]


@dataclass
class Thread:
    id: int
    messages: list = field(default_factory=list)
    quote: dict = None  # a ride fare waiting for the user's yes


@dataclass
class Account:
    phone: str
    boxes: list = field(default_factory=_starter_home)
    schedules: list = field(default_factory=_starter_schedules)
    skills: list = field(default_factory=_starter_skills)
    memory: list = field(default_factory=list)  # {"id", "kind", "key", "value"}
    threads: dict = field(default_factory=dict)
    ride: dict = None  # the booked ride, until cancelled
    # The stems of every device and room name: names never change, so a
    # message can be read with them before the service's lock is taken.
    device_words: frozenset = None

    def __post_init__(self):
        self.device_words = _device_words(self.boxes)


@dataclass
class Pending:
    code: str
    expires: float
    attempts: int = 0


# ---------------------------------------------------------------------------
# Understanding device commands

def _device_words(boxes):
    """The stems of every device and room name in the home: what tells a
    command ("the fan off") from a remark ("the fan is off")."""
    return frozenset(_stem(w) for box in boxes
                     for name in [box.name, *box.relay_names.values()] for w in _words(name))


@functools.lru_cache(maxsize=1024)
def _stems(name):
    """The stems of a device or room name's words, in order; a message of
    many pieces matches each piece against every name."""
    return tuple(_stem(w) for w in _words(name))


def _match_relays(boxes, words, tv_only=False, every=False):
    """The relays a command names: every word of the relay's name must be
    there, or with `every` ("every light", "all the fans") the last word,
    which says its kind; naming the box's room or more of the name makes a
    relay a better match, and only the best matches count ("hall light"
    beats "light", "all the kids fans" beats "all the fans")."""
    said = {_stem(w) for w in words}
    best, found = 0, []
    for box in boxes:
        room = set(_stems(box.name))
        for n, name in sorted(box.relay_names.items()):
            if tv_only and n != box.tv_relay():
                continue
            stems = _stems(name)
            parts = set(stems)
            if not parts or not (stems[-1] in said if every else parts <= said):
                continue
            score = len(parts & said) + len(room & said - parts)
            if score > best:
                best, found = score, []
            if score == best:
                found.append((box, n))
    return found


def _relay_phrase(box, n):
    return f"{box.relay_names[n]} in {box.name}"


def _join(phrases):
    return phrases[0] if len(phrases) == 1 else ", ".join(phrases[:-1]) + " and " + phrases[-1]


@dataclass
class DeviceOutcome:
    said: list  # a sentence for each run of parts carried out, in order
    skipped: list  # (part index, sentence) for each part not carried out
    changes: list  # tool results, one per relay or TV touched
    refusal: Refusal = None  # why nothing at all was carried out


@dataclass
class DevicePart:
    """One device command of a message ("switch on the tv" of "switch on the
    tv and set volume to 20")."""

    index: int
    text: str
    action: reading.DeviceAction
    relays: list  # (box, relay number) pairs it acts on
    selects: bool = None  # only relays in this state ("every light that is on")
    named: list = None  # for a selecting part, the online relays it names


def _named_relays(boxes, words, tv, every=False):
    """The relays `words` name; with `tv` only TVs, which a volume or mute
    command names without saying "tv"."""
    return _match_relays(boxes, words + (["tv"] if tv else []), tv_only=tv, every=every)


def _device_parts(boxes, parts):
    """The plain device commands among a message's parts, with the relays
    each names."""
    return [DevicePart(part.index, part.text, part.action, _named_relays(
                boxes, part.said, part.action.kind in ("volume", "mute"), part.every),
                part.selects)
            for part in parts if part.device_command]


def _in_home_order(boxes, relays):
    """Relays once each, in the order the home lists them."""
    place = {id(box): i for i, box in enumerate(boxes)}
    unique = {(id(box), n): (box, n) for box, n in relays}
    return sorted(unique.values(), key=lambda relay: (place[id(relay[0])], relay[1]))


def _reachable(part):
    """The part with only its relays on online boxes, and of those only the
    ones in the state it selects, which may be none. Raises Refusal when it
    names no device, or only devices on offline boxes."""
    if not part.relays:
        raise Refusal(422, "it names no device")
    online = [(box, n) for box, n in part.relays if box.online]
    if not online:
        raise Refusal(409, _join(sorted({box.name for box, _ in part.relays})) + " is offline")
    if part.selects is None:
        return replace(part, relays=online)
    chosen = [(box, n) for box, n in online if box.states[n - 1] == part.selects]
    return replace(part, relays=chosen, named=online)


def _runs(parts):
    """Consecutive parts that switch the same way act as one, so "lights and
    fans off" reads as a single sentence; a TV part, or one whose clause
    selected nothing, acts alone."""
    runs = []
    for part in parts:
        if (runs and part.relays and runs[-1][0].relays and part.action.kind == "switch" and
                runs[-1][0].action == part.action):
            runs[-1].append(part)
        else:
            runs.append([part])
    return runs


def _act_on_devices(boxes, parts):
    """Carries out the plain device commands among a message's parts, in
    turn; None when they name no device at all. When none can be carried
    out, the outcome says nothing and holds the first part's refusal."""
    commands = _device_parts(boxes, parts)
    if not any(part.relays for part in commands):
        return None
    ready, skipped = [], []  # skipped: (part, Refusal)
    for part in commands:
        try:
            ready.append(_reachable(part))
        except Refusal as r:
            skipped.append((part, r))
    said, changes = [], []
    for run in _runs(ready):
        try:
            outcome = _carry_out(boxes, run)
        except Refusal as r:
            skipped.append((run[0], r))
            continue
        said.append(outcome.said)
        changes += outcome.changes
    refusal = None if said else next(r for part, r in skipped if part.relays)
    return DeviceOutcome(said, [(part.index, f"Skipped \"{part.text}\": {r.text}.")
                                for part, r in skipped], changes, refusal)


def _carry_out(boxes, run):
    """One run's outcome: a TV setting, or its parts' relays switched
    together. Raises Refusal for a TV that is off."""
    first = run[0]
    if not first.relays:
        return _nothing_selected(first)
    if first.action.kind != "switch":
        box, n = first.relays[0]
        return _act_on_tv(box, n, first.action)
    return _switch(_in_home_order(boxes, [r for part in run for r in part.relays]),
                   first.action.on)


def _nothing_selected(part):
    """ "turn off every light that is on" when none is: nothing is switched,
    and the reply says what state the lights are in."""
    word = "on" if part.selects else "off"
    states = "; ".join(_state_phrase(box, n) for box, n in part.named)
    return DeviceOutcome(f"Nothing was switched: none of them is {word} ({states}).", [], [])


def _switch(relays, on):
    """Switches the relays, saying which changed and which already were so."""
    done, already, changes = [], [], []
    for box, n in relays:
        (already if box.states[n - 1] == on else done).append(_relay_phrase(box, n))
        box.states[n - 1] = on
        changes.append({"box": box.name, "relay": n, "name": box.relay_names[n], "on": on})
    word = "on" if on else "off"
    sentences = []
    if done:
        sentences.append(f"Turned {word} {_join(done)}.")
    if already:
        verb = "is" if len(already) == 1 else "are"
        sentences.append(f"{_join(already)} {verb} already {word}.")
    return DeviceOutcome(" ".join(sentences), [], changes)


def _act_on_tv(box, n, action):
    if not box.states[n - 1]:
        raise Refusal(409, f"the TV in {box.name} is off; turn it on first")
    if action.kind == "mute":
        box.muted = action.on
        said = "Muted the TV." if action.on else "Unmuted the TV."
    else:
        if action.volume == "up":
            box.volume = min(100, box.volume + 2)
        elif action.volume == "down":
            box.volume = max(0, box.volume - 2)
        else:
            box.volume = max(0, min(100, int(action.volume)))
        box.muted = False
        said = f"TV volume is now {box.volume}."
    return DeviceOutcome(said, [], [{"box": box.name, "relay": n, "name": box.relay_names[n],
                                     "volume": box.volume, "muted": box.muted}])


# ---------------------------------------------------------------------------
# The assistant behind /v1/chat/stream

VEHICLES = {"bike": (20, 9), "auto": (30, 15), "cab": (50, 22)}  # base fare, per km (INR)


@dataclass
class Turn:
    """What the assistant does for one message: tool calls with their
    results, in order, then the reply text."""

    steps: list = field(default_factory=list)  # ("tool", name) or ("tool_result", value)
    text: str = ""
    generic: bool = False  # small talk, which a waiting quote's reminder replaces

    def tool(self, name, result):
        self.steps.append(("tool", name))
        self.steps.append(("tool_result", result))


def _find_place(account, name):
    wanted = re.sub(r"^(my|the)\s+", "", name.strip().lower())
    for item in account.memory:
        if item["kind"] == "place" and item["key"].lower() == wanted:
            return item
    return None


def _with_article(noun):
    """ "an auto", "a bike": the article that the noun's first sound takes."""
    return ("an " if noun[:1] in "aeiou" else "a ") + noun


def _quote(account, thread, part):
    words = part.said
    vehicle = next((v for v in ("auto", "cab") if v in words), "bike")
    if "taxi" in words:
        vehicle = "cab"
    start, end = part.route
    if end is None:
        return Turn(text=f"Where should the {vehicle} take you? Say, for example, "
                    f"\"book {_with_article(vehicle)} from home to office\".")
    start = "home" if start is None else start
    places = []
    for spot in (start, end):
        item = _find_place(account, spot)
        if item is None and spot.strip().lower() in ("home", "my home", "office", "my office"):
            return Turn(text=f"I don't know where {spot.strip()} is yet. Save it with: "
                        f"vumo memory add place {spot.strip().split()[-1].title()} "
                        "\"<address>\"")
        places.append((item["key"], item["value"]) if item else (spot.strip(), spot.strip()))
    digest = hashlib.sha256(f"{places[0][1]}|{places[1][1]}".lower().encode()).digest()
    km = round(2 + digest[0] / 255 * 16, 1)
    base, per_km = VEHICLES[vehicle]
    quote = {"quote_id": f"Q-{thread.id}-{len(thread.messages) // 2 + 1}", "vehicle": vehicle,
             "from": places[0][0], "to": places[1][0], "distance_km": km,
             "fare": round(base + per_km * km), "currency": "INR",
             "pickup_eta_min": 2 + digest[1] % 7}
    thread.quote = quote
    turn = Turn()
    turn.tool("ride_quote", quote)
    turn.text = (f"{_with_article(vehicle).capitalize()} from {quote['from']} to "
                 f"{quote['to']} ({km} km) comes to "
                 f"₹{quote['fare']}, with pickup in about {quote['pickup_eta_min']} minutes. "
                 "Shall I book it?")
    return turn


def _book(account, thread):
    quote, thread.quote = thread.quote, None
    booking = {"booking_id": f"RD-{1000 + thread.id * 10 + len(thread.messages) // 2}",
               "status": "booked", **{k: quote[k] for k in (
                   "vehicle", "from", "to", "fare", "currency", "pickup_eta_min")}}
    account.ride = booking
    turn = Turn()
    turn.tool("ride_book", booking)
    turn.text = (f"Booked: your {quote['vehicle']} to {quote['to']} arrives in about "
                 f"{quote['pickup_eta_min']} minutes, ₹{quote['fare']} to pay. The captain's "
                 "details and the ride PIN are on your WhatsApp.")
    return turn


def _cancel(account):
    if account.ride is None:
        return Turn(text="You have no ride booked, so there is nothing to cancel.")
    ride, account.ride = account.ride, None
    turn = Turn()
    turn.tool("ride_cancel", {"booking_id": ride["booking_id"], "status": "cancelled"})
    turn.text = f"Cancelled your {ride['vehicle']} to {ride['to']}. No charge."
    return turn


def _remember(service, account, fact):
    """Saves what "remember …" said: `fact` is its (kind, key, value)."""
    kind, key, value = fact
    if not value:
        return Turn(text="What should I remember?")
    item = service.save_memory(account, kind, key, value)
    turn = Turn()
    turn.tool("memory_add", item)
    what = {"place": f"your {key.lower()} is at {value}",
            "preference": f"your {key.lower()} is {value}"}.get(kind, value)
    turn.text = f"Got it. I'll remember that {what}."
    return turn


def _recall(account):
    turn = Turn()
    turn.tool("memory_list", {"count": len(account.memory)})
    if not account.memory:
        turn.text = "I haven't saved anything for you yet."
    else:
        turn.text = "Here is what I remember: " + "; ".join(
            f"{i['key']} ({i['kind']}): {i['value']}" for i in account.memory) + "."
    return turn


def _list_schedules(account):
    turn = Turn()
    on = [s for s in account.schedules if s["enabled"]]
    turn.tool("schedules_list", {"count": len(account.schedules), "enabled": len(on)})
    turn.text = ("You have " + str(len(on)) + " active schedules: " +
                 "; ".join(f"{s['command']} {s['describe']}" for s in on) + ".")
    return turn


HELP = ("I can switch your lights and fans (\"turn off the hall light\"), book rides "
        "(\"book a bike from home to office\"), remember places (\"remember my gym is at "
        "5th Cross, Indiranagar\") and tell you your schedules. What would you like?")


# The reply to what is neither an order, nor a question, nor small talk.
NOT_A_COMMAND = "I can switch lights, fans and the TV: say for example \"turn on the hall light\"."


def _assistant(service, account, thread, message):
    """The reply to one message, read already. State changes happen here,
    before anything is streamed. A waiting quote is booked only on a plain
    yes and dropped only on a plain no; any other message leaves it waiting,
    and the reply says so."""
    quote = thread.quote
    if quote is not None:
        if message.assent:
            return _book(account, thread)
        if message.decline:
            thread.quote = None
            return Turn(text="Okay, I haven't booked it.")
    turn = _reply(service, account, thread, message)
    if quote is not None and thread.quote is quote:
        waiting = (f"The quote for {_with_article(quote['vehicle'])} from {quote['from']} to "
                   f"{quote['to']} (₹{quote['fare']}) is still waiting: say yes to book it, "
                   "or no to drop it.")
        turn.text = waiting if turn.generic else f"{turn.text} {waiting}"
    return turn


def _reply(service, account, thread, message):
    """The reply to a message, a waiting quote aside: what its plain
    commands did, or else an answer from the home's state."""
    if message.remember:
        return _remember(service, account, message.remember)
    parts = message.parts
    # A fare quote books nothing, so a question about one still gets one.
    rides = [p for p in parts if p.kind == "ride" and not (p.negated or p.retracted)]
    cancels = [p for p in parts if p.cancel_command]
    outcome = _act_on_devices(account.boxes, parts)
    if outcome is None and not rides and not cancels:
        return _answer(account, message)
    turn = Turn()
    if outcome is not None:
        for change in outcome.changes:
            turn.tool("tv_control" if "volume" in change else "switch_relay", change)
    said, later, answered = _part_sentences(account, parts, outcome, Channel.CHAT, rides + cancels)
    if not said and not answered and not rides and not cancels:
        raise outcome.refusal
    for answer in answered:
        turn.steps += answer.steps
    # Rides come after the devices: a quote ends in a question, which should
    # be the reply's last word.
    last = []
    for part in cancels:
        cancelled = _cancel(account)
        turn.steps += cancelled.steps
        last.append(cancelled.text)
    for i, part in enumerate(rides):
        if i:
            last.append(f"Skipped \"{part.text}\": one ride at a time.")
            continue
        quoted = _quote(account, thread, part)
        turn.steps += quoted.steps
        last.append(quoted.text)
    turn.text = " ".join(said + _in_order(later) + last)
    return turn


class Channel(enum.Enum):
    """Where a reply goes: the chat, which also books rides and knows the
    other topics, or a one-line device command, which only knows devices."""

    CHAT = "chat"
    DEVICE = "device command"


def _part_sentences(account, parts, outcome, channel, handled):
    """What a message's device commands did (sentences), and a sentence for
    each of its other parts in order (index, sentence): the state of the
    devices it names, for the chat its topic, or why it was skipped. Also
    the answers' turns, for their tools."""
    said, later, answered = [], [], []
    if outcome is not None:
        said, later = list(outcome.said), list(outcome.skipped)
    for part in parts:
        if (part.kind in ("filler", "retract") or part.retracted or part.device_command or
                part in handled):
            continue
        answer = _part_answer(account, part, channel)
        if answer is not None:
            answered.append(answer)
            later.append((part.index, answer.text))
        elif part.kind in ("ride", "cancel") and not part.negated:
            later.append((part.index, f"Skipped \"{part.text}\": rides are booked in a chat."))
        else:
            reason = "it is not an order" if part.negated else "it names no device"
            later.append((part.index, f"Skipped \"{part.text}\": {reason}."))
    return said, later, answered


def _part_answer(account, part, channel):
    """The answer to one part that orders nothing: the state of the devices
    it names, or for the chat a ride's status or a topic; None for none."""
    if channel is Channel.CHAT and part.kind == "cancel":
        return _ride_status(account)
    status = _device_status(account, part.pieces)
    if status is not None or channel is Channel.DEVICE:
        return status
    return _topic(account, set(part.said))


def _voice_reply(account, message):
    """The reply to a device command and the changes it made; a message that
    orders nothing gets the state of the devices it names and changes
    nothing. None when it names no device. Raises Refusal when none of its
    commands can be carried out."""
    parts = message.parts
    outcome = _act_on_devices(account.boxes, parts)
    if outcome is None:
        status = _device_status(account, message.pieces)
        return None if status is None else DeviceOutcome([status.text], [], [])
    said, later, answered = _part_sentences(account, parts, outcome, Channel.DEVICE, [])
    if not said and not answered:
        raise outcome.refusal
    return DeviceOutcome(said + _in_order(later), [], outcome.changes)


def _in_order(sentences):
    """The sentences of (part index, sentence) pairs, in the message's order."""
    return [text for _, text in sorted(sentences, key=lambda pair: pair[0])]


def _answer(account, message):
    """The reply to a message that orders nothing: read from state, so
    nothing is switched, booked, cancelled or saved, whatever words it shares
    with a command ("is the fan on?", "don't turn on the fan", "can you
    cancel my ride?")."""
    words = message.words
    said = set(words)
    if "cancel" in said and said & (RIDE_WORDS | {"booking"}):
        return _ride_status(account)
    status = _device_status(account, message.pieces)
    # Naming a device with a state or a setting ("is the fan on?") asks after
    # the device; a passing mention ("the schedule for the geyser") leaves
    # the other topics first.
    if status is not None and reading.device_action(words) is not None:
        return status
    return _topic(account, said) or status or _small_talk(message, said)


def _topic(account, said):
    """The reply about memory, schedules or food; None for none of them."""
    if said & {"remember", "know", "saved", "memory"}:
        return _recall(account)
    if said & {"schedule", "schedules", "scheduled"}:
        return _list_schedules(account)
    if said & {"food", "order", "hungry", "swiggy", "biryani", "pizza"}:
        return Turn(text="Swiggy isn't connected to your account yet. Connect it in the Vumo "
                    "app and ask me again.")
    return None


def _small_talk(message, said):
    if said & {"hi", "hello", "hey", "namaste", "help"}:
        return Turn(text="Hello! " + HELP, generic=True)
    if message.assent:  # the quote was dropped, booked, or is in another thread
        return Turn(text="No fare is waiting for a yes: ask for one first, for example \"book a "
                    "bike from home to office\".", generic=True)
    if message.decline:
        return Turn(text="Okay.", generic=True)
    if said and said <= {"thanks", "thank", "you", "thx"}:
        return Turn(text="You're welcome.", generic=True)
    if message.asks:
        return Turn(text="I can't look that up on this local service. " + HELP, generic=True)
    return Turn(text=NOT_A_COMMAND, generic=True)


def _ride_status(account):
    """A question about cancelling the ride reports it and cancels nothing."""
    ride = account.ride
    if ride is None:
        return Turn(text="You have no ride booked, so there is nothing to cancel.")
    turn = Turn()
    turn.tool("ride_status", dict(ride))
    turn.text = (f"Your {ride['vehicle']} to {ride['to']} is booked. To cancel it, say "
                 "\"cancel my ride\".")
    return turn


def _device_status(account, pieces):
    """The state of the relays a question names, each of its pieces (their
    words) matched on its own; None when it names none."""
    named = []
    for words in pieces:
        named += _named_relays(account.boxes, words, bool(reading.TV_SETTINGS & set(words)))
    if not named:
        return None
    named = _in_home_order(account.boxes, named)
    online = [(box, n) for box, n in named if box.online]
    turn = Turn()
    turn.tool("devices_status", {"relays": [_relay_state(box, n) for box, n in online]})
    if online:
        turn.text = "; ".join(_state_phrase(box, n) for box, n in online) + "."
    else:
        turn.text = _join(sorted({box.name for box, _ in named})) + " is offline."
    return turn


def _relay_state(box, n):
    state = {"box": box.name, "relay": n, "name": box.relay_names[n], "on": box.states[n - 1]}
    if n == box.tv_relay():
        state.update(volume=box.volume, muted=box.muted)
    return state


def _state_phrase(box, n):
    """ "Fan in Living room is on"; a TV that is on says its volume too."""
    phrase = f"{_relay_phrase(box, n)} is {'on' if box.states[n - 1] else 'off'}"
    if n != box.tv_relay() or not box.states[n - 1]:
        return phrase
    return phrase + (", muted" if box.muted else f" at volume {box.volume}")


# ---------------------------------------------------------------------------
# The service


def _deltas(text):
    """The reply cut into word-sized pieces, each with the space after it."""
    return re.findall(r"\s*\S+\s*", text) or ([text] if text else [])


class Access(enum.Enum):
    """What a route needs, and how it runs against the service's lock."""

    OPEN = "no session; runs under the lock"
    SIGNED_IN = "a session; runs under the lock"
    # Reading a message takes time in its length, which nobody else should
    # wait for: these read first, then take the lock for the state alone.
    READS_FIRST = "a session; reads its message, then takes the lock itself"


class LocalVumo:
    """A stateful Vumo service for one process's lifetime. `console` gets
    the lines meant for whoever runs the service (the one-time codes);
    `code` fixes the one-time code (random otherwise); `word_delay` is the
    pause between streamed words."""

    def __init__(self, console=print, code=None, word_delay=0.05):
        self.console = console
        self.fixed_code = code
        self.word_delay = word_delay
        self._lock = threading.Lock()
        self._pending = {}  # phone -> Pending
        self._sessions = {}  # token -> phone
        self._accounts = {}  # phone -> Account
        self._next_thread = 1
        self._next_memory = 1
        self._routes = {
            ("POST", "/v1/auth/start"): (self._auth_start, Access.OPEN),
            ("POST", "/v1/auth/verify"): (self._auth_verify, Access.OPEN),
            ("GET", "/v1/me"): (self._me, Access.SIGNED_IN),
            ("GET", "/v1/devices"): (self._devices, Access.SIGNED_IN),
            ("POST", "/v1/voice/turn"): (self._voice_turn, Access.READS_FIRST),
            ("GET", "/v1/schedules"): (self._schedules, Access.SIGNED_IN),
            ("GET", "/v1/skills"): (self._skills, Access.SIGNED_IN),
            ("GET", "/v1/memory"): (self._memory_list, Access.SIGNED_IN),
            ("POST", "/v1/memory"): (self._memory_add, Access.SIGNED_IN),
            ("DELETE", "/v1/memory/"): (self._memory_forget, Access.SIGNED_IN),
            ("POST", "/v1/chat/stream"): (self._chat, Access.READS_FIRST),
        }

    # -- dispatch

    def __call__(self, req, resp):
        try:
            handler, access = self._route(req)
            account = None if access is Access.OPEN else self._account_for(req)
            if access is Access.READS_FIRST:
                result = handler(req, account)
            else:
                with self._lock:
                    result = handler(req) if access is Access.OPEN else handler(req, account)
            if callable(result):
                result(resp)  # a stream, run outside the lock
            else:
                status, body = result
                resp.send(json.dumps(body, ensure_ascii=False), status)
        except Refusal as r:
            for name, value in r.headers.items():
                resp.set_header(name, value)
            resp.send(json.dumps({"error": r.text}, ensure_ascii=False), r.status)

    def _route(self, req):
        path = req.path
        key = "/v1/memory/" if path.startswith("/v1/memory/") else path
        allowed = sorted(m for m, p in self._routes if p == key)
        if not allowed:
            raise Refusal(404, f"no such endpoint: {path}")
        if (req.method, key) not in self._routes:
            raise Refusal(405, f"{req.method} is not allowed on {path}",
                          {"Allow": ", ".join(allowed)})
        return self._routes[(req.method, key)]

    def _account_for(self, req):
        scheme, _, token = (req.header("Authorization") or "").partition(" ")
        challenge = {"WWW-Authenticate": "Bearer"}
        if scheme.lower() != "bearer" or not token.strip():
            raise Refusal(401, "sign in first", challenge)
        with self._lock:
            phone = self._sessions.get(token.strip())
            if phone is None:
                raise Refusal(401, "unknown or expired session", challenge)
            return self._accounts[phone]

    # -- sign-in

    def _auth_start(self, req):
        phone = _string(_object(req), "phone")
        if not PHONE.fullmatch(phone):
            raise Refusal(400, "phone must be + followed by 8 to 15 digits")
        code = self.fixed_code or f"{secrets.randbelow(10**6):06d}"
        self._pending[phone] = Pending(code, time.monotonic() + CODE_LIFETIME)
        self.console(f"one-time code for {phone}: {code}")
        return 200, {"sent": True}

    def _auth_verify(self, req):
        body = _object(req)
        phone, code = _string(body, "phone"), _string(body, "code")
        pending = self._pending.get(phone)
        if pending is None:
            raise Refusal(400, "no code was requested for this number")
        if time.monotonic() > pending.expires:
            del self._pending[phone]
            raise Refusal(400, "the code has expired; request a new one")
        if not secrets.compare_digest(code.encode(), pending.code.encode()):
            pending.attempts += 1
            if pending.attempts >= CODE_ATTEMPTS:
                del self._pending[phone]
                raise Refusal(400, "wrong code, too many times; request a new one")
            raise Refusal(400, "wrong code")
        del self._pending[phone]
        token = "vumo-local-" + secrets.token_urlsafe(24)
        self._sessions[token] = phone
        self._accounts.setdefault(phone, _new_account(phone, self))
        return 200, {"session_token": token, "phone": phone}

    # -- data

    def _me(self, req, account):
        return 200, {"phone": account.phone, "name": "Vumo local account",
                     "boxes": len(account.boxes), "service": "local"}

    def _devices(self, req, account):
        return 200, {"devices": [box.wire() for box in account.boxes]}

    def _voice_turn(self, req, account):
        body = _object(req)
        text = _string(body, "text")
        _optional_bool(body, "no_music")
        if not text.strip():
            raise Refusal(400, "text is empty")
        if len(text) > MAX_TEXT:
            raise Refusal(413, f"text is longer than {MAX_TEXT} characters")
        message = reading.read_message(text, account.device_words)
        with self._lock:
            outcome = _voice_reply(account, message)
        if outcome is None:
            raise Refusal(422, f"no device command in {json.dumps(text, ensure_ascii=False)};"
                          " try \"fan off\", \"turn on the hall light\" or \"tv volume up\"")
        return 200, {"response": " ".join(outcome.said), "changes": outcome.changes}

    def _schedules(self, req, account):
        return 200, {"schedules": account.schedules}

    def _skills(self, req, account):
        return 200, {"skills": account.skills}

    def _memory_list(self, req, account):
        return 200, {"items": account.memory}

    def _memory_add(self, req, account):
        body = _object(req)
        kind, key, value = (_string(body, k) for k in ("kind", "key", "value"))
        if kind not in MEMORY_KINDS:
            raise Refusal(400, "kind must be place, preference or note")
        if not key.strip():
            raise Refusal(400, "key is empty")
        if not value.strip():
            raise Refusal(400, "value is empty")
        if len(value) > MAX_TEXT or len(key) > 100:
            raise Refusal(400, "key or value is too long")
        item = self.save_memory(account, kind, key, value)
        return 201, {"item": item}

    def save_memory(self, account, kind, key, value):
        """Adds an item, or replaces the value of the one with the same kind
        and key (letter case aside)."""
        for item in account.memory:
            if item["kind"] == kind and item["key"].lower() == key.lower():
                item["key"], item["value"] = key, value
                return dict(item)
        item = {"id": self._next_memory, "kind": kind, "key": key, "value": value}
        self._next_memory += 1
        account.memory.append(item)
        return dict(item)

    def _memory_forget(self, req, account):
        raw = urllib.parse.unquote(req.path[len("/v1/memory/"):])
        if not raw.isascii() or not raw.isdigit():
            raise Refusal(400, f"memory id must be a number, not {json.dumps(raw)}")
        for i, item in enumerate(account.memory):
            if item["id"] == int(raw):
                del account.memory[i]
                return 200, {"deleted": item["id"]}
        raise Refusal(404, "no such item")

    # -- chat

    def _chat(self, req, account):
        body = _object(req)
        message = _string(body, "message")
        _optional_bool(body, "no_music")
        thread_id = body.get("thread_id", 0)
        if not isinstance(thread_id, int) or isinstance(thread_id, bool) or thread_id < 0:
            raise Refusal(400, "thread_id must be a whole number")
        _check_history(body.get("history"))
        if not message.strip():
            raise Refusal(400, "message is empty")
        if len(message) > MAX_TEXT:
            raise Refusal(400, f"message is longer than {MAX_TEXT} characters")
        read = reading.read_message(message, account.device_words)
        with self._lock:
            thread = account.threads.get(thread_id)
            if thread is None:  # new, or from before a restart: start afresh
                thread = Thread(self._next_thread)
                self._next_thread += 1
                account.threads[thread.id] = thread
            try:
                turn = _assistant(self, account, thread, read)
            except Refusal as r:
                turn = Turn(text=f"I couldn't do that: {r.text}.")
            thread.messages += [{"role": "user", "content": message},
                                {"role": "assistant", "content": turn.text}]
        return lambda resp: self._stream(resp, turn, thread.id)

    def _stream(self, resp, turn, thread_id):
        resp.set_header("Content-Type", "text/event-stream")
        resp.set_header("Cache-Control", "no-cache")
        resp.start(200)

        def event(record):
            resp.write(b"data: " + json.dumps(record, ensure_ascii=False).encode() + b"\n\n")

        for kind, value in turn.steps:
            event({"type": kind, kind: value})
            resp.sleep(self.word_delay * 3)
        for piece in _deltas(turn.text):
            event({"type": "text", "delta": piece})
            resp.sleep(self.word_delay)
        event({"type": "done", "thread_id": thread_id})


def _new_account(phone, service):
    account = Account(phone)
    service.save_memory(account, "place", "Home", "12 Main Rd, HSR Layout")
    service.save_memory(account, "place", "Office", "4th Floor, 80 Feet Rd, Koramangala")
    service.save_memory(account, "preference", "Ride", "bike when alone")
    return account


# ---------------------------------------------------------------------------
# Reading request bodies


def _object(req):
    try:
        body = json.loads(req.body or b"null")
    except (ValueError, UnicodeDecodeError):
        raise Refusal(400, "body is not JSON")
    if not isinstance(body, dict):
        raise Refusal(400, "body must be a JSON object")
    return body


def _string(body, name):
    value = body.get(name)
    if not isinstance(value, str):
        raise Refusal(400, f"{name} must be a string")
    return value


def _optional_bool(body, name):
    if name in body and not isinstance(body[name], bool):
        raise Refusal(400, f"{name} must be true or false")


def _check_history(history):
    if history is None:
        return
    if not isinstance(history, list) or not all(
            isinstance(m, dict) and isinstance(m.get("role"), str) and
            isinstance(m.get("content"), str) for m in history):
        raise Refusal(400, "history must be a list of {role, content} messages")
