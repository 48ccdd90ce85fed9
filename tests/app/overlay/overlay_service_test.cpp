// The overlay server over real HTTP on the loopback address: each kind of request with its
// status, content type, CORS and cache headers; the Host and Origin checks that keep other
// sites' pages out; starting twice; the state provider and its failures; the stored settings.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <map>
#include <nlohmann/json.hpp>

#include "app/overlay/overlay_http_server.h"
#include "app/overlay/overlay_service.h"
#include "app/settings/preference_store.h"
#include "app/settings/prefs.h"
#include "app/base/service_registry.h"
#include "core/util/log.h"

namespace tallyhorn {
namespace {

// Checks the overlay server from the outside, with hand-written HTTP over raw sockets. The fixture
// puts a preference store in the shared registry and starts a service on a free port; request()
// then sends one request and parses its answer, while flood() sends oversized or endless heads and
// records when the server answers and closes. Client and server share one thread, so each helper
// that waits has to keep turning the Qt event loop, or the server could not answer.
struct HttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // lower-case names
    QByteArray body;
    bool has(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A raw HTTP/1.1 request, so that the test chooses every header (Host included).
HttpReply request(int port, const QByteArray& method, const QByteArray& target, QByteArray host = {},
                  const QByteArray& origin = {}) {
    // An empty host stands for the address the server accepts, so a test names one only when the
    // Host check is its subject. The port is part of it, because a bare host name is refused.
    if (host.isEmpty()) host = "127.0.0.1:" + QByteArray::number(port);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    QByteArray text = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n";
    if (!origin.isEmpty()) text += "Origin: " + origin + "\r\n";
    // The declared length of 2 matches the body "{}". In both branches a blank line ends the head;
    // without it the server would go on waiting for more header lines.
    if (method == "POST") text += "Content-Length: 2\r\nContent-Type: application/json\r\n\r\n{}";
    else text += "\r\n";
    QByteArray received;
    bool sent = false;
    QElapsedTimer timer;
    timer.start();
    HttpReply reply;
    while (timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The connection completes while the event loop turns, so the request is written on the
        // first pass that finds the socket connected, and only once.
        if (!sent && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(text);
            sent = true;
        }
        // Reading comes before the state check below, so bytes that arrive together with the
        // server's close still count.
        received += socket.readAll();
        const int end = received.indexOf("\r\n\r\n");
        if (end < 0) {
            // A close ends the wait only after the request went out. A socket that never connects
            // is also in this state, and then the loop runs to its 10 s limit.
            if (socket.state() == QAbstractSocket::UnconnectedState && sent) break;
            continue;
        }
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off the header lines. From "HTTP/1.1 200 OK" the second word gives 200; a status line
        // without one gives 0.
        const QList<QByteArray> lines = received.left(end).split('\n');
        // The head is parsed anew on each pass until the body is complete, so what the previous
        // pass stored is dropped first.
        reply.headers.clear();
        reply.status = lines.front().split(' ').value(1).toInt();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0) reply.headers[line.left(colon).toLower().toStdString()] = line.mid(colon + 1).trimmed().toStdString();
        }
        // An answer without Content-Length reads as length 0 and is complete as soon as its head
        // is.
        const int length = QByteArray::fromStdString(reply.header("content-length")).toInt();
        // The 4 is the blank line's two CR LF pairs. With the head ending at 100 and a length of
        // 30, the answer is complete at 134 bytes.
        if (received.size() - end - 4 >= length) {
            reply.body = received.mid(end + 4, length);
            return reply;
        }
    }
    // Reached after 10 s, or when the server closes before the announced body is there. The reply
    // returned may then already hold a status and headers, but its body is empty.
    ADD_FAILURE() << "no complete answer to " << target.toStdString();
    return reply;
}

// Listening on port 0 makes the operating system pick an unused port. The probe closes when it
// goes out of scope, which frees the number for the server under test.
int overlayServiceFreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Turns the event loop instead of blocking, since the awaited work may need this very thread to
// progress.
template <class T>
T wait(Future<T> future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return future.result();
}
// For a Future<void> both overloads match, and the language prefers this plain function to the
// template.
inline void wait(Future<void> future) {
    QElapsedTimer timer;
    timer.start();
    while (!future.isReady() && timer.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    future.result();
}

// Each test gets its own service, port and store, so settings or state left by one test do not
// reach the next. The service member is constructed before SetUp runs, so its constructor has to
// manage without a store in the registry.
class OverlayServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ServiceRegistry::shared().put<PreferenceStore>(PreferenceStore::memory());
        port = overlayServiceFreePort();
        // A failed assertion here makes GoogleTest skip the test body, though TearDown still runs.
        ASSERT_TRUE(wait(service.startServer(port)));
    }
    void TearDown() override {
        // The server stops before the store is removed, the reverse of SetUp, so no request is
        // served while the registry has no store.
        wait(service.stopServer());
        ServiceRegistry::shared().remove<PreferenceStore>();
    }
    // An origin is scheme, host and port without a trailing slash, the form a browser sends; the
    // answers are compared with it character by character.
    QByteArray local() const { return "http://localhost:" + QByteArray::number(port); }
    QByteArray loopback() const { return "http://127.0.0.1:" + QByteArray::number(port); }

