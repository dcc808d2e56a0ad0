# The dashboard page is a plain file of the repository; it is built into the dev server as
# a text, so the binary serves it wherever it runs. Editing the page rebuilds that text.
set(CROWNS_DASHBOARD_PAGE ${CMAKE_CURRENT_LIST_DIR}/dashboard/index.html)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CROWNS_DASHBOARD_PAGE})
file(READ ${CROWNS_DASHBOARD_PAGE} crowns_dashboard_text)
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/dashboard_page.cpp CONTENT
"// Made by devserver/dashboard.cmake from devserver/dashboard/index.html.
#include \"devserver/dashboard.hpp\"
namespace crowns::devserver {
const std::string& dashboard_page_template() {
    static const std::string page = R\"crowns_page(@crowns_dashboard_text@)crowns_page\";
    return page;
}
}  // namespace crowns::devserver
" @ONLY)
target_sources(crowns_devserver_http PRIVATE ${CMAKE_CURRENT_LIST_DIR}/dashboard.cpp
               ${CMAKE_CURRENT_BINARY_DIR}/dashboard_page.cpp)
