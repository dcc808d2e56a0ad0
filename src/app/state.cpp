/*
 * Gives the app's state fields names, so that they can be dumped as JSON, read singly and set from
 * text. A fixed table and the registered sources map names to typed pointers into live storage, so
 * reads and writes go straight to the variables. app_state gathers these, the Library's values and
 * the sources' own extras; app_state_value and app_set_state try field_named first and turn to
 * other means when it finds nothing. A source's names are known only once it has been registered.
 */
#include "app/state.hpp"

#include "app/library.hpp"
#include "app/models.hpp"
#include "engine/culture.hpp"

namespace {

using FieldRef = StateField;

// One table of the shared state's fields, for the dump and for `set` alike.
const std::vector<std::pair<const char*, FieldRef>>& fields() {
  // Built once, on the first call. The entries point at static storage, Data::player's members
  // included, so assigning a whole new player value leaves them valid. A field without a row here
  // or in a source is neither dumped by this route nor settable.
  static const std::vector<std::pair<const char*, FieldRef>> table = {
      {"Data.build_type", &Data::build_type},
      {"Data.ipaddress", &Data::ipaddress},
      {"Data.geo", &Data::geo},
      {"Data.device_id_string", &Data::device_id_string},
      {"Data.referrer_table_id", &Data::referrer_table_id},
      {"Data.currency", &Data::currency},
      {"Data.tcString", &Data::tcString},
      {"Data.UserConsented", &Data::UserConsented},
      {"Data.faucet_video_link", &Data::faucet_video_link},
      {"Data.audio_company_loaded", &Data::audio_company_loaded},
      {"Data.version", &Data::version},
      {"Data.vpn", &Data::vpn},
      {"Data.proxy", &Data::proxy},
      {"Data.tor", &Data::tor},
      {"Data.relay", &Data::relay},
      {"Data.heuristics", &Data::heuristics},
      {"Data.audiomob", &Data::audiomob},
      {"Data.odeeo", &Data::odeeo},
      {"Data.gadsme", &Data::gadsme},
      {"Data.iion", &Data::iion},
      {"Data.r_score", &Data::r_score},
      {"Data.r_threshold", &Data::r_threshold},
      {"Data.server_port", &Data::server_port},
      {"Data.server_status_1", &Data::server_status_1},
      {"Data.server_status_2", &Data::server_status_2},
      {"Data.server_status_3", &Data::server_status_3},
      {"Data.server_status_4", &Data::server_status_4},
      {"Data.server_status_5", &Data::server_status_5},
      {"Data.server_status_6", &Data::server_status_6},
      {"Data.server_status_7", &Data::server_status_7},
      {"Data.server_status_8", &Data::server_status_8},
      {"Data.server_status_9", &Data::server_status_9},
      {"Data.server_status_10", &Data::server_status_10},
      {"Data.server_count_1", &Data::server_count_1},
      {"Data.server_count_2", &Data::server_count_2},
      {"Data.server_count_3", &Data::server_count_3},
      {"Data.server_count_4", &Data::server_count_4},
      {"Data.server_count_5", &Data::server_count_5},
      {"Data.server_count_6", &Data::server_count_6},
      {"Data.server_count_7", &Data::server_count_7},
      {"Data.server_count_8", &Data::server_count_8},
      {"Data.server_count_9", &Data::server_count_9},
      {"Data.server_count_10", &Data::server_count_10},
      {"Data.check_login", &Data::check_login},
      {"Data.ip_count", &Data::ip_count},
      {"Data.ip_limit", &Data::ip_limit},
      {"Data.device_limit", &Data::device_limit},
      {"Data.device_id", &Data::device_id},
      {"Data.zib_value", &Data::zib_value},
      {"Data.enj_value", &Data::enj_value},
      {"Data.bnb_value", &Data::bnb_value},
      {"Data.frond_value", &Data::frond_value},
      {"Data.mirefall_value", &Data::mirefall_value},
      {"Data.skyloom_value", &Data::skyloom_value},
      {"Data.tidewatch_value", &Data::tidewatch_value},
      {"Data.zib_available", &Data::zib_available},
      {"Data.enj_available", &Data::enj_available},
      {"Data.bnb_available", &Data::bnb_available},
      {"Data.frond_available", &Data::frond_available},
      {"Data.audiomob_crowns", &Data::audiomob_crowns},
      {"Data.odeeo_crowns", &Data::odeeo_crowns},
      {"Data.gadsme_crowns", &Data::gadsme_crowns},
      {"Data.daily_limit", &Data::daily_limit},
      {"Data.daily_pool", &Data::daily_pool},
      {"Data.pool_warning_displayed", &Data::pool_warning_displayed},
      {"Player.Id", &Data::player.Id},
      {"Player.Wallet", &Data::player.Wallet},
      {"Player.chain", &Data::player.chain},
      {"Player.video", &Data::player.video},
      {"Player.audio", &Data::player.audio},
      {"Player.audiomob", &Data::player.audiomob},
      {"Player.gadsme", &Data::player.gadsme},
      {"Player.odeeo", &Data::player.odeeo},
      {"Player.zib", &Data::player.zib},
      {"Player.lifetime_zib", &Data::player.lifetime_zib},
      {"Player.zib_per_ad", &Data::player.zib_per_ad},
      {"Player.zib_per_video", &Data::player.zib_per_video},
      {"Player.withdraw", &Data::player.withdraw},
      {"Player.withdraw2", &Data::player.withdraw2},
      {"Player.withdraw_basis", &Data::player.withdraw_basis},
      {"Player.referral_count", &Data::player.referral_count},
      {"Player.referral_zib", &Data::player.referral_zib},
      {"Player.crowns", &Data::player.crowns},
      {"Player.lifetime_crowns", &Data::player.lifetime_crowns},
      {"Player.referral_crowns", &Data::player.referral_crowns},
      {"Player.crowns_per_ad", &Data::player.crowns_per_ad},
      {"Player.crowns_per_video", &Data::player.crowns_per_video},
      {"Player.first_login", &Data::player.first_login},
      {"Player.is_enjin", &Data::player.is_enjin},
      {"Player.audio_active", &Data::player.audio_active},
      {"Player.focus_lost_during_advert", &Data::player.focus_lost_during_advert},
      {"Player.logs", &Data::player.logs},
      {"Data.advert_order", &Data::advert_order},
  };
  return table;
}

// The sources app.cpp registered, in the order it did.
std::vector<std::pair<std::string, StateSource>>& sources() {
  // A local static exists from the first call on, so registration doesn't depend on the order in
  // which source files are initialised.
  static std::vector<std::pair<std::string, StateSource>> registered;
  return registered;
}

// A field by name: the table above first, then each source's.
const FieldRef* field_named(const std::string& name) {
  // The name is compared by content, since one side is a std::string. With a repeated name the
  // first match wins here, whereas in the dump the last assignment wins, so names should be
  // unique. The returned pointer leads into the table or a source's vector; a later registration
  // can invalidate the latter, so use it at once.
  for (const auto& [n, ref] : fields())
    if (name == n) return &ref;
  for (const auto& [source, registered] : sources())
    for (const auto& [n, ref] : registered.fields)
      if (name == n) return &ref;
  return nullptr;
}

nlohmann::json value_of(const FieldRef& f) {
  // Every kind must come out as one type for std::visit, which is why the lambda states its return
  // type.
  return std::visit(
      [](auto* p) -> nlohmann::json {
        using T = std::remove_pointer_t<decltype(p)>;
        // The JSON library would turn a map with integer keys into an array of pairs. Writing the
        // keys as text gives an object instead: {1: "a"} becomes {"1": "a"}. Its keys then sort as
        // text, so "10" comes before "2".
        if constexpr (std::is_same_v<T, std::map<int32_t, std::string>>) {
          nlohmann::json order = nlohmann::json::object();
          for (const auto& [k, v] : *p) order[std::to_string(k)] = v;
          return order;
        } else {
          // A float is widened to double here, so 0.1f shows as about 0.100000001.
          return *p;
        }
      },
      f);
}

}  // namespace

