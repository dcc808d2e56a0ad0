# Consent: the TC string writer, the consent-management stand-in, the main screen's consent
# flow, and the IAB's own decoder reading the stand-in's strings.
crowns_test(tcf_test SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/unit/tcf_test.cpp LIBS crowns_sdk)
