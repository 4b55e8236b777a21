# Runs lupdate over the sources (SOURCES_DIR) into a copy of the catalogue
# (TS) in WORK and fails if any message is left without a finished English
# text: a new or changed Chinese text nobody has translated yet.
cmake_minimum_required(VERSION 3.21)
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
get_filename_component(name "${TS}" NAME)
file(COPY "${TS}" DESTINATION "${WORK}")
execute_process(COMMAND "${LUPDATE}" -silent -source-language zh_CN -target-language en
                        -locations none -no-obsolete -recursive "${SOURCES_DIR}" -ts "${WORK}/${name}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${rc}):\n${out}\n${err}")
endif()
file(READ "${WORK}/${name}" ts)
string(REGEX MATCHALL "<source>[^<]*</source>[ \t\r\n]*<translation type=\"unfinished\"[^>]*>" unfinished "${ts}")
list(LENGTH unfinished count)
if(count GREATER 0)
  string(REPLACE ";" "\n" unfinished "${unfinished}")
  message(FATAL_ERROR "${count} text(s) without English in ${name}:\n${unfinished}")
endif()
string(REGEX MATCHALL "<message" messages "${ts}")
list(LENGTH messages total)
message(STATUS "${name}: all ${total} texts translated")