void register_state_source(const std::string& name, StateSource source) {
  // Replacing in place keeps the source's position, and with it the order of the dump.
  for (auto& [n, registered] : sources())
    if (n == name) return void(registered = std::move(source));
  sources().emplace_back(name, std::move(source));
}

nlohmann::json app_state() {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [name, ref] : fields()) j[name] = value_of(ref);
  for (const auto& [source, registered] : sources())
    for (const auto& [name, ref] : registered.fields) j[name] = value_of(ref);
  // Without a Library the flags read false and FailSafe reads 0, so the keys are present either
  // way. The null test must come first, as it guards the member access.
  for (const auto& [name, flag] : Library::flags())
    j[std::string("Library.") + name] = Library::libraryInstance != nullptr && Library::libraryInstance->*flag;
  j["Library.FailSafe"] = Library::libraryInstance != nullptr ? Library::libraryInstance->FailSafe : 0;
  // A second pass, after the named values are in, so that an extra may read or overwrite what the
  // dump already holds.
  for (const auto& [source, registered] : sources())
    if (registered.add_to_dump) registered.add_to_dump(j);
  return j;
}

std::optional<nlohmann::json> app_state_value(const std::string& name) {
  // The quick way: a table or source field is read without building the dump.
  if (const FieldRef* ref = field_named(name)) return value_of(*ref);
  // Library values and the sources' extras have no StateField, so they are looked up in a full
  // dump.
  nlohmann::json all = app_state();
  auto it = all.find(name);
  // An empty optional means an unknown name, which keeps it apart from a field whose value is JSON
  // null.
  if (it == all.end()) return std::nullopt;
  return *it;
}

