#pragma once

#include <string>

// The user's home directory: $HOME when set and non-empty, else the user
// database's entry for this user, else "" (there is none to be found).
std::string homeDir();
