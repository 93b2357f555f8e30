"""How the local assistant reads a message before it does anything: the parts
of a compound message, which of them are plain commands, and whether a
message as a whole says yes or no to a waiting ride quote.

The rule is narrow on purpose. A part switches something only when it is
plainly an order: a command verb first, or a device with its setting and
nothing else, with no negation and no question mark. Everything else, however
much it looks like a command ("should I turn on the fan", "the fan is on,
right"), is answered instead of carried out: a list of question words always
misses a phrasing, and a wrong switch or booking costs more than a wrong
answer. A booking likewise needs a message that is a yes and nothing more.

Reading looks at each piece of a message a fixed number of times, so a long
message costs time in proportion to its length; the service reads before it
takes its lock, and a message is read once (`read_message`) into everything
the replies need.
"""

import re
import unicodedata
from dataclasses import dataclass, field

# Question marks of the world's scripts: Latin and most others, the Spanish
# and Adlam opening ones, Greek (U+037E, drawn like a semicolon), Armenian,
# Arabic, Ethiopic, Limbu, Coptic, Vai, Bamum, Chakma, the reversed and
# medieval forms, the full-width, small and vertical CJK forms, and the
# interrobangs and ornaments people type as emphasis.
QUESTION_MARKS = frozenset(
    "?\u00bf\u037e\u055e\u061f\u1367\u1945\u203d\u2047\u2048\u2049\u2753\u2754"
    "\u2cfa\u2cfb\u2e18\u2e2e\u2e54\ua60f\ua6f7\ufe16\ufe56\uff1f"
    "\U00011143\U0001e95f\U0001f679\U0001f67a\U0001f67b\U0001fbc4")

# Greek keyboards often give the plain semicolon for the Greek question mark,
# which Unicode treats as the same character; in Greek text it asks.
GREEK = re.compile("[\u0370-\u03ff\u1f00-\u1fff]")

SENTENCE_ENDS = ".!\u0964\u203c\u3002\uff01"  # . ! Devanagari danda ‼ 。 ！
COMMAS = ",\u060c\u3001\uff0c"  # , Arabic comma 、 ，
# What may stand inside an address: "5th Cross, Indiranagar", "St. Marks Road".
GOES_ON = frozenset(COMMAS) | {""}  # "": the end of a sentence
SEMICOLONS = ";\u061b\uff1b"  # ; Arabic semicolon ；

TOKEN = re.compile(r"[^\W_]+(?:'[^\W_]+)*")
ASCII_WORD = re.compile(r"[a-z0-9]+")
# The apostrophes people type in "don't": the right single quote of phones,
# the left one, the acute and grave accents of some keyboards, and the
# modifier letter apostrophe. Each reads as the typewriter one.
APOSTROPHES = str.maketrans(dict.fromkeys("\u2019\u2018\u00b4\u0060\u02bc", "'"))

# Said before a command without changing it: "please", "hey vumo, …".
FILLERS = {"please", "pls", "plz", "kindly", "hey", "hi", "hello", "vumo", "ok", "okay",
           "so", "now", "just", "also", "well", "hmm", "um", "uh", "oh", "right", "alright",
           "yes", "yeah", "sure", "and", "then", "thanks", "thank", "you", "thx"}
# "except" and "without" leave some of what a command names alone, which the
# service cannot tell apart, so they count as negations too. Hindi as people
# write it in Latin letters: "nahi", "nahin", "nhi" (no), "mat" (don't).
NEGATIONS = {"no", "not", "never", "nor", "neither", "none", "nothing", "dont", "cannot",
             "except", "without", "nevermind", "kidding", "nahi", "nahin", "nhi", "mat"}
# "stop turning on the light" asks to stop doing something, which switches
# nothing: these verbs followed by an -ing form are a negation.
HALTS = {"stop", "quit", "cease"}
# Verbs that start an order to a device.
COMMAND_VERBS = {"turn", "switch", "set", "put", "mute", "unmute", "raise", "lower",
                 "increase", "decrease", "reduce", "start", "stop", "shut", "power"}
