# Plugins are built, registered and tested from one call in their folder:
#
#   ltn_add_plugin(<name>
#     CLASSES <Class>...         each declared with LTN_PLUGIN_CLASS(<Class>) in <Class>.hpp
#     SOURCES <file>...
#     [LINK <target>...]         libraries the plugin uses (privately)
#     [PAGE_SCRIPTS <file>...]   page-side scripts and their .d.ts, staged as www/plugins/<file>;
#                                page-api-<name> checks them against the classes' action tables
#     [TESTS <file>...]          *_test.cpp become ltn_<name>_tests, *.test.js run under Node
#     [DISPLAY_TESTS <file>...]  *_test.cpp on real widgets: ltn_<name>_gtk_tests, the ctest
#                                entry gtk-<name> with a display of its own
#     [DISPLAY_TEST_ENVIRONMENT <VAR=value>...]
#     [TEST_SOURCES <file>...]   helpers of the C++ tests
#     [TEST_LINK <target>...])
#
# Every test of the plugin carries the folder's name as a ctest label.
#
# The host registers every class with its factory under the name the class
# gives itself; the registration list is generated (ltn_generate_plugin_registry).
# Classes that live outside plugins/ (the engine, the navigation filter, the
# logger) are named with ltn_register_plugin_classes().

define_property(GLOBAL PROPERTY LTN_PLUGIN_ENTRIES BRIEF_DOCS "class|header|kind of every registered class"
                FULL_DOCS "Filled by ltn_add_plugin and ltn_register_plugin_classes.")
define_property(GLOBAL PROPERTY LTN_PLUGIN_LIBRARIES BRIEF_DOCS "libraries holding plugin classes"
                FULL_DOCS "Linked into the host.")
define_property(GLOBAL PROPERTY LTN_PAGE_SCRIPTS BRIEF_DOCS "page-side scripts of the plugins"
                FULL_DOCS "Staged into www/plugins/ of every application the build stages.")

# Checks that <Class>.hpp exists in `folder` and names the class; remembers it
# with the plugin (ltn_add_plugin name) that builds it, if any.
function(_ltn_register_class class kind folder plugin)
  set(header ${folder}/${class}.hpp)
  if(NOT EXISTS ${header})
    message(FATAL_ERROR "Plugin class ${class}: there is no ${header}")
  endif()
  file(STRINGS ${header} declared REGEX "LTN_PLUGIN_CLASS\\(${class}\\)")
  if(NOT declared)
    message(FATAL_ERROR "Plugin class ${class}: ${header} has no LTN_PLUGIN_CLASS(${class})")
  endif()
  file(RELATIVE_PATH include ${PROJECT_SOURCE_DIR} ${header})
  get_property(entries GLOBAL PROPERTY LTN_PLUGIN_ENTRIES)
  foreach(entry ${entries})
    if(entry MATCHES "^${class}\\|")
      message(FATAL_ERROR "Plugin class ${class} is registered twice")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY LTN_PLUGIN_ENTRIES "${class}|${include}|${kind}|${plugin}")
endfunction()

function(ltn_register_plugin_classes)
  cmake_parse_arguments(ARG "" "LIBRARY;PLUGIN" "CLASSES;ENGINES" ${ARGN})
  foreach(class ${ARG_CLASSES})
    _ltn_register_class(${class} plugin ${CMAKE_CURRENT_SOURCE_DIR} "${ARG_PLUGIN}")
  endforeach()
  foreach(class ${ARG_ENGINES})
    _ltn_register_class(${class} engine ${CMAKE_CURRENT_SOURCE_DIR} "")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY LTN_PLUGIN_LIBRARIES ${ARG_LIBRARY})
endfunction()

