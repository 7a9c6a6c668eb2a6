# The update signing key of the packaging step: a minisign secret key
# without a password, in a file named by the setting or by the environment,
# never in the repository. Its public key goes into the program's
# configuration; without a key nothing is signed and the program only
# announces new releases.
set(CORVESSA_SIGNING_KEY "$ENV{CORVESSA_SIGNING_KEY}" CACHE FILEPATH
    "Minisign secret key that signs the update artefacts")
if(CORVESSA_SIGNING_KEY)
  find_program(MINISIGN minisign REQUIRED)
  set(public_file ${CMAKE_BINARY_DIR}/signing-key.pub)
  execute_process(COMMAND ${MINISIGN} -R -s ${CORVESSA_SIGNING_KEY} -p ${public_file}
                  INPUT_FILE /dev/null OUTPUT_QUIET RESULT_VARIABLE derived)
  if(NOT derived EQUAL 0)
    message(FATAL_ERROR "no public key from the signing key ${CORVESSA_SIGNING_KEY}")
  endif()
  # The configuration carries the whole public-key file, base64.
  execute_process(COMMAND base64 -w0 ${public_file} OUTPUT_VARIABLE CORVESSA_UPDATER_PUBKEY
                  COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE ${public_file})
endif()
