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
"""

import re
from dataclasses import dataclass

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

# Said before a command without changing it: "please", "hey vumo, …".
FILLERS = {"please", "pls", "plz", "kindly", "hey", "hi", "hello", "vumo", "ok", "okay",
           "so", "now", "just", "also", "well", "hmm", "um", "uh", "oh", "right", "alright",
           "yes", "yeah", "sure", "and", "then", "thanks", "thank", "you", "thx"}
# "except" and "without" leave some of what a command names alone, which the
# service cannot tell apart, so they count as negations too.
NEGATIONS = {"no", "not", "never", "nor", "neither", "none", "nothing", "dont", "cannot",
             "nahi", "except", "without"}
# Verbs that start an order to a device.
COMMAND_VERBS = {"turn", "switch", "set", "put", "mute", "unmute", "raise", "lower",
                 "increase", "decrease", "reduce", "start", "stop", "shut", "power"}
# Words that, with a device name, make a whole command: "fan off", "tv volume up".
SETTINGS = {"on", "off", "up", "down", "volume", "louder", "quieter", "mute", "unmute",
            "muted", "unmuted"}
TV_SETTINGS = {"volume", "louder", "quieter", "mute", "unmute", "muted", "unmuted"}
# Words that may stand between a device's name and its setting.
LINKS = {"the", "my", "a", "an", "all", "both", "in", "of", "to", "at", "please", "too",
         "also", "now", "room"}
RIDE_WORDS = {"ride", "bike", "auto", "cab", "taxi", "rapido"}
QUESTION_OPENERS = {"is", "are", "am", "was", "were", "what", "which", "who", "whom", "whose",
                    "when", "where", "why", "how", "can", "could", "will", "would", "shall",
                    "should", "may", "might", "must", "do", "does", "did", "have", "has",
                    "had"}


def _phrases(*texts):
    return {tuple(text.split()) for text in texts}


# Words that make an order a maybe: "turn off the fan, maybe" is no command.
HEDGES = {"maybe", "perhaps", "possibly", "probably"}
# A part that only takes back or doubts what came before it: "turn on the
# fan, no, the light" switches the light alone, "turn off the fan, or not"
# nothing.
RETRACTIONS = _phrases("no", "nope", "nah", "wait", "sorry", "actually", "not that",
                       "never mind", "scratch that", "i mean", "maybe", "perhaps", "maybe not",
                       "or not", "or maybe not", "not yet", "not now", "later", "i guess",
                       "i think", "if you want", "not sure", "i'm not sure",
                       "on second thought")
ASSENTS = _phrases("yes", "yeah", "yep", "yup", "sure", "ok", "okay", "book", "book it",
                   "confirm", "confirm it", "go ahead", "do it",
                   # Hindi, as people in the service's home market say it ("ha" is
                   # left out: it is a laugh as often as a yes)
                   "haan", "han", "haa", "ji", "haan ji", "karo", "book karo", "kar do")
DECLINES = _phrases("no", "nope", "nah", "nahi", "stop", "cancel", "cancel it", "cancel that",
                    "cancel the quote", "cancel the ride", "cancel my ride",
                    "cancel the booking", "don't", "dont", "do not", "don't book", "dont book",
                    "do not book", "don't book it", "dont book it", "do not book it",
                    "don't do it", "not now", "no thanks", "no thank you", "never mind",
                    "forget it", "drop it", "leave it", "mat karo")
# Aside from these, a yes or a no must be the whole message.
ASIDE = _phrases("please", "pls", "plz", "thanks", "thank you", "thx")


def tokens(text):
    """The words of a text in lower case, apostrophes kept inside them
    ("don't"), letters of any script."""
    return TOKEN.findall(text.lower().replace("\u2019", "'"))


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


def _negated(words):
    """Whether words say not to, or only maybe."""
    return any(w in NEGATIONS or w in HEDGES or w.endswith("n't") for w in words)


def _made_of(words, phrases):
    """Whether the words are one or more of the phrases in a row (none at all
    counts too)."""
    reached = [True] + [False] * len(words)  # reached[i]: words[:i] are phrases
    for i in range(len(words)):
        if reached[i]:
            for phrase in phrases:
                if tuple(words[i:i + len(phrase)]) == phrase:
                    reached[i + len(phrase)] = True
    return reached[-1]


def _whole(text, phrases):
    if has_question_mark(text):
        return False
    words = tokens(text)
    return _made_of(words, phrases | ASIDE) and not _made_of(words, ASIDE)


def is_assent(text):
    """A plain yes: the whole message, case, punctuation and "please" aside,
    is one or more assents ("yes", "ok go ahead", "yes, book it")."""
    return _whole(text, ASSENTS)


def is_decline(text):
    """A plain no: the whole message is one or more refusals ("no", "stop",
    "cancel it", "no, don't book it")."""
    return _whole(text, DECLINES)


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
    if "volume" in words or "louder" in words or "quieter" in words:
        if said & {"up", "louder", "increase", "raise"}:
            return DeviceAction("volume", volume="up")
        if said & {"down", "quieter", "decrease", "lower", "reduce"}:
            return DeviceAction("volume", volume="down")
        numbers = [w for w in words if w.isdigit()]
        if numbers:
            return DeviceAction("volume", volume=numbers[-1])
        return None
    if "unmute" in words:
        return DeviceAction("mute", on=False)
    if "mute" in words:
        return DeviceAction("mute", on=True)
    if "on" in words or "start" in words:
        return DeviceAction("switch", on=True)
    if "off" in words or "stop" in words:
        return DeviceAction("switch", on=False)
    return None


# ---------------------------------------------------------------------------
# Parts of a message


@dataclass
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


@dataclass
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
    edges = " \t\r\n\"'\u201c\u201d\u2018\u2019:\u00a1" + ends + joiners
    pieces, asked, start, joined = [], False, 0, []  # joined: the joiners since the last piece
    stops = [(m.start(), m.end(), m.group(0).strip()) for m in boundary.finditer(text)]
    for end, after, joiner in stops + [(len(text), len(text), "")]:
        raw = text[start:end]
        asked = asked or any(ch in marks for ch in raw)
        core = raw.strip(edges)
        if core:
            at = start + raw.index(core)
            goes_on = bool(joined) and all(j in GOES_ON for j in joined)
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
    said = set(words)
    if _made_of(words, RETRACTIONS):
        return "retract"
    if "cancel" in said and said & (RIDE_WORDS | {"booking"}):
        return "cancel"
    if said & RIDE_WORDS:
        return "ride"
    if words[0] in COMMAND_VERBS:
        return "verb"
    named = {stem(w) for w in words} & device_words
    rest = [w for w in words if stem(w) not in device_words and w not in LINKS]
    settings = [w for w in rest if w in SETTINGS]
    if settings and all(w in SETTINGS or w.isdigit() for w in rest) and (
            named or TV_SETTINGS.intersection(settings)):
        return "setting"
    if named and not rest:
        return "devices"
    return "other"


def read(text, device_words):
    """The parts of a message, each judged alone with the verb it has or
    borrows. `device_words` holds the stems of the home's device and room
    names, which tell "the fan off" (a command) from "the fan is off" (not
    one)."""
    parts, spans = [], []
    for piece in split(text):
        if parts and piece.goes_on and _continues_ride(parts[-1], text, piece, device_words):
            start = spans[-1][0]  # "to 5th Cross, Indiranagar": the address goes on
            spans[-1] = (start, piece.end)
            parts[-1].text = text[start:piece.end]
            parts[-1].words = _without_fillers(tokens(parts[-1].text))
            continue
        parts.append(_part(len(parts), text[piece.start:piece.end], piece.asked, device_words))
        spans.append((piece.start, piece.end))
    _lend_actions(parts)
    for i, part in enumerate(parts):
        if part.kind == "retract":
            for earlier in parts[:i]:
                earlier.retracted = True
    return parts


def _part(index, text, asked, device_words):
    words = tokens(text)
    bare = _without_fillers(words)
    kind = _kind(bare, device_words)
    action = device_action(ascii_words(text)) if kind in DEVICE_KINDS else None
    return Part(index, text, bare, asked, _negated(words), kind, action)


def _continues_ride(ride, text, piece, device_words):
    """Whether a piece after a comma or a full stop is more of a ride's
    address: it asks nothing, names no device and starts with no verb or
    question word."""
    if ride.kind != "ride" or piece.asked:
        return False
    part = _part(0, text[piece.start:piece.end], False, device_words)
    return (part.kind == "other" and not part.negated and part.words[0] not in COMMAND_VERBS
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
