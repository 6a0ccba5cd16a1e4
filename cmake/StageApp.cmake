# Copies an application folder and adds the page-side scripts to its www/:
#   cmake -DSOURCE=<app> -DDEST=<folder> -DJS=<js folder> -P StageApp.cmake
file(REMOVE_RECURSE ${DEST})
file(COPY ${SOURCE}/ DESTINATION ${DEST})
file(COPY ${JS}/lanthorn.js DESTINATION ${DEST}/www)
file(GLOB plugin_scripts ${JS}/plugins/*.js)
if(plugin_scripts)
  file(COPY ${plugin_scripts} DESTINATION ${DEST}/www/plugins)
endif()
