"""No word typed is lost without a word: a command names the words it
ignores before it acts, and a mistyped word gets a suggestion. Each case
checks the exit status, standard error and the requests that went out."""

import pytest

from test_cli import USAGE
from witness import Witness

PHONE = "+919876543210"
SIGNED_IN = f"Signed in as {PHONE}.\n"


def ignoring(words, why):
    return "vumo: ignoring " + " ".join(f'"{w}"' for w in words) + f" ({why})\n"


def sent(service):
    return [(r.method, r.target) for r in service.requests]


def serve_everything(service):
    for method, path, body in (
            ("GET", "/v1/devices", {"devices": []}),
            ("GET", "/v1/me", {"id": 1}),
            ("GET", "/v1/schedules", {"schedules": []}),
            ("GET", "/v1/skills", {"skills": []}),
            ("GET", "/v1/memory", {"items": []}),
            ("DELETE", "/v1/memory/14", {"ok": True}),
            ("POST", "/v1/memory", {"ok": True}),
            ("POST", "/v1/voice/turn", {"response": "done"}),
            ("POST", "/v1/auth/verify", {"session_token": "sess-1"})):
        service.reply(method, path, json=body)


# The words given, then the exit status, standard error and requests sent.
IGNORED_CASES = {
    "devices": (["devices", "extra", "words"], 0,
                ignoring(["extra", "words"], "devices takes no words"), [("GET", "/v1/devices")]),
    "an alias names itself": (["boxes", "all"], 0, ignoring(["all"], "boxes takes no words"),
                              [("GET", "/v1/devices")]),
    "whoami": (["whoami", "me"], 0, ignoring(["me"], "whoami takes no words"),
               [("GET", "/v1/me")]),
    "schedules": (["schedules", "today"], 0, ignoring(["today"], "schedules takes no words"),
                  [("GET", "/v1/schedules")]),
    "skills, words after --": (["skills", "--", "--all"], 0,
                               ignoring(["--all"], "skills takes no words"),
                               [("GET", "/v1/skills")]),
    "forget deletes the first id only": (
        ["memory", "forget", "14", "15"], 0,
        ignoring(["15"], "forget takes one id") + "Forgotten.\n",
        [("DELETE", "/v1/memory/14")]),
    "list": (["memory", "list", "extra", "words"], 0,
             ignoring(["extra", "words"], "list takes no words"), [("GET", "/v1/memory")]),
    "ls with --json": (["memory", "ls", "--json", "x"], 0, ignoring(["x"], "ls takes no words"),
                       [("GET", "/v1/memory")]),
    "logout": (["logout", "now"], 0, ignoring(["now"], "logout takes no words") + "Signed out.\n",
               []),
    "login takes only flags": (
        ["login", "9876543210", "--phone", PHONE, "--code", "1"], 0,
        ignoring(["9876543210"], "login takes only flags") + SIGNED_IN,
        [("POST", "/v1/auth/verify")]),
    "named before a failure": (["devices", "x"], 1, ignoring(["x"], "devices takes no words")
                               + "vumo: session expired — run `vumo login`\n",
                               [("GET", "/v1/devices")]),
    "a word with a control character is escaped": (
        ["whoami", "a\x1b[31m"], 0, ignoring(["a\\x1b[31m"], "whoami takes no words"),
        [("GET", "/v1/me")]),
    "version": (["version", "now"], 0, ignoring(["now"], "version takes no words"), []),
    "--help": (["--help", "chat"], 0, ignoring(["chat"], "--help takes no words"), []),
    "help takes one topic": (["help", "devices", "--bogus", "x"], 0,
                             ignoring(["--bogus", "x"], "help takes one command word"), []),
    # Words a command uses are not named.
    "do uses them all": (["do", "fan", "off"], 0, "", [("POST", "/v1/voice/turn")]),
    "add uses them all": (["memory", "add", "place", "Home", "12", "Main", "Rd"], 0,
                          "Saved.\n", [("POST", "/v1/memory")]),
    "flags are not words": (["devices", "--json"], 0, "", [("GET", "/v1/devices")]),
}


@pytest.mark.parametrize("args, code, err, requests", IGNORED_CASES.values(),
                         ids=IGNORED_CASES.keys())
def test_ignored_words_are_named_before_the_command_acts(vumo, service, signed_in, args, code,
                                                         err, requests):
    serve_everything(service)
    if code == 1:
        service.reply("GET", "/v1/devices", status=401, json={"error": "expired"})
    signed_in(vumo, service)
    r = vumo.run(*args, env={"VUMO_API": service.origin})
    assert (r.code, r.stderr) == (code, err)
    assert sent(service) == requests


def test_ignored_words_leave_standard_output_as_it_was(vumo, service, signed_in):
    serve_everything(service)
    signed_in(vumo, service)
    plain = vumo.run("devices", "--json")
    extra = vumo.run("devices", "extra", "--json")
    assert (extra.code, extra.out) == (plain.code, plain.out)
    help_ = vumo.run("help", "chat", "--bogus")
    assert help_.out == vumo.run("help", "chat").out
    assert vumo.run("--help", "chat").stdout == USAGE


def test_mcp_names_its_ignored_words(vumo):
    r = vumo.run("mcp", "x")
    # The note comes first, before the server reads anything.
    assert (r.code, r.out) == (0, b"")
    assert r.stderr.startswith(ignoring(["x"], "mcp takes only flags"))


