# Some files go where Debian's own packages put them when zfn is installed
# into /usr (the package), and where a user's own prefix keeps them
# otherwise. The choice is made when the files are installed, as a package
# is built from a tree configured for any prefix (cpack installs it into
# /usr).
#
#   zfn_install_by_prefix(FILE path [RENAME name] USR folder OTHER folder)
#
# FILE is installed as NAME (its own name by default) into USR below the
# prefix when the prefix is /usr, else into OTHER below it.
function(zfn_install_by_prefix)
  cmake_parse_arguments(PARSE_ARGV 0 f "" "FILE;RENAME;USR;OTHER" "")
  if(NOT f_RENAME)
    get_filename_component(f_RENAME ${f_FILE} NAME)
  endif()
  install(CODE "
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(zfn_folder \"${f_USR}\")
    else()
      set(zfn_folder \"${f_OTHER}\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${zfn_folder}\" TYPE FILE
         RENAME \"${f_RENAME}\" FILES \"${f_FILE}\")")
endfunction()