    OverlayService service;
    int port = 0;
};

TEST_F(OverlayServiceTest, EachKindOfRequestGetsItsStatusTypeAndHeaders) {
    struct Case {
        QByteArray target;
        int status;
        const char* type;
        const char* cache;   // "" when the answer has none
    } cases[] = {
        {"/api/state", 200, "application/json; charset=utf-8", "no-cache, no-store, must-revalidate"},
        {"/api/settings", 200, "application/json; charset=utf-8", "no-cache, no-store, must-revalidate"},
        {"/overlay.html", 200, "text/html; charset=utf-8", "no-cache, no-store, must-revalidate"},
        {"/overlay.html?x=1", 200, "text/html; charset=utf-8", "no-cache, no-store, must-revalidate"},
        {"/overlay-units.html?side=player", 200, "text/html; charset=utf-8", "no-cache, no-store, must-revalidate"},
        {"/overlay-rules.html?side=player2", 200, "text/html; charset=utf-8", "no-cache, no-store, must-revalidate"},
        {"/overlay-.html", 200, "text/html; charset=utf-8", "no-cache, no-store, must-revalidate"},
        {"/logo.png?v=123", 200, "image/png", "public, max-age=3600"},
        {"/logo-overlay.png", 200, "image/png", "public, max-age=3600"},
        {"/Overlay.html", 404, "", ""},
        {"/api/nothing", 404, "", ""},
    };
    // header() gives an empty string for a missing header, so the empty type and cache of the 404
    // rows check that neither is sent. The CORS headers are expected on these rows too.
    for (const auto& c : cases) {
        const HttpReply r = request(port, "GET", c.target, {}, loopback());
        SCOPED_TRACE(c.target.toStdString());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.header("content-type"), c.type);
        EXPECT_EQ(r.header("cache-control"), c.cache);
        EXPECT_EQ(r.header("access-control-allow-origin"), loopback().toStdString());
        EXPECT_EQ(r.header("access-control-allow-methods"), "GET, OPTIONS");
        EXPECT_EQ(r.header("access-control-allow-headers"), "Content-Type");
        // Searching backwards from position 0 can match only at the start, so this asks whether
        // the value begins with "no-cache". The logo rows, which may be cached for an hour, are
        // left out.
        if (std::string(c.cache).rfind("no-cache", 0) == 0) {
            EXPECT_EQ(r.header("pragma"), "no-cache");
            EXPECT_EQ(r.header("expires"), "0");
        }
        if (c.status == 404) {
            EXPECT_TRUE(r.body.isEmpty());
        }
    }
    const HttpReply logo = request(port, "GET", "/logo.png?v=1");
    EXPECT_EQ(logo.body, request(port, "GET", "/logo-overlay.png").body);
    EXPECT_TRUE(logo.body.startsWith("\x89PNG"));
    // The rules page of the other side.
    EXPECT_NE(request(port, "GET", "/overlay-rules.html?side=player2").body.indexOf("id=\"opponentPanel\""), -1);
}

