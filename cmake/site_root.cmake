# The maker site's root is checked by the parser that scripts/release uses
# (site/site_root.py): whichever way the build is configured, a program is
# only ever made for a root that every remote address can be appended to.
find_program(QV_SITE_ROOT_PYTHON python3 PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# Fails the configure step with the parser's one line when SITE is no site root.
function(qv_check_site_root variable site)
  execute_process(COMMAND ${QV_SITE_ROOT_PYTHON} ${PROJECT_SOURCE_DIR}/site/site_root.py "${site}"
                  RESULT_VARIABLE result ERROR_VARIABLE reason ERROR_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    # Indented, the message is printed as one line rather than wrapped.
    message(FATAL_ERROR " ${variable}: ${reason}")
  endif()
endfunction()
