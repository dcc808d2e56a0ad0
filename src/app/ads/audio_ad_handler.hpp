#pragma once
// The advert controller: offers the signed-in player rewarded audio adverts of the three
// networks, credits them, and checks the device's public address while the main screen
// runs. The controller runs the selection cycle, the offer widgets and the shared steps of
// a credit; one adapter object per network (adapters.hpp) does that network's part. The
// member functions are spread over the files of this folder by concern:
//
//   controller.cpp  creation, start, registration, initialiseAudioAds, the fixed step with
//                   the selection cycle and its failsafe, startAds, destruction, handlers
//   audiomob.cpp    the audiomob adapter
//   odeeo.cpp       the odeeo adapter
//   gadsme.cpp      the gadsme adapter
//   offers.cpp      the offer widgets, the flash, the advert timer's writers, pause, the
//                   message pop-up and the controls that do nothing
//   crediting.cpp   the credit of a finished advert: its play, the report through the
//                   outbox, the gem effect, the redraw; the end of every play at logout
//   plays.cpp       the plays themselves (plays.hpp)
//   ip_check.cpp    the address check (the public-IP check and the in-play refresh), and
//                   the retry dispatcher
//
// The controller lives on the scene object named "AudioAdHandler", which survives scene
// changes. Its state is process-wide, like Data's; the state dump shows it as
// "AudioAdHandler.<field>".

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ads/adapters.hpp"
#include "app/ads/event_log.hpp"
#include "app/ads/plays.hpp"
#include "app/request.hpp"
#include "engine/object.hpp"
#include "engine/routine.hpp"

class Library;

class AudioAdHandler : public crowns::engine::Component {
 public:
  // ---- Process-wide state ----
  static inline AudioAdHandler* audioHandlerInstance = nullptr;
  static inline float advert_timer = 0;
  static inline float advert_increment_timer = 10;
  static inline bool advert_timer_set = false;
  static inline int advert_rotate = 3;
  static inline int advert_failsafe = 0;
  static inline bool ad_available = false;
  static inline bool gadsme_available = false;
  static inline float flashTime = 0;
  static inline int flashValue = 0;
  static inline float vpn_timer = 0;
  // Every network's newest play, and which network the open offer (ad_available) is of.
  static inline PlayBook plays;
  static inline std::optional<AdNetwork> offer_of;
  // The latest SDK events of each network, as they reached the controller.
  static inline AdEventLog events;

  // ---- Per instance ----
  Library* library = nullptr;
  std::string url;
  std::vector<std::string> data;

  // The registered controller, else the one on the object named "AudioAdHandler". A copy
  // that is destroying itself can still be found by name until the end of its frame; it
  // is never the answer while a controller is registered.
  static AudioAdHandler* find(const crowns::engine::Engine& engine);

  // ---- controller.cpp ----
  void awake() override;  // creation
  void start() override;
  void fixed_update() override;
  void on_destroy() override;
  // An engine torn down as a whole (the end of a run, a test's engine) destroys its
  // components without their destroy callback: the registration must not outlive this one.
  ~AudioAdHandler() override {
    if (audioHandlerInstance == this) audioHandlerInstance = nullptr;
  }
  std::span<const crowns::engine::Handler> handlers() const override;
  void initialiseAudioAds();
  crowns::engine::Routine startAds();
  void startAds_handler();  // the published form of startAds: starts the routine
  void startAdSequence();
  void GetAdAvailability();
  static bool eligible();

  // ---- offers.cpp ----
  void update() override;  // the flash
  void on_application_pause(bool paused) override;
  void hide_ads();
  void hideAudioAds();
  void closeAudioAdOptions();
  void close_no_advert_text();
  void popUpResponse(const std::string& title, const std::string& message);
  void run_ad() {}
  void nextAdvert() {}
  void toggle_no_advert_text() {}
  void wait_1_minute();

  // ---- crediting.cpp ----
  void visualise_gem(float amount);
  // Logout: every open play ends, the offer closes, odeeo's icon goes, what waits for the
  // session goes now if the session is up, and the cycle stops until the main screen starts.
  void stopAds();

  // ---- ip_check.cpp ----
  ads::AddressCheck address_check{*this};
  // Starts the address check's named routine again while the app's retry budget lasts.
  void retry(const std::string& function);
  // What the address check's requests hand a failure to: this dispatcher, under the
  // routine's name.
  http_request::OnFailure on_failure(std::string routine);
  static std::string GetDataValue(const std::string& data, const std::string& index);

  // Whether a controller is registered, for the state dump (the fields are in its table).
  static void add_state(nlohmann::json& out);
  // Tests only: the process-wide fields back to their initial values.
  static void reset_for_tests();

 private:
  // The adapters work the controller's offer, plays and credit.
  friend class ads::AudiomobAdapter;
  friend class ads::OdeeoAdapter;
  friend class ads::GadsmeAdapter;
  friend class ads::AddressCheck;
  ads::AudiomobAdapter audiomob_{*this};
  ads::OdeeoAdapter odeeo_{*this};
  ads::GadsmeAdapter gadsme_{*this};

  // controller.cpp
  void selection_cycle();
  crowns::sdk::Subscriber me(std::string_view handler) const;
  // An SDK event of `network` reached the controller: kept with the engine time.
  void note(AdNetwork network, std::string_view what, std::string_view detail = {}) const;
  // offers.cpp: the common steps of an offer, and the advert timer's two forms
  enum class Network { audiomob, odeeo, gadsme };
  void show_offer(Network network);
  float now() const;
  static float three_increments(float now);
  // crediting.cpp
  void redraw_balances();
  // The credit's bookkeeping: the play is rewarded and its report stored in the outbox, in
  // that order, before anything of it shows. False when there is no play to credit (the
  // reason is logged). `shows` is whether the play's wallet is still the signed-in one.
  bool book_credit(AdNetwork network, float crowns, bool hold, std::string* play_id, std::string* wallet, bool* shows);
  // The reports waiting for the signed-in wallet go to the session.
  void send_reports(bool connect_if_down = true);
  // Player.audio_active from the plays: true while any play is playing.
  static void sync_audio_active();
  // The offer closes when the play it stands for ends.
  void play_ended(AdNetwork network);
  bool offer_playing() const;

  // Expires when this controller goes; the SDKs then never call its handlers again.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  bool registered_ = false;
};
