#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>

namespace tallyhorn {

// Sharing on the desktop: a text in a copy dialog, a file through the save dialog.
class PlatformService : public QObject {
    Q_OBJECT
public:
    using SaveDialog = std::function<QString(const QString& suggestedName, const QString& filter)>;

    PlatformService();

    // Opens the "Share Content" dialog with the text and returns at once.
    void shareText(const QString& text);
    // Offers the first file for saving; an empty list does nothing.
    void shareFiles(const QStringList& files, const QString& defaultExtension = QStringLiteral(".pdf"));

    // The suggested name and the file-type filter for a file (logged as the save dialog shows them).
    static QString suggestedName(const QString& file, const QString& defaultExtension, QString* extensionOut = nullptr);
    // Where the save dialog starts: the name in the user's documents folder, else in the home
    // folder.
    static QString initialSavePath(const QString& name);
    // Replaces the native save dialog (tests).
    void setSaveDialog(SaveDialog dialog) { saveDialog_ = std::move(dialog); }

private:
    SaveDialog saveDialog_;
};

}  // namespace tallyhorn
