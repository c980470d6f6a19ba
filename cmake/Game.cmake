# Which game a build is a launcher for. Vorbelune's settings are the cache's
# defaults (CMakeLists.txt); another game's come from its settings file,
# VORBELUNE_GAME, read anew at every configure (so nothing of one game sticks
# in a build folder's cache). Either way the settings are checked here, on
# every preset, before anything is built from them.
#
# A settings file holds one "key = value" a line; blank lines and lines
# starting with # are skipped; file paths are relative to the file's folder:
#
#   name        = Paires                the product, one word (also <name>.html, <name>.exe)
#   description = jeu de mémoire        the words after the name in titles
#   publisher   = Exemple               the maker, one word
#   version     = 0.1.0                 three numbers
#   page        = page/index.html       the page's source, inlined by scripts/inline-page.mjs
#   save        = paires.json           the save file's name
#   port        = 47410                 the loopback port tried first
#   icon        = paires.ico            the icon, or "default" for the launcher's own
#   notes       = LISEZMOI.txt          the player's notes' file name
#   notes_fr    = notes-fr.txt          their French text
#   notes_en    = notes-en.txt          and their English text

set(vorbelune_game_keys name description publisher version page save port icon notes notes_fr notes_en)

# vorbelune_read_game(file): sets the VORBELUNE_* settings from `file`, and
# VORBELUNE_PAGE_SOURCE, the page to inline, in the caller's scope.
function(vorbelune_read_game file)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "VORBELUNE_GAME: no settings file ${file}")
  endif()
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${file}")
  cmake_path(GET file PARENT_PATH folder)
  file(STRINGS "${file}" lines ENCODING UTF-8)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(#|$)")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*([a-z_]+)[ \t]*=[ \t]*(.*[^ \t])[ \t]*$")
      message(FATAL_ERROR "${file}: \"${line}\" is not \"key = value\"")
    endif()
    set(key "${CMAKE_MATCH_1}")
    if(NOT key IN_LIST vorbelune_game_keys)
      string(REPLACE ";" ", " known "${vorbelune_game_keys}")
      message(FATAL_ERROR "${file}: unknown key \"${key}\" (the keys are ${known})")
    endif()
    set(game_${key} "${CMAKE_MATCH_2}")
  endforeach()
  foreach(key IN LISTS vorbelune_game_keys)
    if(NOT DEFINED game_${key})
      if(key STREQUAL "icon")
        message(FATAL_ERROR "${file}: no icon. Give one (icon = ${game_name}.ico, 16 to 256 pixels), "
                            "or write \"icon = default\" to ship the launcher's own")
      endif()
      message(FATAL_ERROR "${file}: \"${key} = ...\" is missing")
    endif()
  endforeach()
  foreach(key page notes_fr notes_en)
    cmake_path(ABSOLUTE_PATH game_${key} BASE_DIRECTORY "${folder}" NORMALIZE)
  endforeach()
  if(game_icon STREQUAL "default")
    message(NOTICE "${game_name} has no icon of its own: its program, shortcuts and setup program "
                   "carry the launcher's default one, Vorbelune's moon (${VORBELUNE_DEFAULT_ICON})")
    set(game_icon "${VORBELUNE_DEFAULT_ICON}")
  else()
    cmake_path(ABSOLUTE_PATH game_icon BASE_DIRECTORY "${folder}" NORMALIZE)
    if(NOT EXISTS "${game_icon}")
      message(FATAL_ERROR "${file}: the icon ${game_icon} does not exist "
                          "(\"icon = default\" ships the launcher's own instead)")
    endif()
  endif()
  set(VORBELUNE_APP_NAME "${game_name}" PARENT_SCOPE)
  set(VORBELUNE_DESCRIPTION "${game_description}" PARENT_SCOPE)
  set(VORBELUNE_PUBLISHER "${game_publisher}" PARENT_SCOPE)
  set(VORBELUNE_VERSION "${game_version}" PARENT_SCOPE)
  set(VORBELUNE_PAGE_FILE "${game_name}.html" PARENT_SCOPE)
  set(VORBELUNE_PAGE_SOURCE "${game_page}" PARENT_SCOPE)
  set(VORBELUNE_GAME_PAGE "${CMAKE_BINARY_DIR}/page/${game_name}.html" PARENT_SCOPE)
  set(VORBELUNE_DATA_FILE "${game_save}" PARENT_SCOPE)
  set(VORBELUNE_DEFAULT_PORT "${game_port}" PARENT_SCOPE)
  set(VORBELUNE_ICON "${game_icon}" PARENT_SCOPE)
  set(VORBELUNE_NOTES_FILE "${game_notes}" PARENT_SCOPE)
  set(VORBELUNE_NOTES_FR "${game_notes_fr}" PARENT_SCOPE)
  set(VORBELUNE_NOTES_EN "${game_notes_en}" PARENT_SCOPE)
endfunction()

# vorbelune_setting_label(setting out): how a message names `setting`: with
# its key in the settings file too when there is one.
function(vorbelune_setting_label setting out)
  set(keys VORBELUNE_APP_NAME=name VORBELUNE_PUBLISHER=publisher VORBELUNE_VERSION=version
           VORBELUNE_DESCRIPTION=description VORBELUNE_DEFAULT_PORT=port VORBELUNE_DATA_FILE=save
           VORBELUNE_NOTES_FILE=notes VORBELUNE_NOTES_FR=notes_fr VORBELUNE_NOTES_EN=notes_en VORBELUNE_ICON=icon)
  set(label "${setting}")
  if(VORBELUNE_GAME)
    foreach(pair IN LISTS keys)
      if(pair MATCHES "^${setting}=(.*)$")
        set(label "${CMAKE_MATCH_1} (${setting})")
      endif()
    endforeach()
  endif()
  set(${out} "${label}" PARENT_SCOPE)
endfunction()

# vorbelune_check_settings(): stops the configure, saying which setting is
# wrong and how, when a setting would break the program, its files or the
# setup program. The page is the one the build serves, or the source it is
# inlined from.
function(vorbelune_check_settings)
  # The names end up in XML, in the setup script's strings and in file names.
  foreach(setting VORBELUNE_APP_NAME VORBELUNE_PUBLISHER)
    if(NOT "${${setting}}" MATCHES "^[A-Za-z][A-Za-z0-9_-]*$")
      vorbelune_setting_label(${setting} label)
      message(FATAL_ERROR "${label} is \"${${setting}}\": one word of letters, digits, - and _, beginning with a letter")
    endif()
  endforeach()
  if(NOT VORBELUNE_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    vorbelune_setting_label(VORBELUNE_VERSION label)
    message(FATAL_ERROR "${label} is \"${VORBELUNE_VERSION}\": three numbers, as 1.2.0")
  endif()
  if(VORBELUNE_DESCRIPTION MATCHES "[<>&\"$]")
    vorbelune_setting_label(VORBELUNE_DESCRIPTION label)
    message(FATAL_ERROR "${label} may not hold < > & \" or $")
  endif()
  if(NOT VORBELUNE_DEFAULT_PORT MATCHES "^[1-9][0-9]*$" OR VORBELUNE_DEFAULT_PORT LESS 1024
     OR VORBELUNE_DEFAULT_PORT GREATER 65535)
    vorbelune_setting_label(VORBELUNE_DEFAULT_PORT label)
    message(FATAL_ERROR "${label} is \"${VORBELUNE_DEFAULT_PORT}\": a port from 1024 to 65535")
  endif()
  foreach(setting VORBELUNE_PAGE_FILE VORBELUNE_DATA_FILE VORBELUNE_NOTES_FILE)
    if(NOT "${${setting}}" MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
      vorbelune_setting_label(${setting} label)
      message(FATAL_ERROR "${label} is \"${${setting}}\": a file name of letters, digits, ., - and _")
    endif()
  endforeach()
  foreach(setting VORBELUNE_ICON VORBELUNE_NOTES_FR VORBELUNE_NOTES_EN)
    if(NOT EXISTS "${${setting}}")
      vorbelune_setting_label(${setting} label)
      message(FATAL_ERROR "${label}: no file ${${setting}}")
    endif()
  endforeach()

  # Without the placeholder the launcher can't hand the page its token, and
  # the page would save into the browser only.
  if(VORBELUNE_PAGE_SOURCE)
    set(page "${VORBELUNE_PAGE_SOURCE}")
  else()
    set(page "${VORBELUNE_GAME_PAGE}")
  endif()
  if(NOT EXISTS "${page}")
    message(FATAL_ERROR "the game page ${page} does not exist")
  endif()
  file(READ "${page}" text)
  string(FIND "${text}" "<!--ZARN_TOKEN-->" at)
  if(at LESS 0)
    message(FATAL_ERROR "the game page ${page} lacks <!--ZARN_TOKEN-->: put it in its <head>, before any "
                        "script, where the launcher writes the page's token (docs/page-api.md)")
  endif()
endfunction()

# vorbelune_inline_page(): the target game_page_source, which makes
# VORBELUNE_GAME_PAGE from VORBELUNE_PAGE_SOURCE and the files next to it.
function(vorbelune_inline_page)
  find_program(VORBELUNE_NODE node REQUIRED DOC "node, which inlines the game's page (Debian's nodejs)")
  cmake_path(GET VORBELUNE_PAGE_SOURCE PARENT_PATH folder)
  file(GLOB_RECURSE inputs CONFIGURE_DEPENDS "${folder}/*.html" "${folder}/*.js" "${folder}/*.css")
  add_custom_command(OUTPUT "${VORBELUNE_GAME_PAGE}"
    COMMAND "${VORBELUNE_NODE}" "${PROJECT_SOURCE_DIR}/scripts/inline-page.mjs" "${VORBELUNE_PAGE_SOURCE}"
            "${VORBELUNE_GAME_PAGE}"
    DEPENDS ${inputs} "${PROJECT_SOURCE_DIR}/scripts/inline-page.mjs" "${PROJECT_SOURCE_DIR}/game/src/launcher-client.js"
    COMMENT "Inlining ${VORBELUNE_PAGE_SOURCE}")
  add_custom_target(game_page_source DEPENDS "${VORBELUNE_GAME_PAGE}")
endfunction()