namespace {

std::optional<bool> as_bool(const std::string& v) {
  // Only these exact lower-case words count; "True", "1" and an empty text give no value.
  if (v == "true") return true;
  if (v == "false") return false;
  return std::nullopt;
}

}  // namespace

bool app_set_state(const std::string& name, const std::string& value, std::string& why) {
  namespace culture = crowns::culture;
  // Fills in the reason and returns false, so a branch can reject in one statement. Setting
  // Library.FailSafe to abc gives: set Library.FailSafe: "abc" is not a whole number in the 32-bit
  // range.
  const auto wrong = [&](const char* kind) {
    why = "set " + name + ": \"" + value + "\" is not " + kind;
    return false;
  };
  if (const FieldRef* found = field_named(name)) {
    const FieldRef& ref = *found;
    // get_if yields a pointer to the stored pointer, hence the double dereference. In each parsed
    // branch the field is written only after the text has been read, so a rejected value leaves it
    // as it was.
    if (auto* p = std::get_if<int32_t*>(&ref)) {
      const auto v = culture::parse_int(value);
      if (!v) return wrong("a whole number in the 32-bit range");
      **p = *v;
    } else if (auto* d = std::get_if<double*>(&ref)) {
      const auto v = culture::parse_double(value);
      if (!v) return wrong("a number");
      **d = *v;
    } else if (auto* f = std::get_if<float*>(&ref)) {
      // Read as a double and then narrowed, so the field holds the float nearest to the text's
      // value.
      const auto v = culture::parse_double(value);
      if (!v) return wrong("a number");
      **f = static_cast<float>(*v);
    } else if (auto* b = std::get_if<bool*>(&ref)) {
      const auto v = as_bool(value);
      if (!v) return wrong("true or false");
      **b = *v;
    } else if (auto* t = std::get_if<std::string*>(&ref)) {
      **t = value;
    } else {
      // Reached by the vector and map kinds. A kind newly added to StateField also ends here until
      // it gets a branch above.
      why = "set " + name + ": a list or a map cannot be set";
      return false;
    }
    return true;
  }
  // rfind from position 0 can match only at the start, so this is a prefix test.
  if (name == "Library.FailSafe" || name.rfind("Library.", 0) == 0) {
    // Unlike the dump, which shows defaults, a write needs the object to exist. The comma operator
    // sets the reason and then returns false.
    if (Library::libraryInstance == nullptr) return why = "set " + name + ": there is no Library object yet", false;
    if (name == "Library.FailSafe") {
      const auto v = culture::parse_int(value);
      if (!v) return wrong("a whole number in the 32-bit range");
      Library::libraryInstance->FailSafe = *v;
      return true;
    }
    // The flags are pointers to members, applied to the current instance. A Library name that
    // matches none leaves the loop and gets the message at the end.
    for (const auto& [flag_name, flag] : Library::flags()) {
      if (name != std::string("Library.") + flag_name) continue;
      const auto v = as_bool(value);
      if (!v) return wrong("true or false");
      Library::libraryInstance->*flag = *v;
      return true;
    }
  }
  // A name that only a source's add_to_dump supplies also ends here: app_state_value can read it,
  // but there is no pointer to write through.
  why = "set: no field \"" + name + "\" in the shared state";
  return false;
}
