# Where the compiler runs through ccache (CMAKE_<LANG>_COMPILER_LAUNCHER),
# ccache caches the compilations that use precompiled headers only with
# these sloppiness settings (no source of the project uses __DATE__ or
# __TIME__); they are set for the project's compilations only.
foreach(lang C CXX)
  set(launcher ${CMAKE_${lang}_COMPILER_LAUNCHER})
  if(launcher)
    list(GET launcher 0 first)
    get_filename_component(first_name "${first}" NAME)
    if(first_name STREQUAL "ccache")
      set(CMAKE_${lang}_COMPILER_LAUNCHER
          env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${launcher})
    endif()
  endif()
endforeach()
