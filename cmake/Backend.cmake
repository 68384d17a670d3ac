# korvo_include_backend(): includes the calling folder's list for the chosen backend,
# <folder>/${KORVO_BACKEND}.cmake, which names the folder's backend files and the libraries only they
# use. A folder without such a list for the chosen backend stops the configure step.
macro(korvo_include_backend)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${KORVO_BACKEND}.cmake)
    file(RELATIVE_PATH korvo_backend_list ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/${KORVO_BACKEND}.cmake)
    message(FATAL_ERROR "KORVO_BACKEND is `${KORVO_BACKEND}`, but there is no ${korvo_backend_list} naming "
                        "this folder's files for that backend (backends: ${KORVO_BACKENDS})")
  endif()
  include(${CMAKE_CURRENT_SOURCE_DIR}/${KORVO_BACKEND}.cmake)
endmacro()