# A plugin's test program from `ARGN`: its folder's headers, the plugin's
# library and links, and the shared test support. Reads ltn_add_plugin's
# variables (library, ARG_LINK, ARG_TEST_LINK, ARG_TEST_SOURCES).
function(_ltn_plugin_test_executable target)
  add_executable(${target} ${ARGN} ${ARG_TEST_SOURCES})
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ltn_test_support ${library} ${ARG_LINK} ${ARG_TEST_LINK} GTest::gtest_main)
  target_precompile_headers(${target} REUSE_FROM ltn_test_support)
endfunction()

function(ltn_add_plugin name)
  cmake_parse_arguments(ARG "" ""
    "CLASSES;SOURCES;LINK;PAGE_SCRIPTS;TESTS;DISPLAY_TESTS;DISPLAY_TEST_ENVIRONMENT;TEST_SOURCES;TEST_LINK" ${ARGN})
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "ltn_add_plugin(${name}): unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_CLASSES OR NOT ARG_SOURCES)
    message(FATAL_ERROR "ltn_add_plugin(${name}) needs CLASSES and SOURCES")
  endif()
  set(library ltn_plugin_${name})
  add_library(${library} STATIC ${ARG_SOURCES})
  target_link_libraries(${library} PUBLIC ltn_bridge PRIVATE ${ARG_LINK})
  target_precompile_headers(${library} REUSE_FROM ltn_platform)
  ltn_register_plugin_classes(LIBRARY ${library} PLUGIN ${name} CLASSES ${ARG_CLASSES})

  foreach(script ${ARG_PAGE_SCRIPTS})
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${script})
      message(FATAL_ERROR "ltn_add_plugin(${name}): there is no page script ${script}")
    endif()
    set_property(GLOBAL APPEND PROPERTY LTN_PAGE_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/${script})
  endforeach()

  if(NOT BUILD_TESTING)
    return()
  endif()
  set(native_tests ${ARG_TESTS})
  set(script_tests ${ARG_TESTS})
  list(FILTER native_tests INCLUDE REGEX "\\.cpp$")
  list(FILTER script_tests INCLUDE REGEX "\\.test\\.js$")
  if(native_tests)
    _ltn_plugin_test_executable(ltn_${name}_tests ${native_tests})
    gtest_discover_tests(ltn_${name}_tests DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${name})
  endif()
  if(script_tests AND NODE_PROGRAM)
    list(TRANSFORM script_tests PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
    add_test(NAME js-${name} COMMAND ${NODE_PROGRAM} --test ${script_tests})
    set_tests_properties(js-${name} PROPERTIES LABELS "js;${name}")
  endif()
  # The page scripts and their .d.ts against the classes' action tables.
  if(NODE_PROGRAM)
    add_test(NAME page-api-${name}
             COMMAND ${NODE_PROGRAM} ${PROJECT_SOURCE_DIR}/tests/page-api/check.js ${CMAKE_CURRENT_SOURCE_DIR}
                     --classes ${ARG_CLASSES} --scripts ${ARG_PAGE_SCRIPTS})
    set_tests_properties(page-api-${name} PROPERTIES LABELS "js;${name}" TIMEOUT 120)
  endif()
  if(ARG_DISPLAY_TESTS)
    _ltn_plugin_test_executable(ltn_${name}_gtk_tests ${ARG_DISPLAY_TESTS})
    ltn_add_display_test(gtk-${name} COMMAND $<TARGET_FILE:ltn_${name}_gtk_tests> LABELS ${name} TIMEOUT 300
                         ENVIRONMENT ${ARG_DISPLAY_TEST_ENVIRONMENT})
  endif()
endfunction()

# Writes the host's registration list and stages the page scripts; call once
# every plugin is known. Sets LTN_PLUGIN_REGISTRY_SOURCE, the target
# ltn_page_scripts and LTN_STAGED_PAGE_SCRIPTS (the files it makes under
# ${LTN_PAGE_SCRIPTS_DIR}), and the object library ltn_page_scripts_resource
# (the same scripts as a GResource the host registers at start).
function(ltn_generate_plugin_registry)
  get_property(entries GLOBAL PROPERTY LTN_PLUGIN_ENTRIES)
  list(SORT entries)
  set(includes "")
  set(calls "")
  foreach(entry ${entries})
    string(REPLACE "|" ";" parts ${entry})
    list(GET parts 0 class)
    list(GET parts 1 include)
    list(GET parts 2 kind)
    string(APPEND includes "#include \"${include}\"\n")
    if(kind STREQUAL "engine")
      string(APPEND calls "    factory.addEngine<${class}>();\n")
    else()
      string(APPEND calls "    factory.add<${class}>();\n")
    endif()
  endforeach()
  set(source ${PROJECT_BINARY_DIR}/generated/BuiltinPlugins.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Generated by cmake/LanthornPlugin.cmake from the plugins the build names.
#include \"app/BuiltinPlugins.hpp\"

#include \"bridge/LTNPluginFactory.hpp\"
${includes}
namespace ltn {

void registerBuiltinPlugins(LTNPluginFactory& factory) {
${calls}}

}  // namespace ltn
")
  set(LTN_PLUGIN_REGISTRY_SOURCE ${source} PARENT_SCOPE)

  get_property(scripts GLOBAL PROPERTY LTN_PAGE_SCRIPTS)
  # Scripts of plugins no longer built must not reach applications.
  file(REMOVE_RECURSE ${LTN_PAGE_SCRIPTS_DIR})
  set(staged ${LTN_PAGE_SCRIPTS_DIR}/lanthorn.js ${LTN_PAGE_SCRIPTS_DIR}/lanthorn.d.ts)
  add_custom_command(
    OUTPUT ${LTN_PAGE_SCRIPTS_DIR}/lanthorn.js ${LTN_PAGE_SCRIPTS_DIR}/lanthorn.d.ts
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/js/lanthorn.js ${PROJECT_SOURCE_DIR}/js/lanthorn.d.ts
            ${LTN_PAGE_SCRIPTS_DIR}/
    DEPENDS ${PROJECT_SOURCE_DIR}/js/lanthorn.js ${PROJECT_SOURCE_DIR}/js/lanthorn.d.ts)
  foreach(script ${scripts})
    get_filename_component(file ${script} NAME)
    set(out ${LTN_PAGE_SCRIPTS_DIR}/plugins/${file})
    if(out IN_LIST staged)
      message(FATAL_ERROR "Two plugins stage a page script named ${file}")
    endif()
    add_custom_command(OUTPUT ${out} COMMAND ${CMAKE_COMMAND} -E copy ${script} ${out} DEPENDS ${script})
    list(APPEND staged ${out})
  endforeach()
  add_custom_target(ltn_page_scripts ALL DEPENDS ${staged})
  set(LTN_STAGED_PAGE_SCRIPTS ${staged} PARENT_SCOPE)

  # The same scripts compiled into the host, so an application that ships
  # none still finds them at /lanthorn.js and /plugins/<file>.
  set(files "")
  foreach(file ${staged})
    file(RELATIVE_PATH name ${LTN_PAGE_SCRIPTS_DIR} ${file})
    string(APPEND files "    <file>${name}</file>\n")
  endforeach()
  set(xml ${PROJECT_BINARY_DIR}/generated/page-scripts.gresource.xml)
  file(CONFIGURE OUTPUT ${xml} CONTENT "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<gresources>
  <gresource prefix=\"/org/lanthorn/page-scripts\">
${files}  </gresource>
</gresources>
")
  find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
  set(resource ${PROJECT_BINARY_DIR}/generated/PageScriptsResource.c)
  add_custom_command(
    OUTPUT ${resource}
    COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${LTN_PAGE_SCRIPTS_DIR} --generate-source
            --c-name ltn_page_scripts --target=${resource} ${xml}
    DEPENDS ${xml} ${staged})
  # Made here: a generated file is known only to targets of its own folder.
  add_library(ltn_page_scripts_resource OBJECT ${resource})
  target_link_libraries(ltn_page_scripts_resource PRIVATE PkgConfig::GLIB)
endfunction()
