// Sections and line numbers of the text resources that code asks for by number.
//
// A section is the file assets/Lingue/<section>_<LANGUAGE>.txt (LANGUAGE one of the six names
// of texts/lingue.hpp); lines are numbered from 0 and separated by a line feed alone. Read a
// line with LeggiTesti::leggiRiga(lines::local_player_name) or bind a label with
// LeggiTestiGenerici{"Partita", 2}. Every section has the same number of lines in all six
// languages (tests/texts checks it, and that every constant below exists).
//
//   Menu (7)            0 title (never shown), 1..6 NuovaPartita, CaricaPartita, Riprendi,
//                       VediTesori, Settaggi, Esci
//   Azioni (3)          0 hold, 1 turn lost, 2 roll: a contestant's last action
//   Posizione (4)       words right after a final place: 0 1st, 1 2nd, 2 3rd, 3 4th and later
//   Fine_Partita (6)    0 won, 1 lost, 2 draw, 3 won by abandon, 4 local player's name offline,
//                       5 computer opponent's name
//   Partita (9)         0 roll button, 1 hold button, 2 your-turn banner, 3 last-action line at a
//                       restart, 4 last-action line with the result (waits for a tap),
//                       5..8 score panel headings: player, turn, total, last action
//   Condividi (3)       one message per share button, by the button's index
//   Multi (47)          the multiplayer screens, see the multi_* constants; 25, 27, 36, 37, 40,
//                       41 and 46 are read by the session controller, deletion and friends
//   GiocatoriOnline (3) 0 title, 1 after the number of connected players, 2 after the number of
//                       players in the quick (Scatto) rooms
//   Torneo (6)          0 tournament over, 5 words before the place (it starts with a space),
//                       1..3 after places 1..3, 4 after place 4 and later
//   TipoTorneo (2)      0 registered for the tournament (then " " and the kind), 1 waiting
//   Terminale (26)      our terminal screens: 0 match key hints, 1 window too small,
//                       2..6 option labels (language, background, watermark, music, bell),
//                       7..9 menu items (single player, options, quit), 10 menu key hints,
//                       11 options key hints, 12 on, 13 off, 14 advert caption, 15 advert close
//                       hint, 16 game title (the table's watermark), 17 subtitle, 18 back,
//                       19 play offline, 20 account sign-in comes later, 21 connecting,
//                       22 no server answers, 23 online screens' key hints, 24 create an
//                       invitation code, 25 back to the multiplayer screen
//   Esperto (9)         0 opponent option label, 1 normal, 2 expert, 3 hint roll, 4 hint hold,
//                       5 words before the chance, 6 hint button, 7 decimal mark, 8 percent sign
//   Notifiche (3)       desktop notices: 0 title, 1 a friend invites, 2 a quick-room match
//   Accesso (6)         account sign-in: 0..2 Google, Apple, test provider buttons, 3 open the
//                       address shown, 4 cancel sign-in, 5 the sign-in did not complete
//   Servizi (10)        0..3 age screen (title, hint, field placeholder, confirm), 4 invite a
//                       friend, 5 friend link caption, 6 sharing needs an account, 7 shared,
//                       8 sharing screen key hints, 9 age screen key hints
//   Avvisi (4)          questions and notices of the screens: 0 quit the game?, 1 abandon the
//                       match?, 2 the frontend plays no sound, 3 words before a missing
//                       resource's name
#pragma once

#include <cstdint>
#include <string_view>

