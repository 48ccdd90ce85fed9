/*
 * Bridges two callback-style interfaces, session bus calls and qtkeychain jobs, to the program's
 * futures. The readiness check works down a series of bus questions, from whether there is a bus
 * at all to whether the default collection is locked, and the first decisive answer ends it.
 * Reading, writing and removing share another path: a job is configured, its finished signal is
 * tied to a promise, and only then is it started. Failed jobs go through one translation that
 * tells a user's refusal from other errors.
 */
#include "app/account/keychain_secure_storage_backend.h"

#include "core/util/log.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusVariant>
#include <qt6keychain/keychain.h>

#include <stdexcept>

namespace tallyhorn {
namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";
constexpr const char* kSecretsPath = "/org/freedesktop/secrets";
// A bus that takes longer than this to say what it has is not waited for.
constexpr int kBusAnswerMillis = 1000;

// One call on the session bus; the reply, or an error message when it failed or took too long.
Future<QDBusMessage> askBus(const QDBusMessage& message) {
    // The handler below settles a copy of this promise while the caller holds the future of the
    // original, so this relies on the copies sharing one state.
    Promise<QDBusMessage> promise;
    QDBusConnection bus = QDBusConnection::sessionBus();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message, kBusAnswerMillis));
    // An error or a timeout also ends in finished, so the future yields an error message as an
    // ordinary value and callers must check its type. The watcher has no parent and has to free
    // itself; deleteLater waits until the signal it is still emitting has returned.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [promise](QDBusPendingCallWatcher* done) mutable {
        promise.setValue(done->reply());
        done->deleteLater();
    });
    return promise.future();
}

QDBusMessage busCall(const QString& method, const QVariantList& arguments) {
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                    QStringLiteral("org.freedesktop.DBus"), method);
    m.setArguments(arguments);
    // Never start a service just to ask about it.
    m.setAutoStartService(false);
    return m;
}

// An error, a timeout or an empty reply counts as false, so a bus that does not answer reads like
// a name without an owner.
bool firstBool(const QDBusMessage& reply) {
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().front().toBool();
}

// Statements apart from the co_await: GCC 12 miscompiles literals inside an awaited expression.
Future<bool> nameHasOwner(QString name) {
    // The name is a by-value parameter, so the coroutine keeps its own copy while it is suspended.
    // Nothing here touches the backend object, which is why the guarding is left to the callers.
    const QDBusMessage call = busCall(QStringLiteral("NameHasOwner"), QVariantList{name});
    Future<QDBusMessage> answer = askBus(call);
    const QDBusMessage reply = co_await answer;
    co_return firstBool(reply);
}

const QStringList& walletNames() {
    static const QStringList names{QStringLiteral("org.kde.kwalletd6"), QStringLiteral("org.kde.kwalletd5")};
    return names;
}

// The store's message without the value (qtkeychain's texts never hold the secret). A denial or a
// dismissed prompt is a refusal, so that nobody asks the user the same question again.
std::exception_ptr keychainError(const QKeychain::Job& job) {
    const std::string text = "Secure storage error " + std::to_string(static_cast<int>(job.error())) + ": " + job.errorString().toStdString();
    const QString message = job.errorString();
    // Not every cancelled prompt need carry one of the two denial codes, so the message is
    // searched as well. Case is ignored: "Prompt dismissed" matches "dismiss" and becomes a
    // refusal whatever its code.
    const bool refused = job.error() == QKeychain::AccessDeniedByUser || job.error() == QKeychain::AccessDenied ||
                         message.contains(QStringLiteral("cancel"), Qt::CaseInsensitive) ||
                         message.contains(QStringLiteral("dismiss"), Qt::CaseInsensitive);
    if (refused) return std::make_exception_ptr(SecureStorageRefused(text));
    return std::make_exception_ptr(std::runtime_error(text));
}

}  // namespace

KeychainSecureStorageBackend::KeychainSecureStorageBackend(QString service) : service_(std::move(service)) {}

