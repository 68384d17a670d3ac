#pragma once
// Running a command with administrator rights. The request comes as one AppleScript statement of
// exactly this form, the only one accepted:
//   do shell script "<command, with \ and " escaped by a backslash>" with administrator privileges
// Here the command is taken out of the statement again and run by /bin/sh through pkexec, so polkit
// asks the user for an administrator's password.
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/expected.hpp"

namespace platform {

// The shell command held by the statement, unescaped; fails for any other text.
common::result<std::string> admin_script_command(std::string_view script);

// Runs the statement's command with elevated rights and waits for it. Fails as `invalid` when the
// statement is not of the accepted form (with admin_script_command's text), as `permission` when no
// elevation can be had (no pkexec, no polkit, no agent, the user cancelled) and as `state` when the
// command itself fails; the cause holds the system's error, pkexec's answer or the exit status.
common::result<void> run_admin_script(std::string_view script);

}  // namespace platform
