#include "qvTESTAccountRoutes.h"

namespace qvTEST {

const char kReplyToken[] = "reply-token-7f3a";

const std::vector<AccountRoute>& accountRoutes() {
    // Built once on the first call and returned by reference, so every caller sees the same
    // entries in the same order.
    static const std::vector<AccountRoute> routes = {
        {"/v2/subscriber_features",
         R"({"features": [{"feature_id": "bittorrent", "description": "Torrents", "on": true},
                          {"feature_id": "ad_tracker_blocking", "description": "Blocker", "on": false}]})"},
        {"/v2/geo_lookup",
         R"({"geo": {"country_code": "DE", "country_name": "Germany", "continent_code": "EU", "region_name": "Berlin",
                     "city_name": "Berlin", "ip": "198.51.100.7", "latitude": 52.52, "longitude": 13.4}})"},
        {"/v2/feature_counters",
         R"({"usage": [{"total_bytes": 100}, {"total_bytes": 200}], "ad_tracker_blocking": [{"blocked": 3}]})"},
        {"/v3/subscriber_rewards",
         R"({"rewards": [{"code": "add_device", "menu_title": "Add a device", "menu_subtitle": "Get 1 GB",
                          "reward_title": "Another device", "reward_description": "Sign in elsewhere",
                          "icon": "device.png", "renewable": true, "reusable": false, "completed": true}]})"},
        {"/v2/register_device", R"({"device_id": "DEV-0001", "device_password": "dev-secret-1"})"},
        {"/v2/device_generate_password", R"({"device_password": "dev-secret-2"})"},
        {"/v2/device_login", R"({"device": "signed in"})"},
        {"/v2/subscriber_login", R"({"subscriber": "ok"})"},
        {"/v2/register_subscriber", R"({"subscriber": "new"})"},
        {"/v2/subscriber_usage",
         R"({"cycle_start": "2026-12-01", "cycle_end": "2026-12-31", "cycle_up": 1000, "cycle_down": 5000,
             "lifetime_up": 7000, "lifetime_down": 90000,
             "plan_summary": {"plan_name": "Free", "data_limit": 500, "data_limit_unit": "MB"},
             "subscriber_usage_refresh": 120, "is_rewardable": true, "is_upgradable": true,
             "is_marketable": false, "has_recurring_data": true, "enforce_edge_access": true})"},
        {"/v2/feature_configure", R"({"feature": {"feature_id": "bittorrent", "description": "Torrents", "on": true}})"},
        {"/v2/torrent_client_list",
         R"({"list_refresh": 86400, "clients": {"qv0211": {"exe_name": [["uTorrent", "utorrent.exe"]],
                                                           "window_name": [["qBittorrent", "qbittorrent"]]}}})"},
        {"/v2/get_auto_login_token", R"({"auto_login_token": "auto-secret-9", "expiry": 1700000000})"},
        {"/v2/request_confirmation_email", R"({"sent": true})"},
        {"/v2/subscriber_reward_completed", R"({"done": true})"},
        {"/v2/update_subscriber", R"({"updated": true})"},
        {"/v2/subscriber_referral_link",
         R"({"referral_link": "https://accounts.quenvar.invalid/r/77", "referral_email_template": "Join me"})"},
        {"/v2/send_sms", R"({"sent": true})"},
        {"/v2/request_download_link_email", R"({"sent": true})"},
    };
    return routes;
}

std::string accountRouteData(const std::string& path) {
    for (const AccountRoute& route : accountRoutes()) {
        // Exact, case-sensitive match; the first matching entry wins and an unknown path falls
        // through to the empty string.
        if (route.path == path) return route.data;
    }
    return std::string();
}

HttpReply accountReply(const std::string& data, AccountFault fault) {
    HttpReply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    // Every fault but MissingCookie, APIError included, keeps the session cookie.
    if (fault != AccountFault::MissingCookie) {
        reply.headers.push_back({"Set-Cookie", std::string("api_session=") + kReplyToken + "; Path=/; HttpOnly; Secure"});
    }
    // The data text is pasted in unparsed, so it must itself be JSON: data {"sent": true} gives
    // {"return_code": {"0": "OK"}, "data": {"sent": true}}.
    reply.body = R"({"return_code": {"0": "OK"}, "data": )" + data + "}";
    switch (fault) {
        case AccountFault::APIError:
            reply.body = R"({"return_code": {"1003": "Invalid session"}})";
            break;
        case AccountFault::BadJSON:
            // An object cut off after its first key, so any JSON parser fails on it.
            reply.body = "{\"return_code\": {\"0\": ";
            break;
        case AccountFault::HttpError:
            // Status 500 with the success body and the cookie left in place.
            reply.status = 500;
            break;
        case AccountFault::Stall:
            reply.action = HttpReply::Action::Stall;
            break;
        // None and MissingCookie keep the success body and the default status.
        default:
            break;
    }
    return reply;
}

HttpReply emailInUseReply() {
    HttpReply reply;
    reply.headers = {{"Content-Type", "application/json"}};
    // No Set-Cookie header and no data; the status is left at HttpReply's default.
    reply.body = R"({"return_code": {"601": "Email in use"}})";
    return reply;
}

void serveAccountRoutes(HttpStandIn& server, AccountFault fault) {
    // Every table route gets the same fault; a test wanting one route to differ calls setReply for
    // that path afterwards, as the header's example shows.
    for (const AccountRoute& route : accountRoutes()) server.setReply(route.path, accountReply(route.data, fault));
}

}  // namespace qvTEST
