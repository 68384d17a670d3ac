# What the Linux backend adds to Korvo.app: the PNG icons for the desktop's icon theme (korvo --integrate),
# and the command bridge's web extension, found by the shell relative to Contents/MacOS.
add_custom_command(TARGET korvo POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle_dir}/Contents/Resources/icons
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PROJECT_SOURCE_DIR}/icons/32x32.png ${PROJECT_SOURCE_DIR}/icons/128x128.png
          ${PROJECT_SOURCE_DIR}/icons/128x128@2x.png ${bundle_dir}/Contents/Resources/icons/
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bundle_dir}/Contents/Frameworks/shell-webext
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:shell_webext> ${bundle_dir}/Contents/Frameworks/shell-webext/
  COMMENT "Adding the icons and the web extension to Korvo.app")
add_dependencies(korvo shell_webext)
