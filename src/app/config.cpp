#include "app/config.hpp"

#include "engine/culture.hpp"
#include "engine/platform/reachability.hpp"

AppConfig AppConfig::from(const crowns::engine::Settings& s) {
  using crowns::engine::SettingsError;
  AppConfig c;
  c.version = s.text("app.version");
  if (!crowns::culture::parse_int(c.version))
    throw SettingsError("app.version", s.source() + ": setting \"app.version\" must be a whole number in text");
  c.package = s.text("app.package");
  c.build_type = s.text("app.build_type");
  c.maintenance = s.flag("app.maintenance");
  c.login_fail = s.flag("app.login_fail");
  c.device_unique_id = s.text("app.device_unique_id");
  c.android_id = s.text("app.android_id");
  c.api = s.text("hosts.api");
  c.web = s.text("hosts.web");
  c.web2 = s.text("hosts.web2");
  c.game_server = s.text("hosts.game_server");
  c.odeeo_app_key = s.text("ads.odeeo_app_key");
  c.odeeo_placement = s.text("ads.odeeo_placement");
  c.max_frame_bytes = s.integer("net.max_frame_bytes");
  if (c.max_frame_bytes < 3)
    throw SettingsError("net.max_frame_bytes", s.source() + ": setting \"net.max_frame_bytes\" must be at least 3");
  c.reachability = s.text("platform.reachability");
  if (!crowns::engine::parse_reachability_mode(c.reachability))
    throw SettingsError("platform.reachability",
                        s.source() + ": setting \"platform.reachability\" must be \"auto\", \"online\" or \"offline\"");
  c.faucet_video_link = s.text("links.faucet_video_link");
  c.eula_link = s.text("links.eula");
  c.password_reset_link = s.text("links.password_reset");
  c.store_link = s.text("links.store");
  return c;
}
