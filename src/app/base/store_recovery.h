#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <string>
#include <vector>

namespace tallyhorn {


// Where the program's own stores put what they could not read. A store that finds its file, or
// a record inside it, unreadable copies the bytes it read beside the file before anything can
// overwrite them, goes on with everything it could read, and the user is told once per copy.
class StoreRecovery : public QObject {
    Q_OBJECT
public:
    // How the user is told: a title and a message.
    using Notify = std::function<void(const QString& title, const QString& message)>;

    // The registered one, else one registered now.
    static StoreRecovery& shared();

    // How much of the store the program goes on with: what was readable (part) or nothing of
    // it (whole: an empty file, a list file that could not be read). The user is told which.
    enum class Loss { part, whole };

    // Copies `content`, as read from `path`, to "<path>.corrupt". An earlier copy there moves to
    // ".corrupt.2", ".corrupt.3" ... first, so no copy is ever replaced. `what` names the store for
    // the user ("the match history"). Gives the copy's path; a copy of the same bytes made before
    // is reused without a second notice. Empty when no copy could be written (logged): the
    // caller must then not overwrite `path`.
    // An empty file is damaged too: its empty copy is the sign that the store had been there.
    QString keepAside(const QString& path, const QByteArray& content, const std::string& what, const std::string& reason,
                      Loss loss = Loss::part);
    // The same for the bytes the file at `path` holds now (a store that read it through a stream).
    QString keepAsideFile(const QString& path, const std::string& what, const std::string& reason, Loss loss = Loss::part);
    // Moves the file at `path` itself to "<path>.corrupt" in the same way (nothing of it is
    // loaded); false when it stays.
    bool setAside(const QString& path, const std::string& what, const std::string& reason);

    // Sets how the user is told; what was kept aside before is told now.
    void setNotify(Notify notify);
    // Tells what waits, in one message; normally run by the event loop right after the copies.
    void flush();

    // Every copy made in this run, in order.
    const QStringList& keptAside() const { return made_; }

    static constexpr int kMaxCopies = 20;
    static const char* const kTitle;

private:
    struct Waiting {
        std::string what;
        QString copy;
        Loss loss = Loss::part;
    };
    void scheduleFlush();
    // Frees "<path>.corrupt" by moving what is there to the first free numbered name.
    bool freeAsideName(const QString& path, const std::string& what);
    void told(const std::string& what, const QString& copy, Loss loss);

    Notify notify_;
    std::vector<Waiting> waiting_;
    QStringList made_;
    bool flushScheduled_ = false;
};

}  // namespace tallyhorn
