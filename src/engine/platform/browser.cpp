#include "engine/platform/browser.hpp"

#include "engine/log.hpp"

namespace crowns::engine {

void LoggingBrowser::launch(const std::string& address) { log().info("open URL {}", address); }

}  // namespace crowns::engine