NOT_A_NUMBER = " is not a phone number: give 10 digits or +country code and number\n"


@pytest.mark.parametrize("value", ["abc", "", "+()"])
def test_a_phone_number_without_digits_is_named_with_no_prompt(vumo, service, value):
    r = vumo.run("login", f"--phone={value}", "--no-prompt", env={"VUMO_API": service.origin})
    assert (r.code, r.out, r.stderr) == (1, b"", f'vumo: "{value}"' + NOT_A_NUMBER)
    assert service.requests == []


# The words given, then the exit status, standard output and standard error.
SUGGESTION_CASES = {
    "a memory action": (["memory", "ad", "place", "Home", "x"], 1, "",
                        'vumo: unknown memory command "ad" (did you mean add?)\n'),
    "a memory action begun": (["memory", "forg", "7"], 1, "",
                              'vumo: unknown memory command "forg" (did you mean forget?)\n'),
    "a memory action close to none": (["memory", "purge"], 1, "",
                                      'vumo: unknown memory command "purge"\n'),
    "a help topic": (["help", "devcies"], 0, USAGE,
                     'vumo: no command "devcies" (did you mean "devices"?)\n'),
    "a help topic in capitals": (["help", "Chat"], 0, USAGE,
                                 'vumo: no command "Chat" (did you mean "chat"?)\n'),
    "a help topic close to none": (["help", "nothing"], 0, USAGE, 'vumo: no command "nothing"\n'),
    "a switch before the command word": (
        ["--new", "chat", "hi"], 2, "", "vumo: flags go after the command word: vumo chat --new hi\n"),
    "a mistyped flag before the command word": (
        ["--jsn", "devices"], 2, "", "vumo: flags go after the command word: vumo devices --json\n"),
    "--json kept, a message quoted": (
        ["--json", "--new", "ask", "two words"], 2, "",
        'vumo: flags go after the command word: vumo ask --new "two words" --json\n'),
    "a valued flag before the command word": (
        ["--phone", "98765 43210", "login", "--no-prompt"], 2, "",
        'vumo: flags go after the command word: vumo login --phone "98765 43210" --no-prompt\n'),
    "a device command": (["fan", "off"], 2, USAGE,
                         'vumo: unknown command "fan"\n'
                         'vumo: to send a device command: vumo do "fan off"\n\n'),
    "a device command in one word": (["turn off the fan"], 2, USAGE,
                                     'vumo: unknown command "turn off the fan"\n'
                                     'vumo: to send a device command: vumo do "turn off the fan"\n\n'),
    "a short word is not taken for a dashed one": (
        ["tv", "off"], 2, USAGE,
        'vumo: unknown command "tv"\nvumo: to send a device command: vumo do "tv off"\n\n'),
    "a word close to a command": (["devics"], 2, USAGE,
                                  'vumo: unknown command "devics"\nvumo: did you mean "devices"?\n\n'),
    "a command word in capitals": (["DEVICES"], 2, USAGE,
                                   'vumo: unknown command "DEVICES"\nvumo: did you mean "devices"?\n\n'),
    "a begun command word in capitals": (
        ["SCHED"], 2, USAGE, 'vumo: unknown command "SCHED"\nvumo: did you mean "schedules"?\n\n'),
    "a flag word with no command after it": (["--jsn"], 2, USAGE,
                                             'vumo: unknown command "--jsn"\n\n'),
}


@pytest.mark.parametrize("args, code, out, err", SUGGESTION_CASES.values(),
                         ids=SUGGESTION_CASES.keys())
def test_a_mistyped_word_gets_a_suggestion(vumo, settled, args, code, out, err):
    r = vumo.run(*args)
    assert (r.code, r.stdout, r.stderr) == (code, out, err)
    assert settled.connections == 0


SCHEME = "vumo: VUMO_API must start with http:// or https:// (got {})\n"


@pytest.mark.parametrize("args", [
    ["devices"], ["chat", "hi"], ["memory", "add", "place", "Home", "x"],
    ["login", "--phone", PHONE, "--no-prompt"], ["login", "--phone", PHONE, "--code", "1"],
])
@pytest.mark.parametrize("form", ["{host}", "ftp://{host}", "user:secret@{host}"])
def test_vumo_api_without_a_web_scheme_sends_nothing(vumo, args, form):
    witness = Witness()
    host = witness.origin.removeprefix("http://")
    api = form.format(host=host)
    try:
        # A sign-in saved for that origin, and one from the environment:
        # neither turns the refusal into "not signed in".
        for token in (None, "tok-env"):
            r = vumo.run(*args, env={"VUMO_API": api, "VUMO_TOKEN": token})
            shown = api.replace("secret", "***")
            assert (r.code, r.out, r.stderr) == (1, b"", SCHEME.format(f'"{shown}"'))
        assert witness.connections == 0
    finally:
        witness.close()


def test_vumo_api_scheme_in_capitals_is_a_web_scheme(vumo, service, signed_in):
    service.reply("GET", "/v1/devices", json={"devices": []})
    signed_in(vumo, service)
    r = vumo.run("devices", env={"VUMO_API": service.origin.replace("http://", "HTTP://")})
    assert (r.code, r.stderr) == (0, "")
    assert sent(service) == [("GET", "/v1/devices")]
