#pragma once

#include "invocation.h"

// `vumo install-skill`: writes the skill document for the harnesses chosen by
// --harness (all when absent or empty) and prints one line for each; with
// --print, then prints the document itself.
Error cmdInstallSkill(const Invocation& in);