TEST_F(OverlayServiceTest, OptionsAndPostAnswerLikeTheirGet) {
    const HttpReply options = request(port, "OPTIONS", "/api/state", {}, local());
    EXPECT_EQ(options.status, 200);
    EXPECT_TRUE(options.body.isEmpty());
    // has() is needed here because header() cannot tell a missing header from an empty one.
    EXPECT_FALSE(options.has("content-type"));
    EXPECT_EQ(options.header("access-control-allow-origin"), local().toStdString());
    EXPECT_EQ(options.header("access-control-allow-methods"), "GET, OPTIONS");

    const HttpReply get = request(port, "GET", "/api/settings");
    const HttpReply post = request(port, "POST", "/api/settings");
    EXPECT_EQ(post.status, 200);
    EXPECT_EQ(post.body, get.body);
    EXPECT_EQ(post.header("content-type"), get.header("content-type"));
    // Nothing has loaded or changed settings in this test, so the answer must equal the JSON of a
    // default-constructed OverlaySettings.
    EXPECT_EQ(get.body.toStdString(), OverlaySettings{}.toJsonText());
}

// The Host check compares name and port: letter case does not matter, but a wrong or missing port
// is refused like a foreign name.
TEST_F(OverlayServiceTest, OtherHostsAreRefusedAndOtherOriginsGetNoPermission) {
    struct Case {
        QByteArray host;
        int status;
    } hosts[] = {{"localhost:" + QByteArray::number(port), 200}, {"127.0.0.1:" + QByteArray::number(port), 200},
                 {"LOCALHOST:" + QByteArray::number(port), 200}, {"evil.example:" + QByteArray::number(port), 403},
                 {"localhost:1", 403}, {"localhost", 403}};
    for (const auto& c : hosts) {
        const HttpReply r = request(port, "GET", "/api/state", c.host);
        EXPECT_EQ(r.status, c.status) << c.host.toStdString();
        if (c.status == 403) {
            EXPECT_TRUE(r.body.isEmpty());
            EXPECT_FALSE(r.has("access-control-allow-origin"));
        }
    }
    // These requests still get 200. What protects the data is the missing permission header,
    // without which a browser does not let the calling page read the answer. The https entry
    // differs from an accepted origin in its scheme alone.
    for (const QByteArray& origin : {QByteArray("http://evil.example"), QByteArray("null"), QByteArray("https://localhost:") + QByteArray::number(port)}) {
        const HttpReply r = request(port, "GET", "/api/state", {}, origin);
        EXPECT_EQ(r.status, 200);
        EXPECT_FALSE(r.has("access-control-allow-origin")) << origin.toStdString();
    }
}

