# korvo_web_process_module(<target>): a module the engine loads into its own web process.
#
# The web process is the engine's program, not ours, and is not built with AddressSanitizer. An
# AddressSanitizer module cannot load there: its runtime must be the first library of the process, so
# the load aborts the web process (the page never gets its bridge). Preloading the runtime into the web
# process would instrument the whole engine instead, whose allocator reserves address space far beyond
# what the sanitizer's shadow memory tolerates and whose process-lifetime allocations flood the leak
# report. So in a sanitizer build these modules keep only UndefinedBehaviorSanitizer, whose runtime
# loads late into any process and reports to the web process's standard error.
function(korvo_web_process_module target)
  if(NOT KORVO_SANITIZE)
    return()
  endif()
  foreach(property COMPILE_OPTIONS LINK_OPTIONS)
    get_target_property(options ${target} ${property})
    if(options)
      list(REMOVE_ITEM options ${KORVO_SANITIZE_COMPILE_FLAGS} ${KORVO_SANITIZE_LINK_FLAGS})
      set_property(TARGET ${target} PROPERTY ${property} ${options})
    endif()
  endforeach()
  target_compile_options(${target} PRIVATE -fsanitize=undefined -fno-sanitize-recover=undefined)
  target_link_options(${target} PRIVATE -fsanitize=undefined)
endfunction()
