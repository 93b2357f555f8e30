#pragma once

#include <string_view>

#include "api/request.h"
#include "commands/show.h"
#include "invocation.h"

// `vumo devices`: prints each box with its online state and, under it, its
// named relays 1 to 8 with their states; the reply re-indented in JSON mode
// or when it holds no list of boxes.
Error cmdDevices(const Invocation& in);

// `vumo do`: sends the words, joined with spaces, as one device command and
// prints the service's answer (the reply re-indented in JSON mode); with no
// words the command comes from standard input when that is not a terminal
// (as chat's message does). An all-blank text is a usage error and sends
// nothing; blank words never read standard input.
Error cmdDo(const Invocation& in);

// The boxes and their relays: GET /v1/devices.
Reply fetchDevices();

// Each box with its online state and its named relays, or the reply
// re-indented in JSON mode or when it holds no list of boxes.
void showDevices(std::string_view reply, Output output, ServiceText form, BlockWriter& out);

// Sends `text` as one device command (POST /v1/voice/turn); an all-blank
// text is a usage error and sends nothing.
Reply sendDeviceCommand(std::string_view text);

// The service's answer to a device command and a line end, or the reply
// re-indented in JSON mode.
void showDeviceAnswer(std::string_view reply, Output output, ServiceText form, BlockWriter& out);
