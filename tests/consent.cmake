# Consent: the TC string writer, the consent-management stand-in, the main screen's consent
# flow, and the IAB's own decoder reading the stand-in's strings.
crowns_test(tcf_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/tcf_test.cpp LIBS crowns_sdk)
# The loopback API host runs on a thread of its own.
crowns_test(consent_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/integration/consent_test.cpp
  LIBS crowns_app PkgConfig::CROWNS_TEST_HTTPLIB LABELS threads)

# The IAB's decoder reads the stand-in's strings for accept all, deny all and a granular choice.
add_executable(crowns-tcf-sample ${CMAKE_CURRENT_SOURCE_DIR}/tools/tcf_sample.cpp)
crowns_target_defaults(crowns-tcf-sample)
target_link_libraries(crowns-tcf-sample PRIVATE crowns_sdk nlohmann_json::nlohmann_json)
add_test(NAME TcfDecoder.IabDecoderReadsTheStandInsStrings
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tcf/decoder_check.sh $<TARGET_FILE:crowns-tcf-sample>
          ${CMAKE_SOURCE_DIR}/config/settings.toml ${CMAKE_SOURCE_DIR}/build/npm/node_modules)