# Words that, with a device name, make a whole command: "fan off", "tv volume up".
SETTINGS = {"on", "off", "up", "down", "volume", "louder", "quieter", "mute", "unmute",
            "muted", "unmuted"}
TV_SETTINGS = {"volume", "louder", "quieter", "mute", "unmute", "muted", "unmuted"}
# "every light", "all the fans": each device of that kind, not only the one
# named exactly so.
EVERY = {"every", "all", "each"}
# Words that may stand between a device's name and its setting.
LINKS = {"the", "my", "a", "an", "both", "in", "of", "to", "at", "please", "too", "also",
         "now", "room"} | EVERY
RIDE_WORDS = {"ride", "bike", "auto", "cab", "taxi", "rapido"}
QUESTION_OPENERS = {"is", "are", "am", "was", "were", "what", "which", "who", "whom", "whose",
                    "when", "where", "why", "how", "can", "could", "will", "would", "shall",
                    "should", "may", "might", "must", "do", "does", "did", "have", "has",
                    "had"}

# A clause that picks devices by their state: "every light that is on",
# "the fans which are still off". Its "on" or "off" selects devices; the
# setting comes from the words before it.
RELATIVES = {"that", "which"}
RELATIVES_IS = {"that's", "which's"}
COPULAS = {"is", "are", "was", "were"}
STATE_ADVERBS = {"still", "currently", "now", "already", "left", "turned", "switched",
                 "running", "kept", "all"}
STATES = {"on": True, "off": False}


class Phrases:
    """Phrases of one or more words, found by their first word."""

    def __init__(self, *texts):
        self.by_first = {}
        for text in texts:
            phrase = tuple(text.split())
            self.by_first.setdefault(phrase[0], set()).add(phrase)

    def __or__(self, other):
        joined = Phrases()
        for source in (self, other):
            for first, phrases in source.by_first.items():
                joined.by_first.setdefault(first, set()).update(phrases)
        return joined


# Words that make an order a maybe: "turn off the fan, maybe" is no command.
HEDGES = {"maybe", "perhaps", "possibly", "probably"}
# A part that only takes back or doubts what came before it: "turn on the
# fan, no, the light" switches the light alone, "turn off the fan, or not"
# nothing, and "turn off the fan, cancel that" nothing.
RETRACTIONS = Phrases("no", "nope", "nah", "wait", "sorry", "actually", "not that",
                      "never mind", "nevermind", "scratch that", "i mean", "maybe", "perhaps",
                      "maybe not", "or not", "or maybe not", "or no", "or nah", "or nope",
                      "not yet", "not now", "later", "i guess", "i think", "if you want",
                      "not sure", "i'm not sure", "on second thought", "cancel",
                      "cancel that", "cancel it", "forget it", "forget that", "kidding",
                      "joking", "jk", "don't", "dont", "do not",
                      "nahi", "nahin", "nhi", "mat", "mat karo", "nahi karo", "rehne do")
ASSENTS = Phrases("yes", "yeah", "yep", "yup", "sure", "ok", "okay", "book", "book it",
                  "confirm", "confirm it", "go ahead", "do it",
                  # Hindi, as people in the service's home market say it ("ha" is
                  # left out: it is a laugh as often as a yes)
                  "haan", "han", "haa", "ji", "haan ji", "karo", "book karo", "kar do")
DECLINES = Phrases("no", "nope", "nah", "nahi", "nahin", "nhi", "stop", "cancel", "cancel it",
                   "cancel that", "cancel the quote", "cancel the ride", "cancel my ride",
                   "cancel the booking", "don't", "dont", "do not", "don't book", "dont book",
                   "do not book", "don't book it", "dont book it", "do not book it",
                   "don't do it", "not now", "no thanks", "no thank you", "never mind",
                   "nevermind", "forget it", "drop it", "leave it", "mat", "mat karo",
                   "mat book karo", "rehne do")
# Aside from these, a yes or a no must be the whole message.
ASIDE = Phrases("please", "pls", "plz", "thanks", "thank you", "thx")
ASSENTS_ASIDE = ASSENTS | ASIDE
DECLINES_ASIDE = DECLINES | ASIDE


