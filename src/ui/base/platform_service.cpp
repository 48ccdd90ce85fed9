/*
 * Shares a text through a self-deleting dialog, or saves a file through a replaceable save-dialog
 * function. For a file, control runs from the suggested name to the dialog, then to a copy beside
 * the chosen target and a rename into place, with a snackbar telling how it ended. Both paths take
 * the current AppRoot as their dialog's parent, and the text dialog also works without one.
 */
#include "ui/base/platform_service.h"

#include "core/util/log.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_colors.h"
#include "ui/theme/app_theme.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace tallyhorn {

PlatformService::PlatformService() {
    // shareFiles asks for its target only through this function, so setSaveDialog swaps the dialog
    // without touching the copying. An empty result stands for a cancelled dialog.
    saveDialog_ = [](const QString& name, const QString& filter) {
        return QFileDialog::getSaveFileName(AppRoot::current(), QString(), initialSavePath(name), filter);
    };
}

QString PlatformService::initialSavePath(const QString& name) {
    // A bare name would open the dialog in the working folder, which is wherever the program
    // was started from; the user's documents (else home) folder is where a player looks.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The location can be empty or name a folder that was never created, so it must exist on disk
    // before it is used.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    return QDir(folder).filePath(name);
}

void PlatformService::shareText(const QString& text) {
    AppRoot* root = AppRoot::current();
    auto* dialog = new QDialog(root);
    dialog->setObjectName(QStringLiteral("shareContentDialog"));
    dialog->setWindowTitle(QStringLiteral("Share Content"));
    // The dialog frees itself once it is closed, through the Close button or the window frame, so
    // no pointer to it is kept after this method returns.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* body = new QPlainTextEdit(text, dialog);
    body->setReadOnly(true);
    // The box and its text from the same palette, made again on a switch with the dialog open (a
    // fixed dark box took the light palettes' dark text).
    AppTheme::styleWith(body, [] {
        const QColor box = AppTheme::fieldFill();
        return QStringLiteral("QPlainTextEdit { background: %1; color: %2; border-radius: 4px; padding: 8px; font-family: monospace; font-size: 12px; }")
            .arg(AppTheme::css(box), AppTheme::css(AppTheme::readable(AppColors::primaryText(), box)));
    });
    layout->addWidget(body);
    auto* buttons = new QHBoxLayout();
    auto* copy = new QPushButton(QStringLiteral("Copy to Clipboard"), dialog);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    // The text is captured by value because the click comes after shareText has returned. With the
    // dialog as context, the connection ends with it.
    QObject::connect(copy, &QPushButton::clicked, dialog, [text] {
        QGuiApplication::clipboard()->setText(text);
        AppSnackbar::plain(QStringLiteral("Copied"), QStringLiteral("Content copied to clipboard"));
    });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addStretch(1);
    buttons->addWidget(copy);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    if (root) root->addModal(dialog, false);
    // Room for a list's lines: about 80 columns of the text, within the window.
    const int wanted = body->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 80 + 64;
    // The dialog takes at most nine tenths of the window. With an M 7 pixels wide, 624 is wanted;
    // a window 600 wide gives 540, so 540 wins. Without a root the wanted size is used as it is.
    const QSize room = root ? root->size() * 0.9 : QSize(wanted, 640);
    dialog->resize(std::min(wanted, room.width()), std::min(640, room.height()));
    // open() shows the dialog modally without an event loop of its own, which is why the caller
    // goes on at once.
    dialog->open();
}

QString PlatformService::suggestedName(const QString& file, const QString& defaultExtension, QString* extensionOut) {
    // Only the last suffix counts as the extension: "list.v2.txt" gives the base "list.v2" and
    // ".txt". A file named "list" takes the default, so ".pdf" makes it "list.pdf", and
    // extensionOut receives ".pdf" with its dot.
    const QFileInfo info(file);
    QString extension = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    const QString base = info.completeBaseName();
    Log::info("File name: " + base.toStdString());
    Log::info("Extension: " + extension.toStdString());
    if (extension.isEmpty()) {
        Log::info("No extension detected, using default extension: " + defaultExtension.toStdString());
        extension = defaultExtension;
    }
    const QString name = base + extension;
    Log::info("File name with extension: " + name.toStdString());
    if (extensionOut) *extensionOut = extension;
    return name;
}

void PlatformService::shareFiles(const QStringList& files, const QString& defaultExtension) {
    if (files.isEmpty()) return;
    QString extension;
    const QString name = suggestedName(files.first(), defaultExtension, &extension);
    // mid(1) drops the leading dot, so ".pdf" becomes the filter "Files (*.pdf)".
    const QString filter = QStringLiteral("Files (*.%1)").arg(extension.mid(1));
    const QString target = saveDialog_(name, filter);
    // A cancelled dialog ends here without a message.
    if (target.isEmpty()) return;
    // Copied beside the target first, so a failed copy leaves an existing file untouched.
    QFile source(files.first());
    const QString temporary = target + QStringLiteral(".tmp");
    // QFile::copy refuses to overwrite, so a temporary file left from an earlier run would make
    // this copy fail.
    QFile::remove(temporary);
    if (!source.copy(temporary)) {
        AppSnackbar::plain(QStringLiteral("Error"), QStringLiteral("Failed to save file: ") + source.errorString());
        return;
    }
    // QFile::rename does not replace an existing file either, so the target has to go first. By
    // now the new content is completely written beside it.
    QFile::remove(target);
    if (!QFile::rename(temporary, target)) {
        QFile::remove(temporary);
        AppSnackbar::plain(QStringLiteral("Error"), QStringLiteral("Failed to save file: the file could not be put in place"));
        return;
    }
    AppSnackbar::plain(QStringLiteral("Success"), QStringLiteral("File saved successfully"));
}

}  // namespace tallyhorn
