#pragma once

#include "error.h"
#include "state/convo.h"

// A conversation on a terminal (`vumo chat` with no message, standard input
// and output both terminals): a prompt, each line typed sent as one message
// of the thread, its reply streamed as a one-shot chat streams it, and the
// conversation file recorded after every exchange. Each exchange is a
// one-shot chat's, the thread taken from the conversation file; with
// Start::Fresh the file is passed over until an exchange has recorded the
// new thread.
//
// It ends with success on Ctrl-D or a second Ctrl-C on an empty line, or on
// a line "exit" or "quit". A failed exchange is reported ("vumo: <error>"
// on standard error) and the prompt comes back; a session that is not, or
// no longer, signed in ends with that error.
Error runConversation(Start startAs);