def tokens(text):
    """The words of a text in lower case, apostrophes kept inside them
    ("don't", whichever apostrophe was typed), letters of any script."""
    return TOKEN.findall(text.lower().translate(APOSTROPHES))


def ascii_words(text):
    """The Latin letter and digit runs of a text in lower case: what device,
    room and command words are made of."""
    return ASCII_WORD.findall(text.lower())


def stem(word):
    """Plural and singular alike: "lights" finds "Light"."""
    return word[:-1] if len(word) > 3 and word.endswith("s") else word


def question_marks(text):
    return QUESTION_MARKS | {";"} if GREEK.search(text) else QUESTION_MARKS


def has_question_mark(text):
    marks = question_marks(text)
    return any(ch in marks for ch in text)


def asks(text):
    """Whether a message is put as a question: a question mark of any script,
    or a question word first."""
    words = _without_fillers(tokens(text))
    return has_question_mark(text) or bool(words) and words[0] in QUESTION_OPENERS


def _negated(words, device_words):
    """Whether words say not to, or only maybe."""
    if not (NEGATIONS.isdisjoint(words) and HEDGES.isdisjoint(words)):
        return True
    if any(w.endswith("n't") for w in words if "'" in w):
        return True
    return not HALTS.isdisjoint(words) and any(
        w in HALTS and _ing(after) and stem(after) not in device_words
        for w, after in zip(words, words[1:]))


def _ing(word):
    return len(word) > 4 and word.endswith("ing")


def _made_of(words, phrases):
    """Whether the words are one or more of the phrases in a row (none at all
    counts too)."""
    if words and words[0] not in phrases.by_first:
        return False
    reached = [True] + [False] * len(words)  # reached[i]: words[:i] are phrases
    for i, word in enumerate(words):
        if reached[i]:
            for phrase in phrases.by_first.get(word, ()):
                if tuple(words[i:i + len(phrase)]) == phrase:
                    reached[i + len(phrase)] = True
    return reached[-1]


def _has_symbol(text):
    """Whether a text holds a character that says something without being a
    word or punctuation: an emoji, ✗, ≠, a combining mark over a letter (a
    strike-through). Apostrophes of any form are punctuation here."""
    return any(unicodedata.category(ch)[0] in "SMC" and not ch.isspace()
               for ch in text.translate(APOSTROPHES))


def _whole(text, phrases):
    if has_question_mark(text):
        return False
    words = tokens(text)
    return _made_of(words, phrases) and not _made_of(words, ASIDE)


def is_assent(text):
    """A plain yes: the whole message, case, punctuation and "please" aside,
    is one or more assents ("yes", "ok go ahead", "yes, book it"), and no
    symbol beside it says otherwise ("yes 👎", "book it ❌")."""
    return not _has_symbol(text) and _whole(text, ASSENTS_ASIDE)


def is_decline(text):
    """A plain no: the whole message is one or more refusals ("no", "stop",
    "cancel it", "no, don't book it")."""
    return _whole(text, DECLINES_ASIDE)


# ---------------------------------------------------------------------------
# Device actions


@dataclass
class DeviceAction:
    kind: str  # "switch", "volume" or "mute"
    on: bool = False  # for switch and mute
    volume: str = ""  # "up", "down" or a number, for volume


def device_action(words):
    """What a command does, from its words; None when they name no action."""
    said = set(words)
    if "volume" in said or "louder" in said or "quieter" in said:
        if said & {"up", "louder", "increase", "raise"}:
            return DeviceAction("volume", volume="up")
        if said & {"down", "quieter", "decrease", "lower", "reduce"}:
            return DeviceAction("volume", volume="down")
        numbers = [w for w in words if w.isdigit()]
        if numbers:
            return DeviceAction("volume", volume=numbers[-1])
        return None
    if "unmute" in said:
        return DeviceAction("mute", on=False)
    if "mute" in said:
        return DeviceAction("mute", on=True)
    if "on" in said or "start" in said:
        return DeviceAction("switch", on=True)
    if "off" in said or "stop" in said:
        return DeviceAction("switch", on=False)
    return None


