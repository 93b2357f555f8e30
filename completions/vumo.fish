# fish completion for vumo: command words (also after help), memory actions
# and kinds, --harness values and each command's flags, --help among them.

set -l vumo_commands login logout whoami me devices boxes do chat ask ride schedules skills memory install-skill mcp version help

complete -c vumo -f
complete -c vumo -n "not __fish_seen_subcommand_from install-skill logout mcp version help" -l json -d 'Machine-readable output (for scripts and AI agents)'

complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a login -d 'Sign in by phone number and one-time code'
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a logout -d 'Forget the stored sign-in and conversation'
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a 'whoami me' -d 'Show the signed-in account'
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a 'devices boxes' -d 'List boxes, relays and their state'
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a do -d 'Fast device command ("fan off")'
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a 'chat ask ride' -d 'Talk to the assistant'
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a schedules -d 'List scheduled tasks'
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a skills -d 'List skills and whether they are connected'
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a memory -d 'Saved places, preferences and notes'
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a install-skill -d 'Install the skill document for AI coding agents'
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a mcp -d "Serve the account's tools to AI agents (MCP)"
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a version -d 'Print the version'
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -a help -d 'Print the usage, or the help of a command'
complete -c vumo -n "not __fish_seen_subcommand_from $vumo_commands" -s h -l help -d 'Print the usage'
complete -c vumo -n "__fish_seen_subcommand_from $vumo_commands; and not __fish_seen_subcommand_from help" -s h -l help -d 'Show the help of the command and do nothing else'

# After help, one command word: the one whose help is printed.
function __vumo_wants_help_topic
    set -l words (string match -v -- --json (commandline -opc))
    test (count $words) -eq 2; and test "$words[2]" = help
end
complete -c vumo -n __vumo_wants_help_topic -a 'login logout whoami me devices boxes do chat ask ride schedules skills memory install-skill mcp version' -d 'Command'

complete -c vumo -n "__fish_seen_subcommand_from login" -l phone -x -d 'Phone number (+91XXXXXXXXXX)'
complete -c vumo -n "__fish_seen_subcommand_from login" -l code -x -d 'One-time code'
complete -c vumo -n "__fish_seen_subcommand_from login" -l no-prompt -d 'Have the code sent, then stop'

complete -c vumo -n "__fish_seen_subcommand_from chat ask ride" -l new -d 'Start a fresh conversation'
complete -c vumo -n "__fish_seen_subcommand_from chat ask ride" -l events -d 'Print each event as a line of JSON as it comes, then a result line (failures too)'

complete -c vumo -n "__fish_seen_subcommand_from install-skill" -l harness -x -a 'claude-code codex all' -d 'Agent harness'
complete -c vumo -n "__fish_seen_subcommand_from install-skill" -l print -d 'Also print the skill document'

complete -c vumo -n "__fish_seen_subcommand_from mcp" -l read-only -d 'Offer only the tools that change nothing'
complete -c vumo -n "__fish_seen_subcommand_from mcp" -l tools -x -a 'whoami list_devices device_command chat list_schedules list_skills list_memory add_memory forget_memory sign_in' -d 'Offer only these tools (comma-separated)'

set -l memory_actions list ls add set forget delete rm
complete -c vumo -n "__fish_seen_subcommand_from memory; and not __fish_seen_subcommand_from $memory_actions" -a 'list ls' -d 'List saved items'
complete -c vumo -n "__fish_seen_subcommand_from memory; and not __fish_seen_subcommand_from $memory_actions" -a 'add set' -d 'Save an item: kind, key, value'
complete -c vumo -n "__fish_seen_subcommand_from memory; and not __fish_seen_subcommand_from $memory_actions" -a 'forget delete rm' -d 'Forget an item by id'
# The kind is the word right after add or set; --json may stand anywhere.
function __vumo_wants_memory_kind
    set -l words (string match -v -- --json (commandline -opc))
    test (count $words) -eq 3; and test "$words[2]" = memory; and contains -- $words[3] add set
end
complete -c vumo -n __vumo_wants_memory_kind -a 'place preference note' -d 'Kind'
