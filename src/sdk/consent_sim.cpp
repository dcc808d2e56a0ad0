// The consent-management SDK's stand-in: initialisation, the first layer as an overlay,
// the answers turned into TC strings and the IAB's in-app preference keys.

#include "engine/overlay.hpp"
#include "engine/preferences.hpp"
#include "sdk/sims.hpp"

namespace crowns::sdk {

namespace consent {

const char* to_string(Interaction i) {
  switch (i) {
    case Interaction::AcceptAll: return "AcceptAll";
    case Interaction::DenyAll: return "DenyAll";
    case Interaction::Granular: return "Granular";
    case Interaction::NoInteraction: return "NoInteraction";
  }
  // Reached only by a value cast from outside the enumeration, since each named one has returned
  // by then.
  return "?";
}

}  // namespace consent

using consent::Interaction;

// Overlays and preferences may both be null, and each use below tests for that. The delivery queue
// is held by reference and must outlive this object.
ConsentSim::ConsentSim(ConsentSimSettings settings, Deliveries& deliveries, engine::Overlays* overlays,
                       engine::Preferences* preferences)
    : settings_(settings), deliveries_(deliveries), overlays_(overlays), preferences_(preferences) {}

// The open layer's controls hold a bare pointer to this object, so the layer has to go before the
// object does. The -1 marker is set only when there are no overlays, so it never reaches close().
ConsentSim::~ConsentSim() {
  if (overlays_ != nullptr && overlay_ != 0) overlays_->close(overlay_);
}

// A set, so two networks configured with the same vendor id count as one vendor.
std::set<int> ConsentSim::vendors() const {
  return {settings_.audiomob_vendor_id, settings_.odeeo_vendor_id, settings_.gadsme_vendor_id};
}

void ConsentSim::initialize(std::function<void(int)> on_ready, std::function<void(const std::string&)> on_error) {
  calls_.add("initialize");
  std::weak_ptr<int> alive = alive_;
  if (init_error_) {
    std::string message = std::move(*init_error_);
    init_error_.reset();
    // Captures only the callback and the text, so unlike the success path it needs no check that
    // this object still exists.
    deliveries_.post(deliveries_.now(), [on_error = std::move(on_error), message] {
      if (on_error) on_error(message);
    });
    return;
  }
  deliveries_.post(deliveries_.now(), [this, alive, on_ready = std::move(on_ready)] {
    if (alive.expired()) return;
    initialised_ = true;
    if (on_ready) on_ready(1);
  });
}

// Starts on the first page with no purposes switched on. If a layer is already open it stays, and
// only the callback waiting for its dismissal is replaced.
void ConsentSim::show_first_layer(std::function<void(const consent::UserResponse&)> on_dismissed) {
  calls_.add("show_first_layer");
  on_dismissed_ = std::move(on_dismissed);
  settings_page_ = false;
  switched_on_.clear();
  if (overlays_ != nullptr && overlay_ == 0) {
    overlay_ = overlays_->open(layer());
  } else if (overlays_ == nullptr) {
    overlay_ = -1;  // open all the same, for a stand-in without a screen
  }
  // A scripted answer given before the layer opened closes it at the next frame.
  if (pending_answer_) {
    Answer a = std::move(*pending_answer_);
    pending_answer_.reset();
    std::weak_ptr<int> alive = alive_;
    // Posted rather than answered here, so the dismissal takes two deliveries: the first runs
    // answer(), which posts the app's callback, and the queue holds that back until the following
    // frame.
    deliveries_.post(deliveries_.now(), [this, alive, a] {
      if (!alive.expired()) answer(a);
    });
  }
}

// The values are read during the call, so a posted callback gets the answer as it stood at the
// request even if the player changes it before the next frame. Without preferences the callback
// gets an empty string, zeros and false.
void ConsentSim::request_tcf_data(std::function<void(const consent::TcfData&)> callback) {
  calls_.add("request_tcf_data");
  consent::TcfData data;
  if (preferences_ != nullptr) {
    data.tc_string = preferences_->get_string("IABTCF_TCString");
    data.cmp_sdk_id = preferences_->get_int("IABTCF_CmpSdkID");
    data.policy_version = preferences_->get_int("IABTCF_PolicyVersion");
    data.gdpr_applies = preferences_->get_int("IABTCF_gdprApplies") == 1;
  }
  if (tcf_at_once_) {
    if (callback) callback(data);
    return;
  }
  deliveries_.post(deliveries_.now(), [callback = std::move(callback), data] {
    if (callback) callback(data);
  });
}

// The purposes of TCF v2.2 by the names the IAB gives them.
constexpr const char* kPurposeNames[tcf::kPurposes] = {
    "Store and/or access information on a device",
    "Use limited data to select advertising",
    "Create profiles for personalised advertising",
    "Use profiles to select personalised advertising",
    "Create profiles to personalise content",
    "Use profiles to select personalised content",
    "Measure advertising performance",
    "Measure content performance",
    "Understand audiences through statistics or combinations of data from different sources",
    "Develop and improve services",
    "Use limited data to select content",
};

engine::Overlay ConsentSim::layer() {
  engine::Overlay o;
  o.owner = "consent";
  o.title = "We value your privacy";
  // The close control: the player leaves without a choice.
  o.skip_label = "Close";
  ConsentSim* self = this;
  o.skip = [self] { self->close_layer(); };
  if (!settings_page_) {
    o.body =
        "We and our three advertising partners store and access information on your device and use "
        "it for the purposes listed under Settings. You can change your choice at any time.";
    o.controls = {{"Accept all", [self] { self->accept_all(); }},
                  {"Deny all", [self] { self->deny_all(); }},
                  {"Settings", [self] { self->show_settings(); }},
                  {"Close", [self] { self->close_layer(); }}};
    return o;
  }
  o.title = "Settings";
  for (int p = 1; p <= tcf::kPurposes; ++p) {
    o.controls.push_back({std::to_string(p) + ". " + kPurposeNames[p - 1], [self, p] { self->toggle_purpose(p); },
                          switched_on_.count(p) != 0 ? 1 : 0});
  }
  o.controls.push_back({"Save choices", [self] { self->granular(self->switched_on_); }});
  // Back to the first page, the switches as they are.
  o.controls.push_back({"Back", [self] { self->show_first_page(); }});
  return o;
}

void ConsentSim::show_settings() {
  settings_page_ = true;
  if (overlays_ != nullptr && overlay_ > 0) overlays_->update(overlay_, layer());
}

void ConsentSim::show_first_page() {
  settings_page_ = false;
  if (overlays_ != nullptr && overlay_ > 0) overlays_->update(overlay_, layer());
}

void ConsentSim::toggle_purpose(int purpose) {
  if (purpose < 1 || purpose > tcf::kPurposes) return;
  // erase() returns how many it removed. With 3 absent it returns 0 and 3 is inserted; toggling 3
  // again returns 1 and leaves it out.
  if (!switched_on_.erase(purpose)) switched_on_.insert(purpose);
  if (overlays_ != nullptr && overlay_ > 0) overlays_->update(overlay_, layer());
}

void ConsentSim::accept_all() { answer({Interaction::AcceptAll, {}}); }
void ConsentSim::deny_all() { answer({Interaction::DenyAll, {}}); }
void ConsentSim::close_layer() { answer({Interaction::NoInteraction, {}}); }
void ConsentSim::granular(const std::set<int>& purposes) { answer({Interaction::Granular, purposes}); }

// With no layer open the answer is kept for the next show_first_layer(), a later one replacing an
// earlier. Otherwise the layer is closed and marked closed before the answer is processed.
void ConsentSim::answer(Answer a) {
  if (overlay_ == 0) {
    pending_answer_ = std::move(a);
    return;
  }
  if (overlays_ != nullptr && overlay_ > 0) overlays_->close(overlay_);
  overlay_ = 0;
  dismiss(a);
}

std::string ConsentSim::tc_string_for(Interaction interaction, const std::set<int>& purposes) const {
  tcf::Record r;
  // The day of the answer, as the IAB requires of both dates.
  r.created_deciseconds = tcf::day_start(now_deciseconds_ ? now_deciseconds_() : 0);
  r.last_updated_deciseconds = r.created_deciseconds;
  r.cmp_id = settings_.cmp_id;
  r.cmp_version = settings_.cmp_version;
  r.consent_screen = settings_.consent_screen;
  r.vendor_list_version = settings_.vendor_list_version;
  r.disclosed_vendors = vendors();
  r.choice = interaction == Interaction::AcceptAll  ? tcf::accept_all(vendors())
             : interaction == Interaction::Granular ? tcf::granular(purposes, vendors())
                                                    : tcf::deny_all();
  return tcf::encode(r);
}

void ConsentSim::dismiss(const Answer& a) {
  const tcf::Choice choice = a.interaction == Interaction::AcceptAll  ? tcf::accept_all(vendors())
                             : a.interaction == Interaction::Granular ? tcf::granular(a.purposes, vendors())
                                                                      : tcf::deny_all();
  store(choice, tc_string_for(a.interaction, a.purposes));

  consent::UserResponse response;
  response.interaction = a.interaction;
  const std::pair<const char*, int> services[] = {{"audiomob", settings_.audiomob_vendor_id},
                                                  {"odeeo", settings_.odeeo_vendor_id},
                                                  {"gadsme", settings_.gadsme_vendor_id}};
  for (const auto& [name, id] : services) response.consents.push_back({name, choice.vendor_consents.count(id) != 0});

  // The dismissal reaches the app at the next frame boundary, never inside the click.
  auto callback = std::move(on_dismissed_);
  on_dismissed_ = nullptr;
  deliveries_.post(deliveries_.now(), [callback = std::move(callback), response] {
    if (callback) callback(response);
  });
}

// The IAB's in-app consent keys with the types phones store them in: numbers as integers, the
// per-purpose and per-vendor answers as texts of binary digits.
void ConsentSim::store(const tcf::Choice& choice, const std::string& tc) {
  // Without preferences the answer reaches the app only through the UserResponse.
  if (preferences_ == nullptr) return;
  preferences_->set_int("IABTCF_CmpSdkID", settings_.cmp_id);
  preferences_->set_int("IABTCF_CmpSdkVersion", settings_.cmp_version);
  preferences_->set_int("IABTCF_PolicyVersion", tcf::kPolicyVersion);
  // request_tcf_data() reports that GDPR applies only when this is exactly 1.
  preferences_->set_int("IABTCF_gdprApplies", 1);
  preferences_->set_string("IABTCF_PublisherCC", "GB");
  preferences_->set_int("IABTCF_PurposeOneTreatment", 0);
  preferences_->set_int("IABTCF_UseNonStandardTexts", 0);
  preferences_->set_string("IABTCF_TCString", tc);
  preferences_->set_string("IABTCF_PurposeConsents", tcf::bits_text(choice.purpose_consents, tcf::kPurposes));
  preferences_->set_string("IABTCF_PurposeLegitimateInterests",
                           tcf::bits_text(choice.purpose_legitimate_interests, tcf::kPurposes));
  // No width is passed for vendors, whereas purposes and special features are given their fixed
  // counts.
  preferences_->set_string("IABTCF_VendorConsents", tcf::bits_text(choice.vendor_consents));
  preferences_->set_string("IABTCF_VendorLegitimateInterests", tcf::bits_text(choice.vendor_legitimate_interests));
  preferences_->set_string("IABTCF_SpecialFeaturesOptIns",
                           tcf::bits_text(choice.special_feature_optins, tcf::kSpecialFeatures));
}

}  // namespace crowns::sdk
