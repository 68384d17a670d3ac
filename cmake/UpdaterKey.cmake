# korvo_check_updater_pubkey(<text> <work folder>): stops the configure step unless <text> is the Base64
# text of a Minisign public-key file. Also runs alone, for the build's own tests:
#   cmake -DKORVO_UPDATER_PUBKEY=<text> -DWORK=<folder> -P cmake/UpdaterKey.cmake
#
# Decoded, the file is an untrusted comment and the key line ("Ed", the key's identifier and the key, in
# Base64). The comment names the identifier in hexadecimal without leading zeros, so the file's length,
# and the Base64 text's, vary from key to key.
function(korvo_check_updater_pubkey text work)
  file(WRITE "${work}/updater_pubkey.base64" "${text}")
  execute_process(COMMAND base64 -d INPUT_FILE "${work}/updater_pubkey.base64"
    OUTPUT_VARIABLE key_file RESULT_VARIABLE decoded ERROR_QUIET)
  if(NOT decoded EQUAL 0 OR NOT key_file MATCHES "^untrusted comment: [^\n]*\nRW[A-Za-z0-9+/]+\n?$")
    message(FATAL_ERROR "KORVO_UPDATER_PUBKEY must be the Base64 text of a Minisign public-key file")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  korvo_check_updater_pubkey("${KORVO_UPDATER_PUBKEY}" "${WORK}")
endif()
