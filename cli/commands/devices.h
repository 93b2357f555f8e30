#pragma once

#include "invocation.h"

// `vumo devices`: prints each box with its online state and, under it, its
// named relays 1 to 8 with their states; the reply re-indented in JSON mode
// or when it holds no list of boxes.
Error cmdDevices(const Invocation& in);

// `vumo do`: sends the words, joined with spaces, as one device command and prints the service's
// answer (the reply re-indented in JSON mode); an all-blank text is a usage
// error and sends nothing.
Error cmdDo(const Invocation& in);
