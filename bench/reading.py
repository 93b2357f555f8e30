#!/usr/bin/python3
"""Times the local service's reading of a message, and its whole reply, on
messages of 1,000, 2,000 and 4,000 characters (the longest a chat message or a
device command may be) in the shapes that once took time in the square of
their length: comma pieces of a ride's address, a run of take-backs, device
parts joined by commas, a remembered fact with a long run of spaces, and a
route padded with full stops. Each figure is the median CPU time of many
runs, so other work on the machine shows little; reading in linear time shows
as a 4,000-character time about four times the 1,000-character one.

    bench/reading.py [runs]        default 31 runs of each

Target: each 4,000-character message read in well under 50 ms.
"""

import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "devservice"))

import vumo_reading as reading  # noqa: E402
from vumo_local import LocalVumo, Thread, _assistant, _new_account  # noqa: E402

SIZES = (1000, 2000, 4000)

# Each shape: a start, then a piece repeated to the size.
SHAPES = {
    "ride address, comma pieces": ("book a bike ride to a", ",b"),
    "take-backs": ("turn off the fan", ", no"),
    "device parts": ("", "fan off, hall light on, "),
    "remembered fact, spaces": ("remember my gym", " "),
    "route, full stops": ("book a cab from home to office", "."),
}


def message(shape, size):
    start, piece = SHAPES[shape]
    body = start + piece * ((size - len(start)) // len(piece) + 1)
    return body[:size - 1] + "x"  # ends in a letter: nothing trims the run away


def median_ms(action, runs):
    times = []
    for _ in range(runs):
        began = time.process_time()
        action()
        times.append(time.process_time() - began)
    return statistics.median(times) * 1000


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 31
    app = LocalVumo(console=lambda line: None)
    words = _new_account("+919876543210", app).device_words

    def reply(text):
        account = _new_account("+919876543210", app)  # a fresh home each time
        _assistant(app, account, Thread(1), reading.read_message(text, words))

    print(f"{'message':28} {'chars':>5} {'read ms':>8} {'reply ms':>9}")
    worst = {}
    for shape in SHAPES:
        for size in SIZES:
            text = message(shape, size)
            read = median_ms(lambda: reading.read_message(text, words), runs)
            whole = median_ms(lambda: reply(text), runs)
            worst[size] = max(worst.get(size, 0), read)
            print(f"{shape:28} {size:5} {read:8.2f} {whole:9.2f}")
    print(f"slowest read at 4,000 characters: {worst[4000]:.2f} ms "
          f"({worst[4000] / worst[1000]:.1f} times the slowest at 1,000)")


if __name__ == "__main__":
    main()