TEST_F(OverlayServiceTest, StateComesFromTheProviderElseThePushedStateElseEmpty) {
    EXPECT_EQ(request(port, "GET", "/api/state").body, R"j({"playerList":null,"opponentList":null})j");
    OverlayListData pushed;
    pushed.name = "Pushed";
    service.setCurrentState(OverlayState{pushed, std::nullopt});
    EXPECT_NE(request(port, "GET", "/api/state").body.indexOf("\"Pushed\""), -1);
    int calls = 0;
    // The counter shows that the provider runs once for each state request and its result is not
    // reused: the first request sees "Fresh 1", the second "Fresh 2". The lambda refers to a local
    // of this test while the service outlives the test body; the provider set further down
    // replaces it and captures nothing.
    service.setStateProvider([&calls] {
        ++calls;
        OverlayListData fresh;
        fresh.name = "Fresh " + std::to_string(calls);
        return OverlayState{std::nullopt, fresh};
    });
    EXPECT_NE(request(port, "GET", "/api/state").body.indexOf("\"Fresh 1\""), -1);
    EXPECT_NE(request(port, "GET", "/api/state").body.indexOf("\"Fresh 2\""), -1);
    // A provider that throws: the pushed state is served and the error logged.
    std::vector<std::string> errors;
    // The sink is declared after the vector it writes to, so it is destroyed first and its
    // reference stays valid.
    ScopedLogSink sink([&errors](LogLevel, std::string_view line) { errors.emplace_back(line); }, LogLevel::error);
    service.setStateProvider([]() -> OverlayState { throw std::runtime_error("view gone"); });
    EXPECT_NE(request(port, "GET", "/api/state").body.indexOf("\"Pushed\""), -1);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), "Error getting overlay state: view gone");
}

TEST_F(OverlayServiceTest, StartingAgainKeepsThePortAndARestartChangesTheLogoVersion) {
    const std::string version = service.logoVersion();
    EXPECT_FALSE(version.empty());
    const int other = overlayServiceFreePort();
    // Starting a running service reports success but leaves it on its first port; the new number
    // is ignored.
    EXPECT_TRUE(wait(service.startServer(other)));
    EXPECT_EQ(service.port(), port);
    EXPECT_EQ(request(port, "GET", "/api/state").status, 200);
    wait(service.stopServer());
    EXPECT_FALSE(service.isRunning());
    EXPECT_TRUE(service.logoVersion().empty());
    QElapsedTimer pause;
    pause.start();
    // Lets at least 3 ms pass between the two starts, as the check below needs the second version
    // to differ from the first.
    while (pause.elapsed() < 3) {
    }
    ASSERT_TRUE(wait(service.startServer(port)));
    EXPECT_NE(service.logoVersion(), version);
    // The page carries the new version in the logo's address, so a browser still holding the logo
    // from before the restart asks for it again.
    EXPECT_NE(request(port, "GET", "/overlay.html").body.indexOf(QByteArray::fromStdString("logo-overlay.png?v=" + service.logoVersion())), -1);
}

// The fixture's service already holds the port. The failure has to come back as a false result and
// a logged error; only the start of the message is compared, as the rest gives the cause.
TEST_F(OverlayServiceTest, APortInUseFailsTheStart) {
    OverlayService second;
    std::vector<std::string> errors;
    ScopedLogSink sink([&errors](LogLevel, std::string_view line) { errors.emplace_back(line); }, LogLevel::error);
    EXPECT_FALSE(wait(second.startServer(port)));
    EXPECT_FALSE(second.isRunning());
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front().rfind("Failed to start overlay server: ", 0), 0u);
}

TEST_F(OverlayServiceTest, SettingsAreStoredAndLoadedWithTheirDefaultsOnFailure) {
    OverlaySettings s;
    s.resolution = OverlayResolution::res4k;
    s.fontFamily = "Teko";
    wait(service.updateSettings(s));
    EXPECT_NE(request(port, "GET", "/api/settings").body.indexOf("\"fontFamily\":\"Teko\""), -1);
    // A second service sees the change only through the shared store, which proves that
    // updateSettings saved it as well as applying it to the running server.
    OverlayService fresh;
    fresh.onInit();
    EXPECT_EQ(fresh.settings().fontFamily, "Teko");
    EXPECT_EQ(fresh.settings().resolution, OverlayResolution::res4k);

    // Writes a record directly, past updateSettings, with text for showTitle that makes loading
    // fail. The valid "Teko" beside it must not survive either: the font falls back to the default
    // "Roboto", with exactly one error logged.
    wait(PreferenceStore::to().set(Prefs::overlaySettings.record(), Json::parse(R"j({"showTitle":"yes","fontFamily":"Teko"})j")));
    std::vector<std::string> errors;
    ScopedLogSink sink([&errors](LogLevel, std::string_view line) { errors.emplace_back(line); }, LogLevel::error);
    OverlayService broken;
    broken.onInit();
    EXPECT_EQ(broken.settings().fontFamily, "Roboto");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors.front().rfind("Error loading overlay settings: ", 0), 0u);
}

