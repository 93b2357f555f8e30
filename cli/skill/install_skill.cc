#include "skill/install_skill.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "core/files.h"
#include "core/home.h"
#include "core/path.h"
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

// Writes the document into `h`'s skill folder at `file`.
Error installFor(const Harness& h, const std::string& file) {
  const std::string folder = joinPath({h.dir, "vumo"});
  if (Error e = makeDirs(folder, kFolderMode)) return e;
  // A folder in the file's place is reported as opening it would, before a
  // temporary file is written beside it only to fail the rename.
  struct stat st;
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return osError("open", file, EISDIR);
  return writeFileAtomic(file, skillDocument(), documentMode(file));
}

}  // namespace

std::vector<Harness> harnesses() {
  const std::string home = homeDir();
  return {
      {"claude-code", joinPath({home, ".claude", "skills"})},
      {"codex", joinPath({home, ".agents", "skills"})},
  };
}

InstallResult installSkill(std::string_view choice) {
  std::string chosen = lowerAscii(std::string(choice));
  if (chosen.empty()) chosen = "all";
  InstallResult r;
  for (const Harness& h : harnesses()) {
    if (chosen != "all" && chosen != h.id) continue;
    const std::string file = joinPath({joinPath({h.dir, "vumo"}), "SKILL.md"});
    if ((r.error = installFor(h, file))) return r;
    r.installed.push_back({h.id, file});
  }
  if (r.installed.empty()) r.error = fail("unknown --harness (use claude-code, codex or all)");
  return r;
}

std::string installedLines(const InstallResult& r) {
  std::string lines;
  for (const Installed& i : r.installed) {
    lines += "installed vumo skill for " + i.harness + " → " + i.file + "\n";
  }
  return lines;
}