def selecting_clause(words):
    """Where a clause that selects devices by state begins ("that is on",
    "which are still off", "that's on") and the state it selects: (index,
    True or False), or (len(words), None) when there is none."""
    if RELATIVES.isdisjoint(words) and RELATIVES_IS.isdisjoint(words):
        return len(words), None
    for k, word in enumerate(words):
        if k == 0 or word not in RELATIVES and word not in RELATIVES_IS:
            continue
        i = k + 1
        if word in RELATIVES:
            i = _past_adverbs(words, i)
            if i == len(words) or words[i] not in COPULAS:
                continue
            i += 1
        i = _past_adverbs(words, i)
        if i < len(words) and words[i] in STATES:
            return k, STATES[words[i]]
    return len(words), None


def _past_adverbs(words, i):
    while i < len(words) and words[i] in STATE_ADVERBS:
        i += 1
    return i


# ---------------------------------------------------------------------------
# Parts of a message


@dataclass(slots=True)
class Part:
    """One part of a message, as read."""

    index: int
    text: str  # as written, without the punctuation at its edges
    words: list  # its words, the fillers in front dropped
    question: bool  # it, or the command it belongs to, is asked
    negated: bool  # it, or the command whose verb it borrows, is negated or a maybe
    kind: str  # "filler", "retract", "cancel", "ride", "verb", "setting", "devices", "other"
    action: DeviceAction = None  # for a device part: its own, or the one it borrows
    retracted: bool = False  # a later part took it back
    said: list = field(default_factory=list)  # its Latin words: what names devices
    selects: bool = None  # the state its devices must be in ("that is on"), if it says
    every: bool = False  # "every light": each device of the kind, not the best match
    pieces: list = field(default_factory=list)  # the Latin words of each piece of it
    # For a ride: where from and where to, as written ("home", "5th Cross,
    # Indiranagar"); the start is None when only the end is said.
    route: tuple = (None, None)

    @property
    def plain(self):
        """Said as an order: no question, no negation, not taken back."""
        return not (self.question or self.negated or self.retracted)

    @property
    def cancel_command(self):
        """A plain order to cancel the booked ride: "cancel my ride", not "I
        might cancel my ride later"."""
        return self.kind == "cancel" and self.plain and self.words[0] == "cancel"

    @property
    def device_command(self):
        """A plain command to a device, which the service carries out."""
        return self.plain and self.kind in DEVICE_KINDS and self.action is not None


DEVICE_KINDS = ("verb", "setting", "devices")


@dataclass(slots=True)
class Piece:
    """A stretch of a message between two boundaries."""

    start: int
    end: int
    asked: bool  # it holds a question mark
    goes_on: bool  # only commas or a sentence end come between it and the piece before


def split(text):
    """The pieces of a message: it divides at "and", "then", commas,
    semicolons and the ends of sentences. Edge punctuation is left out of a
    piece's span, and empty pieces are dropped (a question mark standing
    alone, as in "¿ …", goes to the piece after it)."""
    greek = bool(GREEK.search(text))
    marks = question_marks(text)
    joiners = COMMAS + ("" if greek else SEMICOLONS)
    ends = SENTENCE_ENDS + "".join(sorted(marks))
    # No white space around the joiners here: pieces are trimmed anyway, and
    # "\s*" at the front would rescan a long run of spaces from every point.
    boundary = re.compile(rf"\b(?:and|then)\b|&|[{re.escape(joiners)}]"
                          rf"|(?<=[{re.escape(ends)}])\s+", re.I)
    mark = re.compile(f"[{re.escape(''.join(sorted(marks)))}]")
    edges = " \t\r\n\"'\u201c\u201d\u2018\u2019:\u00a1" + ends + joiners
    pieces, asked, start, joined = [], False, 0, []  # joined: the joiners since the last piece
    stops = [(m.start(), m.end(), m.group(0).strip()) for m in boundary.finditer(text)]
    for end, after, joiner in stops + [(len(text), len(text), "")]:
        raw = text[start:end]
        asked = asked or mark.search(text, start, end) is not None
        core = raw.strip(edges)
        if core:
            at = start + len(raw) - len(raw.lstrip(edges))
            goes_on = bool(joined) and GOES_ON.issuperset(joined)
            pieces.append(Piece(at, at + len(core), asked, goes_on))
            asked, joined = False, []
        joined.append(joiner)  # "" for the end of a sentence
        start = after
    if asked and pieces:
        pieces[-1].asked = True
    return pieces


