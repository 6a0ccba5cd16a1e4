# Copies an application folder into the build, replacing an earlier copy
# (the host serves its own page scripts, so nothing is added):
#   cmake -DSOURCE=<app> -DDEST=<folder> -P StageApp.cmake
file(REMOVE_RECURSE ${DEST})
file(COPY ${SOURCE}/ DESTINATION ${DEST})
