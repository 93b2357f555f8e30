#pragma once

// Lets `signo` act as it does by default, from inside a handler of it: the
// program ends, or stops until continued, and the call then returns. The
// caller installs its own handler again afterwards. Async-signal-safe.
void actAsByDefault(int signo);
