# The web UI's production build (web/, Vite) and the table that embeds it.
find_program(NPX npx REQUIRED)
find_program(NODE node REQUIRED)

set(web_root ${PROJECT_SOURCE_DIR}/web)
set(web_dist ${CMAKE_CURRENT_BINARY_DIR}/web/dist)
set(web_table ${CMAKE_CURRENT_BINARY_DIR}/web/bundle.cpp)
file(GLOB_RECURSE web_inputs CONFIGURE_DEPENDS ${web_root}/src/* ${web_root}/tools/*)
list(APPEND web_inputs ${web_root}/index.html ${web_root}/package.json ${web_root}/package-lock.json
     ${web_root}/vite.config.ts ${PROJECT_SOURCE_DIR}/libs/desktop/text/it.json
     ${PROJECT_SOURCE_DIR}/libs/desktop/text/en.json)
list(FILTER web_inputs EXCLUDE REGEX "\\.test\\.tsx?$")

# The build's own notices list the npm packages only; the page serves the
# whole notices in their place (packaging/notices.cmake).
set(web_npm_notices ${web_dist}/avvisi-terze-parti.txt CACHE INTERNAL "The web UI's npm notices")
set(CORVESSA_NOTICES ${CMAKE_BINARY_DIR}/avvisi-terze-parti.txt
    CACHE INTERNAL "The third-party notices the target corvessa_notices writes")
add_custom_command(
  OUTPUT ${web_npm_notices}
  COMMAND ${NPX} --no-install vite build --logLevel warn --outDir ${web_dist} --emptyOutDir
  DEPENDS ${web_inputs}
  WORKING_DIRECTORY ${web_root}
  COMMENT "Building the web UI"
  VERBATIM)
add_custom_command(
  OUTPUT ${web_table}
  COMMAND ${NODE} tools/asset_table.mjs ${web_dist} ${web_table}
          /avvisi-terze-parti.txt=${CORVESSA_NOTICES}
  DEPENDS ${web_npm_notices} ${CORVESSA_NOTICES} ${web_root}/tools/asset_table.mjs
  WORKING_DIRECTORY ${web_root}
  VERBATIM)
# Only the table's own object waits for the notices, which wait for every
# library to be linked; the rest of the shell compiles meanwhile. They are
# gathered in another folder, so that the shell's other objects do not wait.
set_source_files_properties(${web_table} PROPERTIES OBJECT_DEPENDS ${CORVESSA_NOTICES})
target_sources(corvessa_app_shell PRIVATE ${web_table})

if(CORVESSA_TESTS)
  add_test(NAME web_typecheck COMMAND ${NPX} --no-install tsc --noEmit -p . WORKING_DIRECTORY ${web_root})
  add_test(NAME web_unit COMMAND ${NPX} --no-install vitest run --config vitest.config.ts
           WORKING_DIRECTORY ${web_root})
  # In Chromium, against the bundle the application embeds.
  add_test(NAME web_browser COMMAND ${NPX} --no-install vitest run --config vitest.browser.config.ts
           WORKING_DIRECTORY ${web_root})
  set_tests_properties(web_browser PROPERTIES
                       ENVIRONMENT "CORVESSA_WEB_DIST=${web_dist};CORVESSA_TEST_TMP=${CMAKE_BINARY_DIR}/tmp"
                       TIMEOUT 1800 PROCESSORS 2
                       # The suite's longest test: started first, it runs beside
                       # the others instead of after them.
                       COST 1000)
  set_tests_properties(web_typecheck web_unit web_browser PROPERTIES LABELS web)
endif()
