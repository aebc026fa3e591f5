# Embeds src/page/input_page.html (with the script it includes) into tavelo_page as a byte array, regenerated whenever the
# page changes. The page stays a real file in the tree that can be opened and edited as HTML.
set(TAVELO_PAGE_TEMPLATE ${PROJECT_SOURCE_DIR}/src/page/input_page.html)
set(TAVELO_PAGE_EMBED_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/EmbedPageFile.cmake)
set(TAVELO_PAGE_GENERATED ${CMAKE_BINARY_DIR}/generated/page/page_template_data.cpp)
# The script both pages include.
set(TAVELO_PAGE_SHARED_SCRIPT ${PROJECT_SOURCE_DIR}/src/page/native_channel.js)

add_custom_command(
  OUTPUT ${TAVELO_PAGE_GENERATED}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TAVELO_PAGE_TEMPLATE} -DOUTPUT=${TAVELO_PAGE_GENERATED}
          -P ${TAVELO_PAGE_EMBED_SCRIPT}
  DEPENDS ${TAVELO_PAGE_TEMPLATE} ${TAVELO_PAGE_EMBED_SCRIPT} ${TAVELO_PAGE_SHARED_SCRIPT}
  COMMENT "Embedding the input page"
  VERBATIM)

target_sources(tavelo_page PRIVATE ${TAVELO_PAGE_GENERATED})

# The pairing page, shown instead of the input page until a signing key exists.
set(TAVELO_PAIRING_TEMPLATE ${CMAKE_SOURCE_DIR}/src/page/pairing_page.html)
set(TAVELO_PAIRING_GENERATED ${CMAKE_BINARY_DIR}/generated/page/pairing_template_data.cpp)
add_custom_command(
  OUTPUT ${TAVELO_PAIRING_GENERATED}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${TAVELO_PAIRING_TEMPLATE} -DOUTPUT=${TAVELO_PAIRING_GENERATED}
          -DSYMBOL=kPairingTemplate -DPLACEHOLDERS=State,Notice,QrSvg,PublicKey,KeyId,Error
          -P ${TAVELO_PAGE_EMBED_SCRIPT}
  DEPENDS ${TAVELO_PAIRING_TEMPLATE} ${TAVELO_PAGE_EMBED_SCRIPT} ${TAVELO_PAGE_SHARED_SCRIPT}
  COMMENT "Embedding the pairing page"
  VERBATIM)
target_sources(tavelo_page PRIVATE ${TAVELO_PAIRING_GENERATED})
