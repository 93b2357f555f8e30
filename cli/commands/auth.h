#pragma once

#include "invocation.h"

// `vumo login`: signs in with --phone (prompted for when it holds no digit)
// and the one-time code of --code (requested and prompted for when absent,
// unless --no-prompt stops after the request), then stores the session.
Error cmdLogin(const Invocation& in);

// `vumo logout`: forgets the stored credentials and conversation; never fails.
Error cmdLogout(const Invocation& in);
