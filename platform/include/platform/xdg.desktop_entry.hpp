#pragma once
// Desktop entries: how an argument is written in an Exec value.
#include <string>
#include <string_view>

namespace platform {

// One argument of an Exec value, before the general escaping of string values (which a key-file
// writer adds: each backslash doubled). An argument holding a reserved character (space, tab,
// newline, " ' \ > < ~ | & ; $ * ? # ( ) `), another control character, or nothing at all is put in
// double quotes, with " ` $ and \ escaped by a backslash; any other argument goes in bare, because
// launchers that split the line at blanks without reading quotes (xdg-open without a desktop session)
// would take quotes as part of the program's name. A % is doubled either way, so it never reads as a
// field code.
std::string exec_argument(std::string_view argument);

}  // namespace platform
