/*
 * Lays out account figures and server-wide rates as the ordered values of two messages, the login
 * reply and the balance update, and formats a pending reward as one text entry. Values are
 * identified by position alone, so the order and the type of each write call are the format
 * itself. The two layouts share many figures but number them differently, and a change to one must
 * not be copied blindly to the other. decimal_text serves both the login reply and the pending
 * entry wherever a double travels as text.
 */
#include "devserver/game_replies.hpp"

#include <charconv>

namespace crowns::devserver {

// Without a precision, to_chars picks the shorter of fixed and scientific notation, so 25000 gives
// "25000" but 100000 gives "1e+05". It does not depend on the locale.
std::string decimal_text(double v) {
    char buf[64];
    // The shortest form of a double needs far fewer than 64 characters, so the call cannot run out
    // of room and the error code is not consulted. No terminating zero is written, hence the
    // string is built from res.ptr.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

// The number at the end of each line is the value's position. Inserting or removing a call moves
// every later value, so a new value belongs at the end, with the optional address count in mind.
void write_login_reply(wire::PayloadWriter& w, const Account& a, const Rates& r, const int* ip_count) {
    // The id goes out as a signed 32-bit value, whatever the width of the account's own field.
    w.write_int32(static_cast<std::int32_t>(a.id));          // 1
    w.write_double(a.zib);                                   // 2
    w.write_int32(a.audio);                                  // 3
    w.write_int32(a.video);                                  // 4
    w.write_double(r.get("zib_value"));                      // 5
    w.write_double(a.zib_per_ad);                            // 6
    w.write_int32(a.audiomob);                               // 7
    w.write_int32(a.gadsme);                                 // 8
    w.write_int32(a.odeeo);                                  // 9
    w.write_double(a.lifetime_zib);                          // 10
    w.write_int32(a.referral_count);                         // 11
    w.write_double(a.referral_zib);                          // 12
    w.write_text(r.faucet_video_link);                       // 13
    w.write_double(a.zib_per_video);                         // 14
    w.write_int32(a.first_login);                            // 15
    w.write_int32(a.is_enjin);                               // 16
    w.write_double(a.crowns);                                // 17
    w.write_double(a.lifetime_crowns);                       // 18
    w.write_double(a.referral_crowns);                       // 19
    w.write_double(a.crowns_per_ad);                         // 20
    w.write_double(a.crowns_per_video);                      // 21
    w.write_double(r.get("enj_value"));                      // 22
    w.write_double(r.get("bnb_value"));                      // 23
    w.write_double(r.get("zib_available"));                  // 24
    w.write_double(r.get("bnb_available"));                  // 25
    w.write_double(r.get("enj_available"));                  // 26
    // Values 27 to 29 are placeholders, as are 34 and 35. They must still be written with these
    // types, or the values from 30 on would move.
    w.write_double(0);                                       // 27, not used by the app
    w.write_text("");                                        // 28, not used by the app
    w.write_int32(0);                                        // 29, not used by the app
    w.write_double(r.get("frond_available"));                // 30
    w.write_double(r.get("frond_value"));                    // 31
    w.write_double(r.get("mirefall_value"));                 // 32
    w.write_double(r.get("skyloom_value"));                  // 33
    w.write_text("");                                        // 34, not used by the app
    w.write_text("");                                        // 35, not used by the app
    // The per-network crowns travel as text here, while write_update sends the same three figures
    // as doubles.
    w.write_text(decimal_text(r.network_crowns("audiomob"))); // 36
    w.write_text(decimal_text(r.network_crowns("odeeo")));    // 37
    w.write_text(decimal_text(r.network_crowns("gadsme")));   // 38
    w.write_double(r.get("daily_limit"));                    // 39
    w.write_double(r.get("daily_pool"));                     // 40
    // A null pointer leaves the value out altogether and the reply ends at 40. Being last, its
    // absence moves nothing else.
    if (ip_count) w.write_int32(*ip_count);                  // 41
}

// Starts with the text identifier where the login reply starts with the numeric id, and numbers
// the shared figures differently: crowns is value 10 here and 17 there.
void write_update(wire::PayloadWriter& w, const Account& a, const Rates& r, double withdraw) {
    w.write_text(a.identifier);                  // 1
    w.write_double(a.zib);                       // 2
    w.write_int32(a.audio);                      // 3
    w.write_int32(a.video);                      // 4
    w.write_double(r.get("zib_value"));          // 5
    w.write_double(a.zib_per_ad);                // 6
    // Sits between the per-advert zib and the lifetime zib, and is the one value that comes from
    // neither the account nor the rates.
    w.write_double(withdraw);                    // 7
    w.write_double(a.lifetime_zib);              // 8
    w.write_double(a.zib_per_video);             // 9
    w.write_double(a.crowns);                    // 10
    w.write_double(a.lifetime_crowns);           // 11
    w.write_double(a.referral_crowns);           // 12
    w.write_double(a.crowns_per_ad);             // 13
    w.write_double(a.crowns_per_video);          // 14
    w.write_double(r.get("enj_value"));          // 15
    w.write_double(r.get("bnb_value"));          // 16
    w.write_double(r.get("zib_available"));      // 17
    w.write_double(r.get("bnb_available"));      // 18
    w.write_double(r.get("enj_available"));      // 19
    // Placeholders 20 to 22 keep the values from 23 on in their places.
    w.write_double(0);                           // 20, not used by the app
    w.write_text("");                            // 21, not used by the app
    w.write_int32(0);                            // 22, not used by the app
    w.write_double(r.get("frond_available"));    // 23
    w.write_double(r.get("frond_value"));        // 24
    w.write_double(r.get("mirefall_value"));     // 25
    w.write_double(r.get("skyloom_value"));      // 26
    // Doubles here, not the decimal text of the login reply's values 36 to 38.
    w.write_double(r.network_crowns("audiomob")); // 27
    w.write_double(r.network_crowns("odeeo"));    // 28
    w.write_double(r.network_crowns("gadsme"));   // 29
    w.write_double(r.get("daily_limit"));        // 30
    w.write_double(r.get("daily_pool"));         // 31
}

// An id of 7, an amount of 2.5 and a status of "pending" give "7#", the date, then "#2.5#pending".
// Nothing is escaped, so the date and the status must not contain '#'; the admin route that adds
// rewards refuses it.
std::string pending_entry(const PendingReward& p) {
    return std::to_string(p.id) + "#" + p.recorded_at + "#" + decimal_text(p.amount) + "#" + p.status;
}

}  // namespace crowns::devserver
