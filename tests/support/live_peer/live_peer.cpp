// One live-game device without a window, for tests that run two real processes: its data lives
// in TALLYHORN_DATA_DIR, it talks to TALLYHORN_API_BASE with the bearer token TALLYHORN_TEST_TOKEN,
// and it is driven by one command per line on stdin. Every answer is one line on stdout.
//
//   host <list name>         open a lobby            -> "code <code>" or "code none"
//   join <code> <list name>  join a lobby            -> "joined <result>"
//   start                    the host starts the game -> "started"
//   score me|them <round> <vp>  set a primary score  -> "ok"
//   advance                  end the current turn    -> "ok"
//   end                      record and end the game -> "ended"
//   hostile <kind>           send one hostile frame over a socket of its own -> "sent <kind>"
//                            kinds: turn (64k visited keys), big (a 4 MB frame),
//                            listbomb (a list that unpacks past its cap), listburst (20 lists at
//                            once), lobby (a setup step of the wrong type)
//   print                    the state as one JSON line
//   quit
//
// The peer's end of the game is answered with "Save and end" and reported as "Game ended".

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/account/id_token_source.h"
#include "app/games/game_tracking_controller.h"
#include "app/games/live_game_api_service.h"
#include "app/games/live_game_service.h"
#include "app/games/live_socket.h"
#include "app/games/match_archive.h"
#include "app/games/opponent_list_store.h"
#include "app/settings/key_value_store.h"
#include "app/base/service_registry.h"
#include "app/base/snackbar_requests.h"
#include "app/util/app_data_directory.h"
#include "core/export/live_list_codec.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/util/log.h"
#include "support/peer_process.h"

namespace tallyhorn {
namespace {

class EnvToken : public IdTokenSource {
public:
    Future<std::optional<std::string>> getIdToken() override {
        const QByteArray token = qgetenv("TALLYHORN_TEST_TOKEN");
        if (token.isEmpty()) return Future<std::optional<std::string>>::ready(std::nullopt);
        return Future<std::optional<std::string>>::ready(token.toStdString());
    }
};

// Finished games, counted for the report.
class CountingArchive : public MatchArchive {
public:
    void addGame(const GameScoreState&, const QDateTime&) override { ++count; }
    std::vector<std::string> knownTags() const override { return {}; }
    int count = 0;
};

using test::say;

class Peer {
public:
    Peer() : store_(KeyValueStore::inDirectory(KeyValueStore::defaultDirectory())) {
        controller_ = std::make_unique<GameTrackingController>(store_.get());
        api_ = std::make_unique<LiveGameApiService>(AuthenticatedApiService::Dependencies{&token_, nullptr, nullptr});
        LiveGameService::Dependencies deps;
        deps.controller = controller_.get();
        deps.api = api_.get();
        deps.store = store_.get();
        deps.snackbars = &snackbars_;
        deps.archive = &archive_;
        deps.isGameSystemInstalled = [](const std::string&) { return true; };
        deps.advancedTracking = [] { return false; };
        deps.loadList = [](std::string) { return Future<std::shared_ptr<ArmyList>>::ready(nullptr); };
        deps.confirmRemoteEnd = [this](LiveEndPrompt) {
            ++endPrompts_;
            say("Game ended");
            return Future<bool>::ready(true);
        };
        service_ = std::make_unique<LiveGameService>(deps);
        service_->onInit();
        QObject::connect(&snackbars_, &SnackbarRequests::requested, &snackbars_,
                         [](const SnackbarRequest& r) { say("notice " + r.title.toStdString()); });
        const Future<void> loaded = controller_->load();
        loaded.onFinished([this] { service_->restore().detach(); });
    }

    void command(const std::string& line) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "host") {
            std::string name;
            std::getline(in >> std::ws, name);
            hostLobby(list(name)).detach();
        } else if (verb == "join") {
            std::string code, name;
            in >> code;
            std::getline(in >> std::ws, name);
            joinLobby(code, list(name)).detach();
        } else if (verb == "start") {
            const auto& link = service_->link.value();
            if (!link) return say("error not linked");
            GameSetup setup;
            setup.matchId = link->matchId;
            setup.player.label = "Host";
            setup.opponent.label = "Guest";
            controller_->startGame(setup);
            say("started");
        } else if (verb == "score") {
            std::string side;
            std::int64_t round = 1, vp = 0;
            in >> side >> round >> vp;
            controller_->setRoundPrimary(side == "them", round, vp);
            say("ok");
        } else if (verb == "advance") {
            controller_->advanceTurn();
            say("ok");
        } else if (verb == "end") {
            controller_->archiveAndEndGame(QDateTime::currentDateTimeUtc()).detach();
            say("ended");
        } else if (verb == "hostile") {
            std::string kind;
            in >> kind;
            sendHostile(kind).detach();
        } else if (verb == "print") {
            print();
        } else if (verb == "quit") {
            QCoreApplication::quit();
        } else if (!verb.empty()) {
            say("error unknown command " + verb);
        }
    }

private:
    static std::shared_ptr<ArmyList> list(const std::string& name) {
        auto l = std::make_shared<ArmyList>("list-" + name, name, "wh40k-11e");
        l->catalogue = name;
        return l;
    }

