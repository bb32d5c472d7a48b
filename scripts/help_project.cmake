# Makes the Qt help project of the program from the help topics kept beside
# the windows (src/<subsystem>/ui/help/*.html) and the general topics
# (src/app/help/*.html): copies them into OUT and writes OUT/Orvanta.qhp.
#
#   cmake -DSRC=<source>/src -DOUT=<folder> -P help_project.cmake
#
# A topic page named by a number is the help topic of that number (the
# windows' help topic numbers); overview.html is topic 0. Its <title> names it
# in the contents and the index, and <meta name="keywords" content="a; b">
# adds index entries. The contents list the overview, the guides
# (guide-*.html, in name order), the other general pages (by title) and then
# every window's topic by title. A topic marked <meta name="contents"
# content="no"> (the topic of a window no user can open in this version) is
# left out of the contents and the index; F1 in its window still finds it by
# the name of its page.
cmake_policy(SET CMP0054 NEW)
file(GLOB window_topics ${SRC}/*/ui/help/*.html)
file(GLOB general_topics ${SRC}/app/help/*.html)
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})

set(files "")
set(keywords "")
set(guides "")
set(general_entries "")
set(window_entries "")
foreach(path IN LISTS general_topics window_topics)
  get_filename_component(name ${path} NAME)
  get_filename_component(stem ${path} NAME_WE)
  if(EXISTS ${OUT}/${name})
    message(FATAL_ERROR "two help topics are called ${name}")
  endif()
  file(COPY ${path} DESTINATION ${OUT})
  file(READ ${path} text)
  # "&amp;" would split the CMake lists below at its semicolon.
  string(REPLACE "&amp;" "@AMP@" text "${text}")
  string(REGEX MATCH "<title>([^<]*)</title>" found "${text}")
  if(NOT found)
    message(FATAL_ERROR "${path} has no <title>")
  endif()
  set(title "${CMAKE_MATCH_1}")
  set(listed TRUE)
  if(text MATCHES "<meta name=\"contents\" content=\"no\"")
    set(listed FALSE)
  endif()
  set(id "")
  if(stem MATCHES "^[0-9]+$")
    set(id "topic${stem}")
  elseif(stem STREQUAL "overview")
    set(id "topic0")
  endif()
  string(APPEND files "      <file>${name}</file>\n")
  if(NOT listed)
    if(NOT stem MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${path}: only a window's topic can be left out of the contents")
    endif()
    continue()
  endif()
  if(id)
    string(APPEND keywords "      <keyword name=\"${title}\" id=\"${id}\" ref=\"${name}\"/>\n")
  else()
    string(APPEND keywords "      <keyword name=\"${title}\" ref=\"${name}\"/>\n")
  endif()
  string(REGEX MATCH "<meta name=\"keywords\" content=\"([^\"]*)\"" found "${text}")
  if(found)
    string(REPLACE ";" "," list "${CMAKE_MATCH_1}")
    string(REPLACE "," ";" list "${list}")
    foreach(word IN LISTS list)
      string(STRIP "${word}" word)
      if(word)
        string(APPEND keywords "      <keyword name=\"${word}\" ref=\"${name}\"/>\n")
      endif()
    endforeach()
  endif()
  if(stem MATCHES "^guide-")
    list(APPEND guides "${stem}")
    set(guide_title_${stem} "${title}")
  elseif(stem MATCHES "^[0-9]+$")
    # Sorted by title: the title leads the entry, the file follows a bar.
    list(APPEND window_entries "${title}|${name}")
  elseif(stem STREQUAL "overview")
    set(overview_title "${title}")
  elseif(stem STREQUAL "windows")
    set(windows_title "${title}")
  else()
    list(APPEND general_entries "${title}|${name}")
  endif()
endforeach()
if(NOT DEFINED overview_title OR NOT DEFINED windows_title)
  message(FATAL_ERROR "the help needs overview.html and windows.html in src/app/help")
endif()

# Appends one contents entry per "title|file" of entries to toc, indented.
macro(append_sections entries indent)
  foreach(entry IN ITEMS ${entries})
    string(FIND "${entry}" "|" bar REVERSE)
    string(SUBSTRING "${entry}" 0 ${bar} title)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${entry}" ${start} -1 name)
    string(APPEND toc "${indent}<section title=\"${title}\" ref=\"${name}\"/>\n")
  endforeach()
endmacro()

list(SORT guides)
list(SORT general_entries CASE INSENSITIVE)
list(SORT window_entries CASE INSENSITIVE)
set(toc "      <section title=\"${overview_title}\" ref=\"overview.html\">\n")
foreach(stem IN LISTS guides)
  string(APPEND toc "        <section title=\"${guide_title_${stem}}\" ref=\"${stem}.html\"/>\n")
endforeach()
append_sections("${general_entries}" "        ")
string(APPEND toc "        <section title=\"${windows_title}\" ref=\"windows.html\">\n")
append_sections("${window_entries}" "          ")
string(APPEND toc "        </section>\n      </section>\n")

string(REPLACE "@AMP@" "&amp;" toc "${toc}")
string(REPLACE "@AMP@" "&amp;" keywords "${keywords}")
file(WRITE ${OUT}/Orvanta.qhp "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<QtHelpProject version=\"1.0\">
  <namespace>org.orvanta.server</namespace>
  <virtualFolder>doc</virtualFolder>
  <filterSection>
    <toc>
${toc}    </toc>
    <keywords>
${keywords}    </keywords>
    <files>
${files}    </files>
  </filterSection>
</QtHelpProject>
")
