# The release-and-update scenario's builds: the test deployment values, but the updater fetches
# over https (a local server with a test authority), as a real release's does.
set(QUILLMERE_UPDATE_ENDPOINTS "https://releases.cloud.test/releases/latest/download/latest.json" CACHE STRING "")
set(QUILLMERE_UPDATE_INSECURE_TRANSPORT OFF CACHE BOOL "")
include(${CMAKE_CURRENT_LIST_DIR}/deployment.cmake)
