# Copies the data folder beside the executable: every file when it changed,
# except the settings file, which is copied only when it is not there yet.
file(GLOB_RECURSE files RELATIVE ${SOURCE} ${SOURCE}/*)
foreach(f IN LISTS files)
  set(to ${DESTINATION}/${f})
  if(f STREQUAL "config.ini" AND EXISTS ${to})
    continue()
  endif()
  get_filename_component(dir ${to} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${SOURCE}/${f} ${to} ONLY_IF_DIFFERENT)
endforeach()