    Future<void> hostLobby(std::shared_ptr<ArmyList> l) {
        const std::optional<std::string> code = co_await service_->startLobby(l);
        say("code " + code.value_or("none"));
    }

    Future<void> joinLobby(std::string code, std::shared_ptr<ArmyList> l) {
        const LiveJoinResult result = co_await service_->join(code, l);
        say("joined " + std::string(nameOf(result)));
    }

    static nlohmann::ordered_json listFrame(const std::string& payload) {
        return nlohmann::ordered_json{{"t", "list"}, {"list", nlohmann::ordered_json{{"z", payload}}}};
    }

    // The frames of a broken or hostile peer, each as it would cross the wire.
    static std::vector<std::string> hostileFrames(const std::string& kind) {
        using Json = nlohmann::ordered_json;
        std::vector<std::string> frames;
        if (kind == "turn") {
            Json visited = Json::array();
            for (int i = 0; i < 65536; ++i) visited.push_back("1-t" + std::to_string(i));
            frames.push_back(Json{{"t", "turn"}, {"turn", {{"seq", 999}, {"round", 3}, {"bottom", true}, {"visited", visited}}}}.dump());
        } else if (kind == "big") {
            frames.push_back(listFrame(std::string(4 * 1024 * 1024, 'A')).dump());
        } else if (kind == "listbomb") {
            const std::optional<std::string> payload = LiveListCodec::encode(std::string(9 * 1024 * 1024, ' '));
            if (payload) frames.push_back(listFrame(*payload).dump());
        } else if (kind == "listburst") {
            for (int i = 1; i <= 20; ++i) {
                ArmyList l("burst-" + std::to_string(i), "Burst " + std::to_string(i), "wh40k-11e");
                if (const std::optional<std::string> payload = LiveListCodec::encode(ArmyListParser::generateXml(l)))
                    frames.push_back(listFrame(*payload).dump());
            }
        } else if (kind == "lobby") {
            frames.push_back(Json{{"t", "lobby"}, {"data", {{"k", "setup"}, {"step", 5}, {"layout", Json::array()}}}}.dump());
        }
        return frames;
    }

    // Sends over a socket of its own, which takes this user's seat for a moment; the service's
    // own socket is dropped by the server and comes back by its back-off.
    Future<void> sendHostile(std::string kind) {
        const std::vector<std::string> frames = hostileFrames(kind);
        const auto& link = service_->link.value();
        if (!link || frames.empty()) {
            say("error no hostile " + kind);
            co_return;
        }
        const std::string code = link->code;
        const std::shared_ptr<LiveSocket> socket = co_await api_->connect(code);
        if (!socket) {
            say("error no socket");
            co_return;
        }
        for (const std::string& frame : frames) socket->sendText(frame);
        hostileSockets_.push_back(socket);
        say("sent " + kind);
    }

    void print() {
        nlohmann::ordered_json j;
        const auto& link = service_->link.value();
        j["linked"] = link.has_value();
        j["matchId"] = link ? link->matchId : "";
        j["started"] = service_->started.value();
        j["locked"] = controller_->liveLocked().value();
        j["connection"] = nameOf(service_->connection.value());
        j["mineAt"] = service_->mineAt();
        j["theirsAt"] = service_->theirsAt();
        j["pendingEnd"] = store_->contains(LiveGameService::pendingEndKey);
        j["endPrompts"] = endPrompts_;
        j["archived"] = archive_.count;
        j["game"] = controller_->game() ? controller_->game()->toJson() : nlohmann::ordered_json();
        j["lobbySetup"] = service_->lobbySetup.value().value_or(nlohmann::ordered_json());
        OpponentListStore opponents(store_.get());
        opponents.load().detach();
        j["opponentList"] = opponents.list ? opponents.list->name : "";
        say("state " + j.dump());
    }

    EnvToken token_;
    std::unique_ptr<KeyValueStore> store_;
    std::unique_ptr<GameTrackingController> controller_;
    std::unique_ptr<LiveGameApiService> api_;
    SnackbarRequests snackbars_;
    CountingArchive archive_;
    std::unique_ptr<LiveGameService> service_;
    std::vector<std::shared_ptr<LiveSocket>> hostileSockets_;
    int endPrompts_ = 0;
};

}  // namespace
}  // namespace tallyhorn

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    tallyhorn::test::routeLogToStderr();
    // TALLYHORN_DATA_DIR moves the data directory, as in the program.
    tallyhorn::AppDataDirectory::shared().installPlatformResolver();
    tallyhorn::Peer peer;
    tallyhorn::test::PeerCommandReader commands([&](const std::string& line) { peer.command(line); });
    commands.open();
    tallyhorn::test::say("ready");
    return app.exec();
}