def _without_fillers(words):
    i = 0
    while i < len(words) and words[i] in FILLERS:
        i += 1
    return words[i:]


def _kind(words, device_words):
    if not words:
        return "filler"
    if _made_of(words, RETRACTIONS):
        return "retract"
    if not RIDE_WORDS.isdisjoint(words):
        return "cancel" if "cancel" in words else "ride"
    if "cancel" in words and "booking" in words:
        return "cancel"
    if words[0] in COMMAND_VERBS:
        return "verb"
    stems = [stem(w) for w in words]
    named = device_words.intersection(stems)
    rest = [w for w, s in zip(words, stems) if s not in device_words and w not in LINKS]
    settings = [w for w in rest if w in SETTINGS]
    if settings and all(w in SETTINGS or w.isdigit() for w in rest) and (
            named or TV_SETTINGS.intersection(settings)):
        return "setting"
    if named and not rest:
        return "devices"
    if words[0] == "from" and "to" in words[2:-1]:  # "from home to office"
        return "ride"
    return "other"


def read(text, device_words):
    """The parts of a message, each judged alone with the verb it has or
    borrows. `device_words` holds the stems of the home's device and room
    names, which tell "the fan off" (a command) from "the fan is off" (not
    one)."""
    return _read(text, device_words)[0]


def _read(text, device_words):
    """The parts of a message, and the Latin words of each of its pieces.
    Each piece is read once, and a part of many pieces once more whole."""
    parts, spans, piece_words = [], [], []
    for piece in split(text):
        part = _part(len(parts), text[piece.start:piece.end], piece.asked, device_words)
        piece_words.append(part.said)
        if parts and piece.goes_on and _continues_ride(parts[-1], part, device_words):
            spans[-1][1] = piece.end  # "to 5th Cross, Indiranagar": the address goes on
            spans[-1][3] += 1
            continue
        parts.append(part)
        spans.append([piece.start, piece.end, len(piece_words) - 1, len(piece_words)])
    for part, (start, end, first, last) in zip(parts, spans):
        part.pieces = piece_words[first:last]
        if last - first > 1:  # an address that went on: read it whole, once
            part.text = text[start:end]
            part.words = _without_fillers(tokens(part.text))
            part.said = ascii_words(part.text)
        if part.kind == "ride":
            part.route = ride_route(part.text)
    _lend_actions(parts)
    # A take-back takes back everything said before it.
    taken_back = False
    for part in reversed(parts):
        part.retracted = taken_back
        taken_back = taken_back or part.kind == "retract"
    return parts, piece_words


def _part(index, text, asked, device_words):
    words = tokens(text)
    clause, selects = selecting_clause(words)
    bare = _without_fillers(words[:clause])
    kind = _kind(bare, device_words)
    said = ascii_words(text)
    action = None
    if kind in DEVICE_KINDS:
        own = said if selects is None else ascii_words(" ".join(words[:clause]))
        action = device_action(own)
    return Part(index, text, bare, asked, _negated(words, device_words), kind, action,
                said=said, selects=selects, every=bool(EVERY.intersection(bare)))


def _continues_ride(ride, part, device_words):
    """Whether a part after a comma or a full stop is more of a ride's
    address: it asks nothing, names no device and starts with no verb or
    question word."""
    return (ride.kind == "ride" and not part.question and part.kind == "other" and
            not part.negated and part.words[0] not in COMMAND_VERBS
            and part.words[0] not in QUESTION_OPENERS
            and not {stem(w) for w in part.words} & device_words)


