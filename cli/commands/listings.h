#pragma once

#include <string_view>

#include "api/request.h"
#include "commands/show.h"
#include "invocation.h"

// `vumo whoami` (`me`): prints the signed-in account's reply re-indented,
// then, when standard error is a terminal, askedNote there: a person sees
// which service the account belongs to, and pipes and logs stay as they were.
Error cmdWhoami(const Invocation& in);

// "(asked <origin>)" and a line end, a password in the origin masked.
std::string askedNote(std::string_view origin);

// `vumo schedules`: prints the scheduled tasks.
Error cmdSchedules(const Invocation& in);

// `vumo skills`: prints the skills and whether each is connected.
Error cmdSkills(const Invocation& in);

// The signed-in account: GET /v1/me.
Reply fetchAccount();

// The scheduled tasks: GET /v1/schedules.
Reply fetchSchedules();

// The skills and their connection state: GET /v1/skills.
Reply fetchSkills();

// An account reply re-indented, in either output form.
void showAccount(std::string_view reply, Output output, ServiceText form, BlockWriter& out);

// A schedules reply one task a line ("No scheduled tasks." for none), or
// re-indented without a line end when it does not decode; re-indented with
// one in JSON mode.
void showSchedules(std::string_view reply, Output output, ServiceText form, BlockWriter& out);

// A skills reply one skill a line with its connection state (nothing for
// none), or re-indented without a line end when it does not decode;
// re-indented with one in JSON mode.
void showSkills(std::string_view reply, Output output, ServiceText form, BlockWriter& out);
