# Some files go where Debian's own packages put them when zfn is installed
# into /usr (the package), and where a user's own prefix keeps them
# otherwise. The choice is made when the files are installed, as a package
# is built from a tree configured for any prefix (cpack installs it into
# /usr).
#
#   zfn_install_by_prefix(FILE path [RENAME name] USR folder OTHER folder
#                         [BINDIR_AT_INSTALL])
#
# FILE is installed as NAME (its own name by default) into USR below the
# prefix when the prefix is /usr, else into OTHER below it. With
# BINDIR_AT_INSTALL, @ZFN_INSTALLED_BINDIR@ in it becomes the folder of the
# programs as installed (a systemd unit names its program by its full path).
function(zfn_install_by_prefix)
  cmake_parse_arguments(PARSE_ARGV 0 f "BINDIR_AT_INSTALL" "FILE;RENAME;USR;OTHER" "")
  if(NOT f_RENAME)
    get_filename_component(f_RENAME ${f_FILE} NAME)
  endif()
  set(from ${f_FILE})
  set(configure "")
  if(f_BINDIR_AT_INSTALL)
    set(from ${CMAKE_CURRENT_BINARY_DIR}/installed/${f_RENAME})
    set(configure "
    set(ZFN_INSTALLED_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${f_FILE}\" \"${from}\" @ONLY)")
  endif()
  install(CODE "${configure}
    if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
      set(zfn_folder \"${f_USR}\")
    else()
      set(zfn_folder \"${f_OTHER}\")
    endif()
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/\${zfn_folder}\" TYPE FILE
         RENAME \"${f_RENAME}\" FILES \"${from}\")")
endfunction()
