/*
 * Builds what is needed to hand a list to outside viewers. One table describes each link viewer,
 * and the link builder joins a base address, that table's path and a payload the caller has
 * already prepared. The share class works in steps around a request made elsewhere: it names the
 * files, builds the JSON body, reads the answer into a link or an exception, and can wrap a link
 * in a small HTML page. Nothing here does network or file work.
 */
#include "core/export/outside_viewers.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace tallyhorn {

// Built on first use and kept until the program ends, so the references given out by info() stay
// valid.
const std::vector<OutsideViewerInfo>& OutsideViewers::all() {
    static const std::vector<OutsideViewerInfo> viewers{
        {OutsideViewer::gameDatacards, "Game Datacards", "/#/tallyhorn/", ViewerPayloadKind::rosterJson, "GAME_DATACARDS",
         "https://game-datacards.eu"},
        {OutsideViewer::adeptusMinimus, "Adeptus Minimus", "/Adeptus-Minimus/#/tallyhorn-json/", ViewerPayloadKind::rosterJson,
         "ADEPTUS_MINIMUS", "https://adeptus-minimus.github.io"},
        {OutsideViewer::daimonUnitCrunch, "Daimon (UnitCrunch)", "/daimon/#/tallyhorn-json/", ViewerPayloadKind::rosterJson,
         "DAIMON", "https://www.unitcrunch.com"},
        {OutsideViewer::findMyList, "Find My List", "/DeploymentPractice#/tallyhorn/",
         ViewerPayloadKind::detailedTextWithoutAttachments, "FIND_MY_LIST", "https://findmylist.app"},
        {OutsideViewer::war40k, "WAR 40K", "/WAR_40k/#tallyhorn-json/", ViewerPayloadKind::rosterJson, "WAR40K",
         "https://war40k.app"},
        {OutsideViewer::armyAssist, "Army Assist", "/tallyhorn/", ViewerPayloadKind::detailedText, "ARMY_ASSIST",
         "https://armyassist.app"},
    };
    return viewers;
}

const OutsideViewerInfo& OutsideViewers::info(OutsideViewer viewer) {
    // A viewer added to the enum without a row in the table ends in the exception below.
    for (const auto& v : all())
        if (v.viewer == viewer) return v;
    throw std::logic_error("unknown viewer");
}

// Each path starts with "/", so a base address ending in one would give a double slash.
std::string OutsideViewers::link(std::string_view base, OutsideViewer viewer, std::string_view payload) {
    return std::string(base) + std::string(info(viewer).path) + std::string(payload);
}

std::string OutsideViewers::encodeUriComponent(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : text) {
        // The unsigned value is needed for the shifts: a byte above 127 could be negative as a
        // char and index before the hex digits. For "+", 0x2B, the two halves are 2 and 11, giving
        // %2B.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string OutsideViewers::armyAssistAlternativeLink(std::string_view base, std::string_view link) {
    static constexpr std::string_view marker = "/tallyhorn/";
    const std::size_t at = link.rfind(marker);
    const std::string_view payload = at == std::string_view::npos ? link : link.substr(at + marker.size());
    return std::string(base) + std::string(marker) + encodeUriComponent(payload);
}

std::string AuspexArrayShare::fileName(std::string_view listName) {
    std::string out(listName);
    for (char& c : out)
        if (c == ' ') c = '_';
    return out + ".json";
}

std::string AuspexArrayShare::requestBody(std::string_view attackerJson, std::string_view attackerFile,
                                          std::string_view defenderJson, std::string_view defenderFile) {
    const auto record = [](std::string_view file, std::string_view contents) {
        nlohmann::ordered_json r;
        r["filename"] = std::string(file);
        r["contents"] = std::string(contents);
        r["encoding"] = "utf8";
        return r;
    };
    nlohmann::ordered_json body;
    body["attacker"] = record(attackerFile, attackerJson);
    if (!defenderFile.empty() && !defenderJson.empty()) body["defender"] = record(defenderFile, defenderJson);
    return body.dump();
}

std::string AuspexArrayShare::shareUrlFromAnswer(int status, std::string_view body) {
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which the
    // next line replaces with an empty object; the status or the missing link then decides the
    // error.
    nlohmann::json answer = nlohmann::json::parse(body, nullptr, false);
    if (!answer.is_object()) answer = nlohmann::json::object();
    if (status < 200 || status > 299) {
        const auto error = answer.find("error");
        if (error != answer.end() && !error->is_null()) throw std::runtime_error(error->is_string() ? error->get<std::string>() : error->dump());
        throw std::runtime_error("HTTP " + std::to_string(status));
    }
    const auto url = answer.find("url");
    if (url == answer.end() || !url->is_string() || url->get<std::string>().empty())
        throw std::runtime_error("Missing share URL from Auspex Array.");
    return url->get<std::string>();
}

std::string AuspexArrayShare::redirectPage(std::string_view link) {
    // The JSON dump supplies the quotes and escapes of the script's string literal. The search
    // resumes at the replaced spot, whose new text holds no "<", so the loop moves on.
    std::string quoted = nlohmann::json(std::string(link)).dump();
    for (std::size_t at = quoted.find('<'); at != std::string::npos; at = quoted.find('<', at)) quoted.replace(at, 1, "\\u003c");
    return "<!DOCTYPE html>\n<html>\n  <head>\n    <meta charset=\"utf-8\">\n    <title>Redirecting...</title>\n  </head>\n"
           "  <body>\n    <script>\n      const target = " +
           quoted + ";\n      window.location.replace(target);\n    </script>\n  </body>\n</html>\n";
}

}  // namespace tallyhorn
