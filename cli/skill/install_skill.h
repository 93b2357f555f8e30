#pragma once

#include <string>
#include <vector>

#include "invocation.h"

// An agent harness that reads skills: the name `--harness` selects it by and
// the folder it looks for skills in.
struct Harness {
  std::string id;
  std::string dir;
};

// The known harnesses in install order (claude-code, codex), their skills
// folders under the home directory as it is at this call.
std::vector<Harness> harnesses();

// `vumo install-skill`: writes the skill document for the harnesses chosen by
// --harness (all when absent or empty) and prints one line for each; with
// --print, then prints the document itself.
Error cmdInstallSkill(const Invocation& in);
