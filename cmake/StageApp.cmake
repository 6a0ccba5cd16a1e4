# Copies an application folder and adds the page-side scripts the build
# staged (lanthorn.js, plugins/*.js and their declarations) to its www/:
#   cmake -DSOURCE=<app> -DDEST=<folder> -DSCRIPTS=<build>/page-scripts -P StageApp.cmake
file(REMOVE_RECURSE ${DEST})
file(COPY ${SOURCE}/ DESTINATION ${DEST})
file(COPY ${SCRIPTS}/ DESTINATION ${DEST}/www)
