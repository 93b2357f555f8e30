#pragma once

#include <string_view>

#include "error.h"
#include "output.h"

// `vumo devices`: prints each box with its online state and, under it, its
// named relays 1 to 8 with their states; the reply re-indented in JSON mode
// or when it holds no list of boxes.
Error cmdDevices(Output output);

// `vumo do`: sends `text` as one device command and prints the service's
// answer (the reply re-indented in JSON mode); an all-blank text is a usage
// error and sends nothing.
Error cmdDo(std::string_view text, Output output);
