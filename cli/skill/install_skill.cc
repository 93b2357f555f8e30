#include "skill/install_skill.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "core/files.h"
#include "core/home.h"
#include "core/path.h"
#include "output.h"
#include "skill/skill_document.h"

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

// Only the Kelvin sign lower-cases from beyond ASCII into an ASCII letter (k),
// and no id holds a k, so an ASCII fold selects exactly what a full one would.
std::string lowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The mode the document gets at `file`: that of the file it replaces, so a
// user who narrowed it keeps that, else kFileMode less the umask, as a file
// created in place would get.
mode_t documentMode(const std::string& file) {
  struct stat st;
  if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return kFileMode & ~mask;
}

// Writes the document into `h`'s skill folder and reports where it went.
Error installFor(const Harness& h) {
  const std::string folder = joinPath({h.dir, "vumo"});
  const std::string file = joinPath({folder, "SKILL.md"});
  if (Error e = makeDirs(folder, kFolderMode)) return e;
  // A folder in the file's place is reported as opening it would, before a
  // temporary file is written beside it only to fail the rename.
  struct stat st;
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return osError("open", file, EISDIR);
  if (Error e = writeFileAtomic(file, skillDocument(), documentMode(file))) return e;
  writeOut("installed vumo skill for " + h.id + " → " + file + "\n");
  return {};
}

}  // namespace

std::vector<Harness> harnesses() {
  const std::string home = homeDir();
  return {
      {"claude-code", joinPath({home, ".claude", "skills"})},
      {"codex", joinPath({home, ".agents", "skills"})},
  };
}

Error cmdInstallSkill(const Invocation& in) {
  std::string choice = lowerAscii(in.flags.value("--harness"));
  if (choice.empty()) choice = "all";
  int installed = 0;
  for (const Harness& h : harnesses()) {
    if (choice != "all" && choice != h.id) continue;
    if (Error e = installFor(h)) return e;
    ++installed;
  }
  if (installed == 0) return fail("unknown --harness (use claude-code, codex or all)");
  if (in.flags.has("--print")) writeOut(skillDocument());
  return {};
}