namespace pig::texts {

struct TextLine {
    std::string_view section;
    std::int32_t line;
};

namespace sections {
inline constexpr std::string_view menu = "Menu";
inline constexpr std::string_view azioni = "Azioni";
inline constexpr std::string_view posizione = "Posizione";
inline constexpr std::string_view fine_partita = "Fine_Partita";
inline constexpr std::string_view partita = "Partita";
inline constexpr std::string_view condividi = "Condividi";
inline constexpr std::string_view multi = "Multi";
inline constexpr std::string_view giocatori_online = "GiocatoriOnline";
inline constexpr std::string_view torneo = "Torneo";
inline constexpr std::string_view tipo_torneo = "TipoTorneo";
inline constexpr std::string_view terminale = "Terminale";
// The computer opponent's difficulty and the hint of the best move.
inline constexpr std::string_view esperto = "Esperto";
// Desktop notices of push notifications.
inline constexpr std::string_view notifiche = "Notifiche";
// Signing in with an account.
inline constexpr std::string_view accesso = "Accesso";
// Our services' screens: the age, sharing.
inline constexpr std::string_view servizi = "Servizi";
// Questions before the player loses something, and notices about what does not work.
inline constexpr std::string_view avvisi = "Avvisi";

inline constexpr std::string_view all[] = {
    menu,   azioni,      posizione, fine_partita, partita,   condividi, multi,   giocatori_online,
    torneo, tipo_torneo, terminale, esperto,      notifiche, accesso,   servizi, avvisi};
}  // namespace sections

namespace lines {
// "Menu": the six entries, in the order of the child objects NuovaPartita .. Esci.
inline constexpr TextLine menu_title{sections::menu, 0};
inline constexpr std::int32_t menu_first_entry = 1;
inline constexpr std::int32_t menu_entries = 6;

inline constexpr TextLine action_hold{sections::azioni, 0};
inline constexpr TextLine action_turn_lost{sections::azioni, 1};
inline constexpr TextLine action_roll{sections::azioni, 2};

inline constexpr TextLine place_1{sections::posizione, 0};
inline constexpr TextLine place_2{sections::posizione, 1};
inline constexpr TextLine place_3{sections::posizione, 2};
inline constexpr TextLine place_4_or_later{sections::posizione, 3};
// The words after final place `posizione`: place_1 to place_3, then place_4_or_later.
constexpr TextLine place_words(std::int32_t posizione) {
    const std::int32_t riga = posizione - 1;
    return {sections::posizione, riga < place_4_or_later.line ? riga : place_4_or_later.line};
}

inline constexpr TextLine outcome_won{sections::fine_partita, 0};
inline constexpr TextLine outcome_lost{sections::fine_partita, 1};
inline constexpr TextLine outcome_draw{sections::fine_partita, 2};
inline constexpr TextLine outcome_won_by_abandon{sections::fine_partita, 3};
inline constexpr TextLine local_player_name{sections::fine_partita, 4};
inline constexpr TextLine computer_name{sections::fine_partita, 5};

inline constexpr TextLine match_roll_button{sections::partita, 0};
inline constexpr TextLine match_hold_button{sections::partita, 1};
inline constexpr TextLine match_your_turn{sections::partita, 2};
inline constexpr TextLine match_restarted{sections::partita, 3};
inline constexpr TextLine match_result{sections::partita, 4};
inline constexpr TextLine match_heading_player{sections::partita, 5};
inline constexpr TextLine match_heading_turn{sections::partita, 6};
inline constexpr TextLine match_heading_total{sections::partita, 7};
inline constexpr TextLine match_heading_last_action{sections::partita, 8};

inline constexpr std::int32_t share_messages = 3;  // "Condividi" lines 0..2

inline constexpr TextLine multi_title{sections::multi, 0};
inline constexpr TextLine multi_play_online{sections::multi, 1};
inline constexpr TextLine multi_quick_match{sections::multi, 2};
inline constexpr TextLine multi_quick_rooms{sections::multi, 3};
inline constexpr TextLine multi_tournament{sections::multi, 4};
inline constexpr TextLine multi_invite_friend{sections::multi, 5};
inline constexpr TextLine multi_enter_code{sections::multi, 6};
inline constexpr TextLine multi_join{sections::multi, 7};
inline constexpr TextLine multi_cancel{sections::multi, 8};
inline constexpr TextLine multi_ok{sections::multi, 9};
inline constexpr TextLine multi_back{sections::multi, 10};
inline constexpr TextLine multi_friends{sections::multi, 11};
inline constexpr TextLine multi_add_friend{sections::multi, 12};
inline constexpr TextLine multi_friend_requests{sections::multi, 13};
inline constexpr TextLine multi_accept{sections::multi, 14};
inline constexpr TextLine multi_decline{sections::multi, 15};
inline constexpr TextLine multi_remove_friend{sections::multi, 16};
inline constexpr TextLine multi_online{sections::multi, 17};
inline constexpr TextLine multi_offline{sections::multi, 18};
inline constexpr TextLine multi_in_match{sections::multi, 19};
inline constexpr TextLine multi_choose_name{sections::multi, 20};
inline constexpr TextLine multi_user_name{sections::multi, 21};
inline constexpr TextLine multi_play_as_guest{sections::multi, 22};
inline constexpr TextLine multi_sign_in_google{sections::multi, 23};
inline constexpr TextLine multi_sign_in_apple{sections::multi, 24};
inline constexpr TextLine multi_waiting_sign_in{sections::multi, 25};
inline constexpr TextLine multi_connection_lost{sections::multi, 26};
inline constexpr TextLine multi_invitation_code{sections::multi, 27};  // then " " and the code
inline constexpr TextLine multi_waiting_opponent{sections::multi, 28};
inline constexpr TextLine multi_looking_for_opponent{sections::multi, 29};
inline constexpr TextLine multi_no_opponent{sections::multi, 30};
inline constexpr TextLine multi_opponent_left{sections::multi, 31};
inline constexpr TextLine multi_account{sections::multi, 32};
inline constexpr TextLine multi_sign_out{sections::multi, 33};
inline constexpr TextLine multi_delete_account{sections::multi, 34};
inline constexpr TextLine multi_sign_out_question{sections::multi, 35};
inline constexpr TextLine multi_delete_question{sections::multi, 36};  // then "\n" and 37
inline constexpr TextLine multi_delete_warning{sections::multi, 37};
inline constexpr TextLine multi_yes{sections::multi, 38};
inline constexpr TextLine multi_no{sections::multi, 39};
inline constexpr TextLine multi_friend_invite{sections::multi, 40};    // friend not free
inline constexpr TextLine multi_friend_play_now{sections::multi, 41};  // online, free, attivo
inline constexpr TextLine multi_request_sent{sections::multi, 42};
inline constexpr TextLine multi_wants_to_play{sections::multi, 43};  // after the friend's name
inline constexpr TextLine multi_friend_busy{sections::multi, 44};
inline constexpr TextLine multi_enter_name{sections::multi, 45};
inline constexpr TextLine multi_name_taken{sections::multi, 46};

inline constexpr TextLine online_title{sections::giocatori_online, 0};
inline constexpr TextLine online_connected{sections::giocatori_online, 1};
inline constexpr TextLine online_quick_rooms{sections::giocatori_online, 2};

inline constexpr TextLine tournament_over{sections::torneo, 0};
inline constexpr TextLine tournament_place_1{sections::torneo, 1};
inline constexpr TextLine tournament_place_2{sections::torneo, 2};
inline constexpr TextLine tournament_place_3{sections::torneo, 3};
inline constexpr TextLine tournament_place_4_or_later{sections::torneo, 4};
inline constexpr TextLine tournament_your_place{sections::torneo, 5};

inline constexpr TextLine tournament_registered{sections::tipo_torneo, 0};
inline constexpr TextLine tournament_waiting{sections::tipo_torneo, 1};

inline constexpr TextLine terminal_match_keys{sections::terminale, 0};
inline constexpr TextLine terminal_too_small{sections::terminale, 1};
inline constexpr TextLine terminal_option_language{sections::terminale, 2};
inline constexpr TextLine terminal_option_background{sections::terminale, 3};
inline constexpr TextLine terminal_option_watermark{sections::terminale, 4};
inline constexpr TextLine terminal_option_music{sections::terminale, 5};
inline constexpr TextLine terminal_option_bell{sections::terminale, 6};
inline constexpr TextLine terminal_menu_single_player{sections::terminale, 7};
inline constexpr TextLine terminal_menu_options{sections::terminale, 8};
inline constexpr TextLine terminal_menu_quit{sections::terminale, 9};
inline constexpr TextLine terminal_menu_keys{sections::terminale, 10};
inline constexpr TextLine terminal_options_keys{sections::terminale, 11};
inline constexpr TextLine terminal_on{sections::terminale, 12};
inline constexpr TextLine terminal_off{sections::terminale, 13};
inline constexpr TextLine terminal_advert{sections::terminale, 14};
inline constexpr TextLine terminal_advert_close{sections::terminale, 15};
inline constexpr TextLine terminal_title{sections::terminale, 16};
inline constexpr TextLine terminal_subtitle{sections::terminale, 17};
inline constexpr TextLine terminal_back{sections::terminale, 18};
inline constexpr TextLine terminal_play_offline{sections::terminale, 19};
inline constexpr TextLine terminal_account_later{sections::terminale, 20};
inline constexpr TextLine terminal_connecting{sections::terminale, 21};
inline constexpr TextLine terminal_no_server{sections::terminale, 22};
inline constexpr TextLine terminal_online_keys{sections::terminale, 23};
inline constexpr TextLine terminal_create_code{sections::terminale, 24};
inline constexpr TextLine terminal_back_to_multiplayer{sections::terminale, 25};

inline constexpr TextLine expert_option_label{sections::esperto, 0};
inline constexpr TextLine expert_level_normal{sections::esperto, 1};
inline constexpr TextLine expert_level_expert{sections::esperto, 2};
inline constexpr TextLine expert_hint_roll{sections::esperto, 3};
inline constexpr TextLine expert_hint_hold{sections::esperto, 4};
inline constexpr TextLine expert_hint_chance{sections::esperto, 5};  // then " " and the chance
inline constexpr TextLine expert_hint_button{sections::esperto, 6};
inline constexpr TextLine expert_decimal_mark{sections::esperto, 7};
inline constexpr TextLine expert_percent_sign{sections::esperto, 8};  // after the number
// "Notifiche": the desktop notice's title and bodies.
inline constexpr TextLine notice_title{sections::notifiche, 0};
inline constexpr TextLine notice_friend_invites{sections::notifiche, 1};
inline constexpr TextLine notice_match_available{sections::notifiche, 2};
inline constexpr TextLine accesso_google{sections::accesso, 0};
inline constexpr TextLine accesso_apple{sections::accesso, 1};
inline constexpr TextLine accesso_test{sections::accesso, 2};
inline constexpr TextLine accesso_apri_indirizzo{sections::accesso, 3};
inline constexpr TextLine accesso_annulla{sections::accesso, 4};
inline constexpr TextLine accesso_non_riuscito{sections::accesso, 5};

inline constexpr TextLine services_age_title{sections::servizi, 0};
inline constexpr TextLine services_age_hint{sections::servizi, 1};
inline constexpr TextLine services_age_placeholder{sections::servizi, 2};
inline constexpr TextLine services_age_confirm{sections::servizi, 3};
inline constexpr TextLine services_invite_friend{sections::servizi, 4};
inline constexpr TextLine services_friend_link{sections::servizi, 5};
inline constexpr TextLine services_needs_account{sections::servizi, 6};
inline constexpr TextLine services_shared{sections::servizi, 7};
inline constexpr TextLine services_share_keys{sections::servizi, 8};
inline constexpr TextLine services_age_keys{sections::servizi, 9};

inline constexpr TextLine question_quit{sections::avvisi, 0};
inline constexpr TextLine question_abandon{sections::avvisi, 1};
inline constexpr TextLine terminal_no_sound{sections::avvisi, 2};
inline constexpr TextLine missing_resource{sections::avvisi, 3};  // then " " and the name
inline constexpr TextLine settings_not_saved{sections::avvisi, 4};
inline constexpr TextLine settings_started_afresh{sections::avvisi, 5};
}  // namespace lines

}  // namespace pig::texts
