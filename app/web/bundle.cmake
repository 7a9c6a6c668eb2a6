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

add_custom_command(
  OUTPUT ${web_table}
  COMMAND ${NPX} --no-install vite build --logLevel warn --outDir ${web_dist} --emptyOutDir
  COMMAND ${NODE} tools/asset_table.mjs ${web_dist} ${web_table}
  DEPENDS ${web_inputs}
  WORKING_DIRECTORY ${web_root}
  COMMENT "Building the web UI"
  VERBATIM)
target_sources(corvessa_app_shell PRIVATE ${web_table})

if(CORVESSA_TESTS)
  add_test(NAME web_typecheck COMMAND ${NPX} --no-install tsc --noEmit -p . WORKING_DIRECTORY ${web_root})
  add_test(NAME web_unit COMMAND ${NPX} --no-install vitest run --config vitest.config.ts
           WORKING_DIRECTORY ${web_root})
  # In Chromium, against the bundle the application embeds. Alone: its budgets
  # are script time per frame, which other tests on the same cores inflate.
  add_test(NAME web_browser COMMAND ${NPX} --no-install vitest run --config vitest.browser.config.ts
           WORKING_DIRECTORY ${web_root})
  set_tests_properties(web_browser PROPERTIES
                       ENVIRONMENT "CORVESSA_WEB_DIST=${web_dist};CORVESSA_TEST_TMP=${CMAKE_BINARY_DIR}/tmp"
                       TIMEOUT 600 PROCESSORS 2 RUN_SERIAL TRUE)
  set_tests_properties(web_typecheck web_unit web_browser PROPERTIES LABELS web)
endif()
