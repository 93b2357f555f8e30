#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "error.h"

// `vumo login`: signs in with --phone (prompted for when it holds no digit)
// and the one-time code of --code (requested and prompted for when absent,
// unless --no-prompt stops after the request), then stores the session.
Error cmdLogin(const std::vector<std::string>& words);

// `vumo logout`: forgets the stored credentials and conversation; never fails.
Error cmdLogout();

// `local` (a localtime_r result) as RFC 3339 to whole seconds with its zone
// offset, "Z" when the offset is zero: 2024-05-01T09:30:00+05:30.
std::string rfc3339Seconds(const std::tm& local);
