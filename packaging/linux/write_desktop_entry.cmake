# Runs at install time (the prefix is only final when `cmake --install --prefix` runs): writes
# the menu entry with the installed program's absolute path, since a desktop session's PATH often
# lacks ~/.local/bin. Expects TALLYHORN_APP_ID, TALLYHORN_ENTRY_TEMPLATE, TALLYHORN_BINDIR and
# TALLYHORN_DATADIR (relative to the prefix, or absolute).
foreach(_dir BINDIR DATADIR)
  if(IS_ABSOLUTE "${TALLYHORN_${_dir}}")
    set(_${_dir} "${TALLYHORN_${_dir}}")
  else()
    set(_${_dir} "${CMAKE_INSTALL_PREFIX}/${TALLYHORN_${_dir}}")
  endif()
endforeach()
set(_bin "${_BINDIR}/tallyhorn")
if(_bin MATCHES "[\n\r]")
  message(FATAL_ERROR "The install path cannot stand in a desktop entry: ${_bin}")
endif()
# Exec quoting: inside the quotes a backslash goes before " ` $ and \; then, as in every string
# value, each backslash is doubled; a literal % is written %%.
set(_quoted "")
string(LENGTH "${_bin}" _length)
math(EXPR _last "${_length} - 1")
foreach(_i RANGE 0 ${_last})
  string(SUBSTRING "${_bin}" ${_i} 1 _c)
  if(_c STREQUAL "\"" OR _c STREQUAL "`" OR _c STREQUAL "$" OR _c STREQUAL "\\")
    string(APPEND _quoted "\\")
  endif()
  string(APPEND _quoted "${_c}")
endforeach()
string(REPLACE "\\" "\\\\" _quoted "${_quoted}")
string(REPLACE "%" "%%" _quoted "${_quoted}")
set(EXEC "\"${_quoted}\"")
string(REPLACE "\\" "\\\\" TRY_EXEC "${_bin}")
set(_entry "$ENV{DESTDIR}${_DATADIR}/applications/${TALLYHORN_APP_ID}.desktop")
message(STATUS "Installing: ${_entry}")
configure_file("${TALLYHORN_ENTRY_TEMPLATE}" "${_entry}" @ONLY)