def _lend_actions(parts):
    """A device part without an action of its own takes the one before it
    ("turn off the fan and the light"), or else the one after it ("the fan
    and the light off"), with that command's negation. A question mark
    anywhere in such a group makes all of it a question: "turn on the fan and
    the light?" asks."""
    lender = list(range(len(parts)))
    chain = [i for i, p in enumerate(parts) if p.kind not in ("filler", "retract")]
    for order in (chain, chain[::-1]):
        for source, i in zip(order, order[1:]):
            part, other = parts[i], parts[source]
            if (part.action is None and part.kind in DEVICE_KINDS and
                    other.kind in DEVICE_KINDS and other.action is not None):
                part.action = other.action
                part.negated = part.negated or other.negated
                lender[i] = lender[source]
    asked = {lender[i] for i, p in enumerate(parts) if p.question}
    for i, part in enumerate(parts):
        if lender[i] in asked:
            part.question = True


# ---------------------------------------------------------------------------
# Rides

FROM = re.compile(r"\bfrom\s+", re.I)
TO = re.compile(r"\s+to\s+", re.I)
TO_FIRST = re.compile(r"\bto\s+", re.I)


def ride_route(text):
    """(start, end) of "from X to Y" in a ride request; (None, end) for "to
    Y" alone; (None, None) for neither. Each is trimmed of the white space
    and the . ? ! after it. Only the first "from" can lead anywhere: a "to"
    after a later one also comes after the first."""
    flat = text.replace("\n", " ")
    start = FROM.search(flat)
    if start:
        to = TO.search(flat, start.end() + 1)
        if to and to.end() < len(flat):
            return flat[start.end():to.start()], _place_end(flat[to.end():])
    to = TO_FIRST.search(flat)
    if to and to.end() < len(flat):
        return None, _place_end(flat[to.end():])
    return None, None


def _place_end(rest):
    """A place written at the end of a request, without what trails it."""
    return rest.rstrip(".?!").rstrip() or rest[:1]


# ---------------------------------------------------------------------------
# A whole message

REMEMBER = re.compile(r"\s*(?:please\s+)?remember\s+(?:that\s+)?", re.I)
MY = re.compile(r"my\s+", re.I)
# Only where a run of white space begins, so a long run is scanned once.
IS = re.compile(r"(?<!\s)\s+is(?=\s)", re.I)
AT = re.compile(r"\s+(?:at|in)\s+", re.I)
SPACE = re.compile(r"\s+")


def remembered(fact):
    """What "remember …" keeps: ("place", key, value) for "my gym is at
    5th Cross", ("preference", key, value) for "my ride is a bike", else
    ("note", its first three words, all of it). Read in one pass: a key ends
    at the first "is" that a value follows on the same line."""
    fact = fact.strip().rstrip(".!")
    my = MY.match(fact)
    if my:
        line_end = fact.find("\n", my.end())  # a key stays on one line
        # A value runs to the end on one line: it starts after the last line
        # end (one at the very end aside).
        last_break = fact.rfind("\n", 0, len(fact) - 1)
        end = len(fact) - fact.endswith("\n")
        liking = None
        for found in IS.finditer(fact, my.end() + 1):
            if line_end != -1 and found.start() > line_end:
                break
            at = AT.match(fact, found.end())
            key = my.end(), found.start()
            if at and last_break < at.end() < end:
                return "place", fact[slice(*key)].capitalize(), fact[at.end():end]
            value = SPACE.match(fact, found.end()).end()
            if liking is None and last_break < value < end:
                liking = key, value
        if liking:
            key, value = liking
            return "preference", fact[slice(*key)].capitalize(), fact[value:end]
    return "note", " ".join(fact.split()[:3]).capitalize(), fact


@dataclass
class Message:
    """Everything the assistant needs from one message's words, read once."""

    text: str
    parts: list
    words: list  # the Latin words of the whole message
    pieces: list  # the Latin words of each piece: what a question names
    assent: bool  # a plain yes
    decline: bool  # a plain no
    asks: bool  # put as a question
    remember: tuple = None  # (kind, key, value) of "remember …", when it is no question


def read_message(text, device_words):
    """The message read for the assistant and the device-command endpoint."""
    remember = None if has_question_mark(text) else REMEMBER.match(text)
    parts, pieces = _read(text, device_words)
    return Message(text, parts, ascii_words(text), pieces,
                   is_assent(text), is_decline(text), asks(text),
                   remember and remembered(text[remember.end():]))
