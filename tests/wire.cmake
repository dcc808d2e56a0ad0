# The wire layer: codec and framing (unit), the client over loopback sockets (integration).
crowns_test(wire_unit_test
  SOURCES unit/wire_codec_test.cpp unit/wire_framing_test.cpp unit/wire_inbox_test.cpp unit/wire_messages_test.cpp
  LIBS crowns_wire)

crowns_test(wire_client_test
  SOURCES integration/wire_client_test.cpp
  LIBS crowns_wire
  LABELS threads)
