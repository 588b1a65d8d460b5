include("${CMAKE_CURRENT_LIST_DIR}/qm384Targets.cmake")
