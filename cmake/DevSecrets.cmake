# Development secrets, generated once into the build tree: a passwordless Minisign key pair for signing
# dev releases, and a CA with a certificate for localhost that the local web-app and update servers use.
# The CA file becomes KORVO_EXTRA_CA_FILE, the public key KORVO_UPDATER_PUBKEY.

# Another build can share a dev build's secrets (the demo signs its newer release with the same key).
set(KORVO_DEV_DIR "${CMAKE_BINARY_DIR}/dev-secrets" CACHE PATH "Where the development key and CA live")
file(MAKE_DIRECTORY "${KORVO_DEV_DIR}")

find_program(MINISIGN minisign REQUIRED)
find_program(OPENSSL openssl REQUIRED)

if(NOT EXISTS "${KORVO_DEV_DIR}/minisign.pub")
  execute_process(
    COMMAND "${MINISIGN}" -G -W -f -p "${KORVO_DEV_DIR}/minisign.pub" -s "${KORVO_DEV_DIR}/minisign.key"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "could not generate the development signing key: ${err}")
  endif()
endif()

if(NOT EXISTS "${KORVO_DEV_DIR}/server.crt")
  set(openssl_steps
    "req -x509 -newkey rsa:2048 -nodes -days 3650 -subj /CN=Korvo-Dev-CA -keyout ca.key -out ca.crt -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
    "req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout server.key -out server.csr"
    "x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 3650 -out server.crt -extfile server.ext")
  file(WRITE "${KORVO_DEV_DIR}/server.ext"
    "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
  foreach(step ${openssl_steps})
    separate_arguments(args UNIX_COMMAND "${step}")
    execute_process(COMMAND "${OPENSSL}" ${args} WORKING_DIRECTORY "${KORVO_DEV_DIR}"
      RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "could not generate the development CA (openssl ${step}): ${err}")
    endif()
  endforeach()
endif()

file(READ "${KORVO_DEV_DIR}/minisign.pub" dev_pubkey_file)
execute_process(COMMAND base64 -w0 "${KORVO_DEV_DIR}/minisign.pub" OUTPUT_VARIABLE dev_pubkey_b64
  OUTPUT_STRIP_TRAILING_WHITESPACE)

if("${KORVO_UPDATER_PUBKEY}" STREQUAL "")
  set(KORVO_UPDATER_PUBKEY "${dev_pubkey_b64}" CACHE STRING "" FORCE)
endif()
if("${KORVO_EXTRA_CA_FILE}" STREQUAL "")
  set(KORVO_EXTRA_CA_FILE "${KORVO_DEV_DIR}/ca.crt" CACHE FILEPATH "" FORCE)
endif()
