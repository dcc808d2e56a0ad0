# The app's parsers: the reply record with the readers' keys, the JSON reply readers, the
# settings reader, the scene layout loader, the scenario parser and the inbound handlers.
crowns_fuzz(reply_fuzz SOURCES reply_fuzz.cpp LIBS crowns_app)
crowns_fuzz(json_reply_fuzz SOURCES json_reply_fuzz.cpp LIBS crowns_engine)
crowns_fuzz(settings_fuzz SOURCES settings_fuzz.cpp LIBS crowns_app)
crowns_fuzz(layout_fuzz SOURCES layout_fuzz.cpp LIBS crowns_app)
crowns_fuzz(script_fuzz SOURCES script_fuzz.cpp LIBS crowns_frontend)
crowns_fuzz(inbound_fuzz SOURCES inbound_fuzz.cpp LIBS crowns_app)
