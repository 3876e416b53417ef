/*
 * Drives an expedition client and its HUD from sample data. A sample end goes out through the
 * client's own signal, so the HUD shows it by the path a real end takes, and sheets are opened by
 * the HUD's own methods. States it doesn't know are refused with null or false.
 */
#include "expedition/exp_harness.hpp"

#include "expedition/exp_hud.hpp"
#include "expedition/exp_hud_stats.hpp"
#include "services/exp_client.hpp"
#include "services/net.hpp"

namespace tavu::ExpHarness {

void fresh_identity(ExpClient& client, Net& net) {
    client._switch_scenes = false;
    // set_device_id keeps it in memory: the stored id stays the player's.
    net.set_device_id(Net::_random_hex(16));
    net.token.clear();
}

QByteArray printable_json(const Json& j) {
    // The dump escapes what lies below a blank; DEL and the C1 controls it leaves alone, and
    // some terminals act on them.
    const QString text = QString::fromStdString(dump_json(j));
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x7f && u <= 0x9f) {
            out += QString("\\u%1").arg(int(u), 4, 16, QChar('0'));
        } else {
            out += c;
        }
    }
    return out.toUtf8();
}

void write_sample_stats(ExpHudStats& stats) {
    stats.digs = 7;
    stats.wrong = {1, 2, 3};
    stats.parrot = 5;
    stats.garbled = 2;
    stats.flares = 1;
    stats.keys = 3;
    stats.distance = 212;
}

Json sample_result(const QString& state, bool with_extras) {
    if (state == "marooned") {
        return Json{{"items", Json::object()}, {"coins", 0},   {"xp", 0},        {"trust_delta", 0},
                    {"cursed", 0},             {"bonus", Json::object()}, {"marooned", true}};
    }
    // Null is what end_run takes as a refusal, before it has touched the statistics or the client.
    if (state != "end" && state != "end_endless") return Json(nullptr);
    Json items{{"gold_coin", 11}, {"cursed_gold", 3}, {"nail", 4}, {"pearl", 2}, {"map_piece", 1}};
    if (with_extras) items["sail_cloth"] = 2;
    Json r{{"items", items}, {"coins", 120}, {"xp", 35}, {"trust_delta", 2}, {"cursed", 3}};
    if (with_extras) {
        r["bonus"] = Json::object();
        r["marooned"] = false;
    }
    if (state == "end_endless") r["endless"] = Json{{"islands", 3}, {"score", 512}};
    return r;
}

bool end_run(ExpClient& client, ExpHud& hud, const QString& state, bool with_extras) {
    Json result = sample_result(state, with_extras);
    if (result.is_null()) return false;
    // Statistics and result are both in place before the signal, since directly connected
    // listeners run inside the emit and may read either.
    if (ExpHudStats* stats = hud._stats.data()) write_sample_stats(*stats);
    client.result = result;
    emit client.ended(client.result);
    return true;
}

bool open_sheet(ExpHud& hud, const QString& state) {
    if (state == "bag") {
        hud._open_bag();
    } else if (state == "chat") {
        hud._open_chat();
    } else if (state == "emote") {
        hud._open_emote();
    } else if (state == "flare") {
        // The same cell that the HUD's own flare button passes.
        hud._open_flare({-1, -1});
    } else if (state == "help") {
        hud._show_help();
    } else {
        return false;
    }
    return true;
}

}  // namespace tavu::ExpHarness
