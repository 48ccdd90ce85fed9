#include "app/account/keychain_secure_storage_backend.h"

#include <qt6keychain/keychain.h>

#include <stdexcept>

namespace tallyhorn {
namespace {

// The store's message without the value (qtkeychain's texts never hold the secret). A denial or a
// dismissed prompt is a refusal, so that nobody asks the user the same question again.
std::exception_ptr keychainError(const QKeychain::Job& job) {
    const std::string text = "Secure storage error " + std::to_string(static_cast<int>(job.error())) + ": " + job.errorString().toStdString();
    const QString message = job.errorString();
    const bool refused = job.error() == QKeychain::AccessDeniedByUser || job.error() == QKeychain::AccessDenied ||
                         message.contains(QStringLiteral("cancel"), Qt::CaseInsensitive) ||
                         message.contains(QStringLiteral("dismiss"), Qt::CaseInsensitive);
    if (refused) return std::make_exception_ptr(SecureStorageRefused(text));
    return std::make_exception_ptr(std::runtime_error(text));
}

}  // namespace

KeychainSecureStorageBackend::KeychainSecureStorageBackend(QString service) : service_(std::move(service)) {}

QString KeychainSecureStorageBackend::defaultServiceName() {
    const QString instance = qEnvironmentVariable("TALLYHORN_INSTANCE_NAME");
    if (instance.isEmpty()) return QStringLiteral("tallyhorn");
    return QStringLiteral("tallyhorn-") + instance;
}

Future<std::optional<std::string>> KeychainSecureStorageBackend::read(std::string key) {
    Promise<std::optional<std::string>> promise;
    auto* job = new QKeychain::ReadPasswordJob(service_);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* finished) mutable {
        auto* readJob = static_cast<QKeychain::ReadPasswordJob*>(finished);
        if (readJob->error() == QKeychain::NoError)
            promise.setValue(readJob->textData().toStdString());
        else if (readJob->error() == QKeychain::EntryNotFound)
            promise.setValue(std::nullopt);
        else
            promise.setError(keychainError(*readJob));
    });
    job->start();
    return promise.future();
}

Future<void> KeychainSecureStorageBackend::write(std::string key, std::string value) {
    Promise<void> promise;
    auto* job = new QKeychain::WritePasswordJob(service_);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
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