// What a hostile client's request got: the status the server answered with (0: none), how
// many bytes the client had sent by then, and whether the server closed the connection.
struct FloodOutcome {
    int status = 0;
    qint64 sentWhenAnswered = 0;
    bool closed = false;
};

// Sends `head`, then `filler` over and over until `total` bytes of it are sent or the server
// answers and closes.
FloodOutcome flood(int port, const QByteArray& head, qint64 total) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
    FloodOutcome outcome;
    // The operating system completes the handshake for a listening port by itself, so this
    // blocking wait works although the server's event loop is not turning.
    if (!socket.waitForConnected(5000)) return outcome;
    socket.write(head);
    // The filler has no line break, so a request line or header it continues never ends.
    const QByteArray filler(64 * 1024, 'a');
    qint64 sent = head.size();
    qint64 filled = 0;
    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        // Writing pauses once 256 KiB are queued. Without that, the socket would buffer the whole
        // total in memory and the count would run far ahead of what was sent; this way less than
        // 320 KiB can be waiting.
        if (filled < total && !outcome.status && socket.bytesToWrite() < 256 * 1024 &&
            socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(filler);
            sent += filler.size();
            filled += filler.size();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        socket.waitForReadyRead(2);
        received += socket.readAll();
        // Twelve bytes are enough for the status: nine for "HTTP/1.1 " and three digits, as in
        // "HTTP/1.1 431".
        if (!outcome.status && received.startsWith("HTTP/1.1 ") && received.size() >= 12) {
            outcome.status = received.mid(9, 3).toInt();
            outcome.sentWhenAnswered = sent;
        }
        if (socket.state() == QAbstractSocket::UnconnectedState) {
            outcome.closed = true;
            break;
        }
    }
    return outcome;
}

TEST_F(OverlayServiceTest, BodiesAndEndlessHeadsAreRefusedBeforeTheyAreHeld) {
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    constexpr qint64 hundredsOfMegabytes = qint64{300} * 1024 * 1024;
    // A whole head of exactly `size` bytes.
    auto paddedHead = [&](qsizetype size) {
        // The 4 leaves room for the closing blank line. For a size of 1000 and a start of 60
        // bytes, 936 letters of padding follow.
        const QByteArray start = "GET /api/state HTTP/1.1\r\n" + host + "X-Pad: ";
        return start + QByteArray(size - start.size() - 4, 'p') + "\r\n\r\n";
    };
    struct Case {
        const char* what;
        QByteArray head;
        int status;
    };
    // The three POST cases send only a head, so the server must decide from the announced length
    // or encoding. The foreign host gets 403 and not 413, so the Host check comes first. The many
    // short lines make 3000 times 8, or 24,000 bytes, with no single line being long.
    const Case cases[] = {
        {"a large body", "POST /api/state HTTP/1.1\r\n" + host + "Content-Length: 314572800\r\n\r\n", 413},
        {"a chunked body", "POST /api/state HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n", 413},
        {"a body to another host", "POST /api/state HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 314572800\r\n\r\n", 403},
        {"a header line without end", "GET /api/state HTTP/1.1\r\n" + host + "X-Endless: ", 431},
        {"a request line without end", "GET /", 431},
        // Whole heads past the limit, sent at once and ended: nothing more is coming.
        {"a 20,000-byte request line", "GET /" + QByteArray(20000, 'a') + " HTTP/1.1\r\n" + host + "\r\n", 431},
        {"a head of many short lines", "GET /api/state HTTP/1.1\r\n" + host + QByteArray("X-A: b\r\n").repeated(3000) + "\r\n", 431},
        {"a head one byte past the limit", paddedHead(OverlayHttpServer::maxHeadBytes + 1), 431},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A head that already ends in a blank line gets no filler. Only the two endless cases are
        // fed, with up to 300 MiB each, of which the server may let less than 8 MiB through before
        // it answers.
        const bool ended = c.head.endsWith("\r\n\r\n");
        const FloodOutcome outcome = flood(port, c.head, ended ? 0 : hundredsOfMegabytes);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_TRUE(outcome.closed);
        // Answered while most of what the client meant to send was still unsent.
        EXPECT_LT(outcome.sentWhenAnswered, qint64{8} * 1024 * 1024);
    }
    // The server goes on answering others.
    EXPECT_EQ(request(port, "GET", "/api/state").status, 200);
}

