# The Win32 driver. The end-to-end suite, the Wine benchmarks and the run
# command drive the program through it, so whichever of them a build has
# includes this; it is built in one place in every build.
add_executable(qv_driver ${CMAKE_CURRENT_LIST_DIR}/driver.cpp)
qv_project_target(qv_driver)
set_target_properties(qv_driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/e2e)
