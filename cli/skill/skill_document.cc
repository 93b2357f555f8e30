/*
 * Holds the skill document as one raw string literal and hands it out through skillDocument. The
 * text opens with front matter giving the skill's name and description. Markdown sections follow
 * on checking the install, signing in with a code the user reads out, a table pairing everyday
 * wants with commands, how flags and --json behave, and rules for relaying a fare and waiting for
 * the user's explicit yes before booking. Because the literal uses the custom delimiter doc, it
 * may hold quotes, backticks, pipes and backslashes unescaped; only a closing parenthesis followed
 * by doc and a quote would end it early.
 */
#include "skill/skill_document.h"

namespace {

// Agents read this file and nothing else, so every command they need, and the
// rule about spending money, has to stand here in full. The front matter's
// description stays one plain YAML line: no ": " and no " #" inside.
constexpr std::string_view kDocument = R"doc(---
name: vumo
description: Control the user's Vumo smart home and assistant from the terminal with the vumo CLI — switch lights, fans and relays, drive TVs, run scenes and schedules, book and cancel Rapido rides, order via Swiggy, and ask Vumo anything. Use when the user says "vumo …", asks to turn something on or off at home, asks to book a bike, auto or cab, to check a ride, or to manage Vumo schedules or memory.
---

# Vumo CLI

`vumo` talks to the user's Vumo account at https://api.vumo.ai, with the same assistant the Vumo apps, WhatsApp and voice use.
First confirm the tool is installed with `vumo version`.

## Sign in (once)

```sh
vumo whoami --json                               # works? then the user is already signed in
vumo login --phone +91XXXXXXXXXX --no-prompt     # sends a WhatsApp code to that number
vumo login --phone +91XXXXXXXXXX --code 123456   # finishes with the code the user reads out
```
Never guess the code: ask the user for the code from WhatsApp and wait for the answer.

## Everyday use

| Want | Command |
|---|---|
| A fast device command | `vumo do "turn off the kids fan"` |
| Anything conversational: rides, food, TV, schedules, questions | `vumo chat "book a bike ride from Home to Office"` |
| A follow-up to the last turn, e.g. confirming a fare | `vumo chat "haan book karo"` |
| Start a fresh conversation | `vumo chat --new "…"` |
| Boxes and relay states | `vumo devices --json` |
| Scheduled tasks | `vumo schedules --json` |
| Connected skills (Swiggy, Rapido) | `vumo skills` |
| Saved places and preferences | `vumo memory`, `vumo memory add place Home "12 Main Rd, HSR"` |

Add `--json` to any of these when you need to parse the output.
`vumo chat --json` returns `{reply, tools, tool_results, thread_id}`.
Flags are strict: a `--word` the command does not know is refused (exit status 2) and nothing is sent; after `--` every word is text, as in `vumo chat -- "--new user's words"`.

## Rules

- **Rides and orders cost real money.** `vumo chat` first returns the fare or total and asks for
  confirmation: relay it to the user and send the confirmation only after the user explicitly agrees
  (fare → user says yes → `vumo chat "yes, book it"`). Cancel with `vumo chat "cancel my ride"`.
- The captain's details, the ride PIN and a Call captain button arrive on the user's WhatsApp.
- If Rapido is not connected, Vumo starts the one-time sign-in and sends a picture puzzle and an
  OTP to WhatsApp: ask the user to answer there, or relay the user's answers with `vumo chat`.
- Conversation context lasts 30 minutes between `vumo chat` calls; `vumo chat --new` starts afresh.
)doc";

}  // namespace

// kDocument views a string literal with static storage, so the returned view stays valid for the
// whole run and needs no copy; a caller that writes it out passes these exact bytes, from the
// opening front matter line to the trailing line end.
std::string_view skillDocument() { return kDocument; }