Future<StoreReadiness> KeychainSecureStorageBackend::readiness() {
    // Every later question goes over this bus, so without a connection there is nothing left to
    // ask.
    if (!QDBusConnection::sessionBus().isConnected()) {
        Log::info("Secure storage: no session bus; a sign-in lasts only until the program ends");
        co_return StoreReadiness::unavailable;
    }
    const QString secrets = QString::fromLatin1(kSecretsName);
    // This comes first because the calls further down are addressed to this name with auto-start
    // off, and they can only be answered when somebody already owns it.
    Future<bool> running = nameHasOwner(secrets);
    if (!co_await lifetime_.guard(running)) {
        // A desktop whose wallet runs under its own name (qtkeychain talks to it directly).
        for (const QString& wallet : walletNames()) {
            // The names are asked one after the other; the second question is sent only when the
            // first name has no owner.
            Future<bool> walletRunning = nameHasOwner(wallet);
            if (co_await lifetime_.guard(walletRunning)) co_return StoreReadiness::open;
        }
        const QDBusMessage listCall = busCall(QStringLiteral("ListActivatableNames"), QVariantList());
        Future<QDBusMessage> listed = askBus(listCall);
        const QDBusMessage names = co_await lifetime_.guard(listed);
        // A failed or empty reply leaves this false, so the result is then unavailable and not
        // needsUser.
        const bool startable = names.type() == QDBusMessage::ReplyMessage && !names.arguments().isEmpty() &&
                               names.arguments().front().toStringList().contains(QString::fromLatin1(kSecretsName));
        // A keyring the bus would start has to be made or unlocked first: that asks the user.
        if (startable) Log::info("Secure storage: the keyring service is not running; it is not started at launch");
        else Log::info("Secure storage: no keyring service on the session bus");
        co_return startable ? StoreReadiness::needsUser : StoreReadiness::unavailable;
    }
    // Collections are addressed by object path, so the alias "default" must first be resolved to
    // the path that the lock question below is sent to.
    QDBusMessage alias = QDBusMessage::createMethodCall(QString::fromLatin1(kSecretsName), QString::fromLatin1(kSecretsPath),
                                                        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias.setArguments({QStringLiteral("default")});
    alias.setAutoStartService(false);
    Future<QDBusMessage> aliasAnswer = askBus(alias);
    const QDBusMessage aliasReply = co_await lifetime_.guard(aliasAnswer);
    // With no usable answer the store counts as unavailable; needsUser is kept for cases where a
    // prompt could help.
    if (aliasReply.type() != QDBusMessage::ReplyMessage || aliasReply.arguments().isEmpty()) co_return StoreReadiness::unavailable;
    const QString collection = qvariant_cast<QDBusObjectPath>(aliasReply.arguments().front()).path();
    // The Secret Service answers "/" when no collection has the alias. The empty case covers a
    // reply whose argument is not an object path, since the cast then gives a default value.
    if (collection.isEmpty() || collection == QStringLiteral("/")) {
        Log::info("Secure storage: the keyring has no default collection yet; making one would ask the user");
        co_return StoreReadiness::needsUser;
    }
    QDBusMessage locked = QDBusMessage::createMethodCall(QString::fromLatin1(kSecretsName), collection,
                                                         QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    locked.setArguments({QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    locked.setAutoStartService(false);
    Future<QDBusMessage> lockedAnswer = askBus(locked);
    const QDBusMessage lockedReply = co_await lifetime_.guard(lockedAnswer);
    if (lockedReply.type() != QDBusMessage::ReplyMessage || lockedReply.arguments().isEmpty()) co_return StoreReadiness::unavailable;
    // Properties.Get wraps its result in a D-Bus variant, so the value is unwrapped twice: first
    // to the QDBusVariant, then to the boolean inside it.
    const bool isLocked = qvariant_cast<QDBusVariant>(lockedReply.arguments().front()).variant().toBool();
    if (isLocked) Log::info("Secure storage: the keyring is locked; it is not unlocked at launch");
    co_return isLocked ? StoreReadiness::needsUser : StoreReadiness::open;
}

QString KeychainSecureStorageBackend::defaultServiceName() {
    // An unset variable and an empty one both arrive as an empty string, so both give the plain
    // name.
    const QString instance = qEnvironmentVariable("TALLYHORN_INSTANCE_NAME");
    if (instance.isEmpty()) return QStringLiteral("tallyhorn");
    return QStringLiteral("tallyhorn-") + instance;
}

Future<std::optional<std::string>> KeychainSecureStorageBackend::read(std::string key) {
    Promise<std::optional<std::string>> promise;
    // The job is not deleted here: qtkeychain jobs delete themselves after finishing unless
    // auto-delete is turned off.
    auto* job = new QKeychain::ReadPasswordJob(service_);
    // With the fallback allowed, qtkeychain could use plain-text settings when no credential
    // service works; refused, the job ends with an error instead.
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    // The handler captures the promise and not this object, so a job that finishes after the
    // backend is gone still settles its future. A missing entry is a normal empty result; other
    // errors fail the future, so callers can tell "nothing stored" from "could not look".
    QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* finished) mutable {
        auto* readJob = static_cast<QKeychain::ReadPasswordJob*>(finished);
        if (readJob->error() == QKeychain::NoError)
            promise.setValue(readJob->textData().toStdString());
        else if (readJob->error() == QKeychain::EntryNotFound)
            promise.setValue(std::nullopt);
        else
            promise.setError(keychainError(*readJob));
    });
    // Started last, once the key is set and the handler connected, so that the result cannot be
    // missed.
    job->start();
    return promise.future();
}

Future<void> KeychainSecureStorageBackend::write(std::string key, std::string value) {
    Promise<void> promise;
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    // The value passes through QString as UTF-8, and read() converts it back the same way. It must
    // therefore be valid UTF-8 text; arbitrary bytes would not come back unchanged.
    job->setTextData(QString::fromStdString(value));
    QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* finished) mutable {
        if (finished->error() == QKeychain::NoError)
            promise.setValue();
        else
            promise.setError(keychainError(*finished));
    });
    job->start();
    return promise.future();
}

Future<void> KeychainSecureStorageBackend::remove(std::string key) {
    Promise<void> promise;
    auto* job = new QKeychain::DeletePasswordJob(service_);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* finished) mutable {
        // Deleting what is not there leaves the store as asked.
        if (finished->error() == QKeychain::NoError || finished->error() == QKeychain::EntryNotFound)
            promise.setValue();
        else
            promise.setError(keychainError(*finished));
    });
    job->start();
    return promise.future();
}

}  // namespace tallyhorn
