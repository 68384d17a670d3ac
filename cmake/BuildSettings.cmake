# Checks and fills the compiled-in build settings.

if(KORVO_RELEASE)
  foreach(setting KORVO_WEBAPP_HOST KORVO_UPDATE_HOST KORVO_UPDATER_PUBKEY)
    if("${${setting}}" STREQUAL "")
      message(FATAL_ERROR "A release build needs ${setting}")
    endif()
  endforeach()
  if(NOT "${KORVO_EXTRA_CA_FILE}" STREQUAL "")
    message(FATAL_ERROR "A release build trusts only the system's certificates: KORVO_EXTRA_CA_FILE must be empty")
  endif()
  if(KORVO_DEV_SECRETS)
    message(FATAL_ERROR "A release build does not use the development key and CA")
  endif()
endif()

if(KORVO_DEV_SECRETS)
  include(DevSecrets)
endif()

foreach(setting KORVO_WEBAPP_HOST KORVO_UPDATE_HOST KORVO_UPDATER_PUBKEY)
  if("${${setting}}" STREQUAL "")
    message(FATAL_ERROR "${setting} is not set: configure with a preset (cmake --preset dev)")
  endif()
endforeach()

include(UpdaterKey)
korvo_check_updater_pubkey("${KORVO_UPDATER_PUBKEY}" "${CMAKE_BINARY_DIR}")
