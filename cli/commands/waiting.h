#pragma once

#include "api/request.h"

// `stream` with a small "Thinking..." line on standard error while the
// reply is awaited: from the start of the exchange until the first piece of
// the reply body reaches `sink`, or the exchange ends without one. It is
// drawn only when standard error is a terminal, animated by the transport's
// progress ticks (no thread of its own), and erased completely (blanked,
// the cursor back at the start of the line) before `sink` sees anything or
// the call returns, so nothing of it reaches a pipe or a file.
Streamed streamWaiting(Call call, const BodySink& sink);
