# korvo_embed_text(<target> <symbol> <file>): compiles <file>'s text into <target> as
# `inline constexpr std::string_view <symbol>`, from the generated header "embedded/<symbol>.hpp".
function(korvo_embed_text target symbol file)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/embedded_text)
  set(header ${folder}/embedded/${symbol}.hpp)
  # The header names its source relative to the tree, so that it is the same in every checkout.
  file(RELATIVE_PATH source_name ${PROJECT_SOURCE_DIR} ${file})
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${file} -DSOURCE_NAME=${source_name} -DOUTPUT=${header} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${file} ${PROJECT_SOURCE_DIR}/cmake/embed_text.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${header})
  target_include_directories(${target} PRIVATE ${folder})
endfunction()
