# Run by `cmake --install`: writes the launcher's entry with the program's absolute path under
# the prefix of this install (which --prefix may change after configuring), quoted as the
# desktop entry format asks, and puts it in share/applications. Expects SORBELIN_ENTRY_TEMPLATE,
# SORBELIN_ENTRY_WORK (a folder of the build), SORBELIN_BINDIR and SORBELIN_DATADIR.

function(sorbelin_under_prefix dir out)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

sorbelin_under_prefix("${SORBELIN_BINDIR}" bindir)
sorbelin_under_prefix("${SORBELIN_DATADIR}" datadir)
set(program "${bindir}/sorbelin")

# A desktop refuses an entry with a control character in a value; a backslash escape would not
# do inside Exec's quotes.
string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127 controls)
string(REGEX MATCH "[${controls}]" control "${program}")
if(control)
  message(FATAL_ERROR "The launcher entry cannot name a program whose path holds a control character: ${program}")
endif()

# Exec: the path in double quotes, with ", `, $ and \ escaped by a backslash and % doubled (it
# is no field code); then, as for every string value, each backslash written twice.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" SORBELIN_EXEC "\"${quoted}\"")
string(REPLACE "\\" "\\\\" SORBELIN_TRY_EXEC "${program}")

set(entry "${SORBELIN_ENTRY_WORK}/com.orvendale.kib.desktop")
configure_file("${SORBELIN_ENTRY_TEMPLATE}" "${entry}" @ONLY)
file(INSTALL DESTINATION "${datadir}/applications" TYPE FILE FILES "${entry}")
