#include "commands/install_skill.h"

#include "args.h"
#include "skill/install_skill.h"
#include "skill/skill_document.h"
#include "term/io.h"

Error cmdInstallSkill(const Invocation& in) {
  const std::vector<std::string>& words = in.words;
  const InstallResult r = installSkill(flagValue(words, "--harness"));
  writeOut(installedLines(r));
  if (r.error) return r.error;
  if (hasSwitch(words, "--print")) writeOut(skillDocument());
  return {};
}
