# The wire layer's fuzz targets: the frame decoder, the payload reader and the message descriptions.
crowns_fuzz(wire_frame_fuzz SOURCES wire_frame_fuzz.cpp LIBS crowns_wire)
crowns_fuzz(wire_payload_fuzz SOURCES wire_payload_fuzz.cpp LIBS crowns_wire)
crowns_fuzz(wire_message_fuzz SOURCES wire_message_fuzz.cpp LIBS crowns_wire)