// A head that fills the limit exactly is still read; idle clients beyond the cap are closed at
// once, the ones within it stay, and once they are gone the server answers again.
TEST_F(OverlayServiceTest, AHeadAtTheLimitIsReadAndConnectionsBeyondTheCapAreRefused) {
    const QByteArray host = "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    // Asking for the connection to be closed lets flood() return soon after the answer instead of
    // waiting out its 20 s.
    const QByteArray start = "GET /api/state HTTP/1.1\r\n" + host + "Connection: close\r\nX-Pad: ";
    const QByteArray atLimit = start + QByteArray(OverlayHttpServer::maxHeadBytes - start.size() - 4, 'p') + "\r\n\r\n";
    ASSERT_EQ(atLimit.size(), OverlayHttpServer::maxHeadBytes);
    EXPECT_EQ(flood(port, atLimit, 0).status, 200);

    constexpr int extra = 8;
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < OverlayHttpServer::maxConnections + extra; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        // This succeeds even for the clients beyond the cap, because the handshake is done before
        // the server can turn them away. The refusal shows only later, as a close.
        ASSERT_TRUE(idle.back()->waitForConnected(5000));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    auto closedCount = [&] {
        int closed = 0;
        for (const auto& s : idle) closed += s->state() == QAbstractSocket::UnconnectedState;
        return closed;
    };
    QElapsedTimer timer;
    timer.start();
    while (closedCount() < extra && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The short wait gives each client socket the chance to notice that the server closed it;
        // its state changes only then.
        for (const auto& s : idle) s->waitForReadyRead(1);
    }
    EXPECT_EQ(closedCount(), extra);
    idle.clear();
    timer.restart();
    int status = 0;
    // The server learns that the idle clients are gone only as its events are processed, so early
    // attempts may still be refused and the request is repeated until it gets 200.
    while (status != 200 && timer.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        status = flood(port, "GET /api/state HTTP/1.1\r\n" + host + "Connection: close\r\n\r\n", 0).status;
    }
    EXPECT_EQ(status, 200);
}

// A local process holding every connection idle does not keep the streaming software out: each
// new request is answered, and only as many idle holders are closed as room was needed for.
TEST_F(OverlayServiceTest, ANewRequestIsServedWhileIdleConnectionsFillTheCap) {
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < OverlayHttpServer::maxConnections; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        ASSERT_TRUE(idle.back()->waitForConnected(5000));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // The server takes every one of them in before the requests come.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    constexpr int requests = 3;
    for (int i = 0; i < requests; ++i) EXPECT_EQ(request(port, "GET", "/api/state").status, 200) << "request " << i;
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (const auto& s : idle) s->waitForReadyRead(1);
    }
    int closed = 0;
    for (const auto& s : idle) closed += s->state() == QAbstractSocket::UnconnectedState;
    // At least one holder must go, since the cap was full when the first request came. Three
    // requests need at most three places, and fewer when a finished request's place serves the
    // next one.
    EXPECT_GE(closed, 1);
    EXPECT_LE(closed, requests);
}

}  // namespace
}  // namespace tallyhorn
