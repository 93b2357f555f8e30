#pragma once

#include "invocation.h"

// `vumo login`: signs in with --phone (prompted for when it holds no digit)
// and the one-time code of --code (requested and prompted for when absent,
// unless --no-prompt stops after the request), then stores the session.
Error cmdLogin(const Invocation& in);

// `vumo logout`: removes the stored credentials, then the conversation; a
// file that is already gone is fine, any other failure to remove one is the
// error (and "Signed out." is not printed).
Error cmdLogout(const Invocation& in);
