#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// An agent harness that reads skills: the name `--harness` selects it by and
// the folder it looks for skills in.
struct Harness {
  std::string id;
  std::string dir;
};

// The known harnesses in install order (claude-code, codex), their skills
// folders under the home directory as it is at this call.
std::vector<Harness> harnesses();

// Where the document went for one harness.
struct Installed {
  std::string harness;
  std::string file;
};

// The harnesses installed for, in order, and the error that stopped the
// rest (empty when all went well).
struct InstallResult {
  std::vector<Installed> installed;
  Error error;
};

// Writes the skill document for the harness `choice` names (its id, any
// letter case; "" or "all" for every one). An unknown choice is an error.
InstallResult installSkill(std::string_view choice);

// One line for each harness installed for, with a line end.
std::string installedLines(const InstallResult& r);
