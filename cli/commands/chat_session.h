#pragma once

#include <string>

#include "error.h"
#include "state/convo.h"
#include "state/wall_time.h"

// A conversation on a terminal (`vumo chat` with no message, standard input
// and output both terminals): a prompt, each line typed sent as one message
// of the thread, its reply streamed as a one-shot chat streams it, and the
// conversation file recorded after every exchange. Each exchange is a
// one-shot chat's, the thread taken from the conversation file; with
// Start::Fresh the file is passed over until an exchange has recorded the
// new thread.
//
// It opens with openingLine on standard error, so that a person knows
// whether a "yes" typed now answers something said earlier.
//
// Keys typed while a reply shows are not echoed into it: they wait for the
// next prompt, where they show as if typed there (LineEditor).
//
// It ends with success on Ctrl-D or a second Ctrl-C on an empty line, or on
// a line "exit" or "quit". A failed exchange is reported ("vumo: <error>"
// on standard error) and the prompt comes back; a session that is not, or
// no longer, signed in ends with that error.
Error runConversation(Start startAs);

// The line a conversation opens with, `memory` being what its first
// exchange continues and `now` the time: "New conversation." when it
// carries no thread or history, else "Continuing the conversation from <N>
// minutes ago (`vumo chat --new` starts afresh)." (whole minutes; "1
// minute", "less than a minute"); then " Ctrl-D leaves." and a line end.
std::string openingLine(const Convo& memory, const WallTime& now);
