# Every tst_*.cpp in a tests folder becomes one Qt Test executable and one CTest test,
# so adding a test never means editing a CMake file.
function(orvel_add_tests dir)
  # ThreadSanitizer slows the threaded tests several times over: they get more time there.
  set(_timeout 300)
  if(ORVEL_TSAN)
    set(_timeout 900)
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS "${dir}/tst_*.cpp")
  foreach(_src IN LISTS _tests)
    get_filename_component(_name "${_src}" NAME_WE)
    get_filename_component(_prog "${CMAKE_CURRENT_SOURCE_DIR}" NAME)
    set(_target "${_prog}_${_name}")
    add_executable(${_target} "${_src}")
    target_link_libraries(${_target} PRIVATE ${ARGN} Qt6::Test)
    target_include_directories(${_target} PRIVATE "${dir}")
    # The source tree as an absolute path: __FILE__ may be relative (a compiler cache
    # rewrites it), and tests find their fixtures from here whatever folder they run in.
    target_compile_definitions(${_target} PRIVATE ORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_test(NAME ${_target} COMMAND ${_target})
    set_tests_properties(${_target} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;QT_LOGGING_RULES=qt.qpa.*=false"
      TIMEOUT ${_timeout})
  endforeach()
endfunction()
