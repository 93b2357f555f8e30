/*
 * Runs install-skill, printing the result lines even when installing failed, and returning that
 * error before --print shows the document.
 */
#include "commands/install_skill.h"

#include "skill/install_skill.h"
#include "skill/skill_document.h"
#include "term/io.h"

Error cmdInstallSkill(const Invocation& in) {
  const InstallResult r = installSkill(in.flags.value("--harness"));
  writeOut(installedLines(r));
  if (r.error) return r.error;
  if (in.flags.has("--print")) writeOut(skillDocument());
  return {};
}
