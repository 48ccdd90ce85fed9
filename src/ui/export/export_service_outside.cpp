// The exports that leave the program through the network: the outside viewers, Auspex Array,
// YellowScribe and the web share.
#include "ui/export/export_service.h"

#include "app/account/account_session.h"
#include "app/account/connectivity_utils.h"
#include "app/drumvale/force/force_code_actions.h"
#include "app/export/export_files.h"
#include "app/export/outside_services.h"
#include "app/export/qr_png.h"
#include "app/games/opponent_list_store.h"
#include "app/lists/list_store.h"
#include "app/settings/key_value_store.h"
#include "app/lists/list_lifecycle.h"
#include "app/shell/edit_pipeline.h"
#include "app/shell/list_document.h"
#include "app/base/service_registry.h"
#include "app/util/clock.h"
#include "app/util/error_text.h"
#include "app/util/qt_text.h"
#include "core/account/shared_army_list.h"
#include "core/export/outside_viewers.h"
#include "core/export/share_reference_payload.h"
#include "core/export/viewer_payload.h"
#include "core/export/yellow_scribe_roster.h"
#include "core/gamedata/game_data_ids.h"
#include "core/roster/army_list.h"
#include "core/roster/army_list_parser.h"
#include "core/rules/rules_state.h"
#include "core/util/log.h"
#include "ui/base/desktop_link_opener.h"
#include "ui/theme/app_colors.h"
#include "ui/base/app_root.h"
#include "ui/base/app_snackbar.h"
#include "ui/theme/app_theme.h"
#include "ui/base/navigation_service.h"
#include "ui/base/platform_service.h"
#include "ui/widgets/message_dialog.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QClipboard>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tallyhorn {
namespace {

// Throws when the platform offers no clipboard instead of returning quietly, so a caller such as
// openExternalUrlDirect can tell "copied" from "not copied" and never announces a copy that did
// not happen.
void copyToClipboard(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) throw std::runtime_error("No clipboard");
    clipboard->setText(text);
}

// Falls back on the catalogue as well as the name through homebrewListDisplayName, so the dialog
// title and the loading text both show the same wording for a list.
QString listDisplayName(const ArmyList& list) { return toQString(homebrewListDisplayName(list.name, list.catalogue)); }

// Builds the frame both result dialogs share: a vertical layout whose first entry is the centred
// title. The caller adds its own widgets below and must call open() itself. The dialog deletes
// itself on close, so no pointer to it may be used after that. Without a current AppRoot it simply
// has no parent.
QDialog* newDialog(const QString& objectName, const QString& title) {
    AppRoot* root = AppRoot::current();
    auto* dialog = new QDialog(root);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The style is handed over as a function that reads AppColors when it is called, not as a
    // finished string, so the colours are not fixed at the time this dialog is written.
    AppTheme::styleWith(dialog, [] {
        return QStringLiteral("QDialog { background: %1; border-radius: 8px; } QLabel { color: %2; }")
            .arg(AppColors::darkBackground().name(QColor::HexArgb), AppColors::primaryText().name(QColor::HexArgb));
    });
    auto* layout = new QVBoxLayout(dialog);
    auto* heading = new QLabel(title, dialog);
    heading->setObjectName(QStringLiteral("dialogTitle"));
    QFont f = heading->font();
    f.setPointSize(18);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    if (root) root->addModal(dialog, false);
    return dialog;
}

// The button gets the dialog as its parent explicitly because the row passed in is usually not yet
// attached to the dialog's layout and so could not supply a parent itself.
QPushButton* addButton(QDialog* dialog, QLayout* row, const QString& text, const QString& objectName) {
    auto* b = new QPushButton(text, dialog);
    b->setObjectName(objectName);
    row->addWidget(b);
    return b;
}

// The code of a YellowScribe upload, with share and copy buttons.
void showYellowScribeCodeDialog(const QString& code, PlatformService* platform) {
    QDialog* dialog = newDialog(QStringLiteral("yellowScribeCodeDialog"), QStringLiteral("YellowScribe Code"));
    // The cast holds because newDialog installs a QVBoxLayout; changing the layout type there
    // means changing this line and the one in showWebShareDialog.
    auto* layout = static_cast<QVBoxLayout*>(dialog->layout());
    auto* codeLabel = new QLabel(code, dialog);
    codeLabel->setObjectName(QStringLiteral("yellowScribeCode"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSize(28);
    mono.setBold(true);
    codeLabel->setFont(mono);
    codeLabel->setAlignment(Qt::AlignCenter);
    // Lets the user mark the code by hand, so it can be taken from the dialog without using either
    // button.
    codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(codeLabel);
    layout->addSpacing(16);
    auto* row = new QHBoxLayout();
    QPushButton* share = addButton(dialog, row, QStringLiteral("Share"), QStringLiteral("yellowScribeShare"));
    QPushButton* copy = addButton(dialog, row, QStringLiteral("Copy"), QStringLiteral("yellowScribeCopy"));
    layout->addLayout(row);
    auto* close = new QPushButton(QStringLiteral("Close"), dialog);
    close->setObjectName(QStringLiteral("yellowScribeClose"));
    layout->addWidget(close, 0, Qt::AlignRight);
    // The code is captured by value because this function has returned long before a click
    // arrives. The dialog is the context object, so the connection ends with it. The platform
    // service may be null, in which case the button does nothing; a non-null one has to outlive
    // the dialog.
    QObject::connect(share, &QPushButton::clicked, dialog, [platform, code] {
        if (platform) platform->shareText(code);
    });
    QObject::connect(copy, &QPushButton::clicked, dialog, [code] {
        copyToClipboard(code);
        AppSnackbar::show(QStringLiteral("Copied"), QStringLiteral("Code copied to clipboard"), std::chrono::seconds(3));
    });
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    // open() returns at once and leaves the dialog standing, so the export coroutine ends while
    // the user still reads the code. From here the dialog owns its own lifetime through
    // WA_DeleteOnClose.
    dialog->open();
}

// The web share: the QR image, the link with a copy button, and the expiry.
void showWebShareDialog(const ArmyList& list, const QString& link, const QByteArray& png, const QString& imageFile,
                        PlatformService* platform) {
    QDialog* dialog = newDialog(QStringLiteral("webShareDialog"), QStringLiteral("Share ") + listDisplayName(list));
    auto* layout = static_cast<QVBoxLayout*>(dialog->layout());
    auto* image = new QLabel(dialog);
    image->setObjectName(QStringLiteral("webShareQr"));
    QPixmap pixmap;
    // Data that is not a readable PNG leaves the pixmap null. Scaling a null pixmap gives another
    // null one, so the dialog still opens with an empty square and a working link.
    pixmap.loadFromData(png, "PNG");
    // The aspect ratio is kept inside the 220 by 220 square, which the fixed label size below
    // reserves even when there is no image.
    image->setPixmap(pixmap.scaled(220, 220, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    image->setFixedSize(220, 220);
    layout->addWidget(image, 0, Qt::AlignCenter);
    auto* box = new QWidget(dialog);
    box->setObjectName(QStringLiteral("webShareLinkBox"));
    // The selector names the box by its object name, so the background and the rounded corners
    // apply to the box alone and not to the label and button inside it. Renaming the object
    // without changing the selector would lose the style.
    AppTheme::styleWith(box, [] {
        return QStringLiteral("#webShareLinkBox { background: %1; border-radius: 4px; }")
            .arg(AppColors::cardBackground().name(QColor::HexArgb));
    });
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(8, 8, 8, 8);
    auto* linkLabel = new QLabel(box);
    linkLabel->setObjectName(QStringLiteral("webShareLink"));
    QFont small = linkLabel->font();
    small.setPointSize(12);
    linkLabel->setFont(small);
    // Only the visible text is shortened, to 260 pixels measured with the same font the label
    // uses. The tooltip and the copy handler keep the full link, so the label's text must not be
    // used as the source of the link.
    linkLabel->setText(QFontMetrics(small).elidedText(link, Qt::ElideRight, 260));
    linkLabel->setToolTip(link);
    boxRow->addWidget(linkLabel, 1);
    auto* copy = new QPushButton(QStringLiteral("Copy"), box);
    copy->setObjectName(QStringLiteral("webShareCopy"));
    boxRow->addWidget(copy);
    layout->addWidget(box);
    auto* expiry = new QLabel(QStringLiteral("Link and QR code will expire in 90 days"), dialog);
    expiry->setFont(small);
    expiry->setAlignment(Qt::AlignCenter);
    layout->addWidget(expiry);
    auto* row = new QHBoxLayout();
    QPushButton* share = addButton(dialog, row, QStringLiteral("Share"), QStringLiteral("webShareShare"));
    QPushButton* close = addButton(dialog, row, QStringLiteral("Close"), QStringLiteral("webShareClose"));
    layout->addLayout(row);
    QObject::connect(copy, &QPushButton::clicked, dialog, [link] {
        // An empty link would otherwise replace whatever the user has on the clipboard and still
        // be reported as copied.
        if (link.isEmpty()) return;
        copyToClipboard(link);
        AppSnackbar::show(QStringLiteral("Copied"), QStringLiteral("Link copied to clipboard"), std::chrono::seconds(3));
    });
    // Sharing hands over the path, not the image data, so the file has to stay on disk while the
    // dialog is open. That is why it is removed on Close and not right after the image is loaded.
    QObject::connect(share, &QPushButton::clicked, dialog, [platform, imageFile] {
        if (platform) platform->shareFiles({imageFile}, QStringLiteral(".png"));
    });
    // Only the Close button removes the file. Leaving the dialog another way, for instance with
    // Escape, skips this handler and the file waits for the folder's removal at exit.
    QObject::connect(close, &QPushButton::clicked, dialog, [dialog, imageFile] {
        QFile::remove(imageFile);  // a failure is of no account: the folder goes at exit
        dialog->accept();
    });
    dialog->open();
}

// The first of the work and the limit; nothing when the limit passed first. The work goes on.
Future<std::optional<std::string>> firstWithin(Future<std::string> work, std::chrono::milliseconds limit, bool* timedOut) {
    // Copies of this promise go to the timer and to the work's coroutine and all settle the same
    // future, which is the one awaited below. Whichever side comes first decides the result.
    Promise<std::optional<std::string>> settled;
    // Records that the timer was the one to settle. It is shared because both the timer's callback
    // and this coroutine need it.
    auto late = std::make_shared<bool>(false);
    const Clock::TimerId timer = Clock::system().schedule(limit, [settled, late]() mutable {
        // The timer can still fire after the work has settled the promise: when the work fails,
        // the await below throws and the cancel after it is never reached. This check turns that
        // late call into nothing.
        if (settled.isDone()) return;
        *late = true;
        settled.setValue(std::nullopt);
    });
    // The work and the promise are passed as parameters, not captured. Parameters are copied into
    // the coroutine's frame, while captures would live in the lambda object, which is gone at the
    // end of this statement, long before the work finishes. Being detached, the coroutine needs
    // nobody to wait for it.
    [](Future<std::string> work, Promise<std::optional<std::string>> settled) -> Future<void> {
        try {
            std::string link = co_await work;
            settled.setValue(std::move(link));
        } catch (...) {
            // An error of the work is passed on, so the awaiting caller sees it as an exception
            // and not as an empty result; empty means that the limit passed.
            settled.setError(std::current_exception());
        }
    }(std::move(work), settled).detach();
    Future<std::optional<std::string>> outcome = settled.future();
    std::optional<std::string> result = co_await outcome;
    Clock::system().cancel(timer);
    // Written before the result is returned, so the caller can read it as soon as its own await
    // finishes. When the work failed the await has already thrown, and the caller's flag keeps its
    // initial value.
    if (timedOut) *timedOut = *late;
    co_return result;
}

}  // namespace

// Defined here, where OutsideUploads and DesktopLinkOpener are complete types, because destroying
// the unique_ptr members that hold them needs their destructors.
ExportService::~ExportService() = default;

// An injected session wins over the registered one. The registry is asked on each call, so a
// session registered later is still found. The result can be null, and callers check both for that
// and for a missing cloud client.
AccountSession* ExportService::account() const {
    return deps_.account ? deps_.account : ServiceRegistry::shared().find<AccountSession>();
}

// The desktop opener is made on the first use and then kept, and not at all when an opener was
// injected. The returned reference belongs to the service or to whoever supplied the dependency,
// so callers must not keep it beyond the service.
LinkOpener& ExportService::links() {
    if (deps_.links) return *deps_.links;
    if (!ownLinks_) ownLinks_ = std::make_unique<DesktopLinkOpener>();
    return *ownLinks_;
}

KeyValueStore& ExportService::store() { return deps_.store ? *deps_.store : KeyValueStore::to(); }

// Made on first use and kept, so the viewer probe, the Auspex Array post and the YellowScribe
// upload of one service go through one object.
OutsideUploads& ExportService::uploads() {
    if (!uploads_) uploads_ = std::make_unique<OutsideUploads>();
    return *uploads_;
}

// Gives true only for an explicit agreement. An injected confirmation replaces the dialog entirely
// and its answer is taken as it is.
Future<bool> ExportService::confirm(QString title, QString message, QString confirmText) {
    if (deps_.confirm) {
        Future<bool> asking = deps_.confirm(title, message, confirmText);
        co_return co_await lifetime_.guard(asking);
    }
    const QStringList buttons{QStringLiteral("Cancel"), confirmText};
    Future<QString> asking = MessageDialog::ask(title, message, buttons);
    const QString pressed = co_await lifetime_.guard(asking);
    // The dialog answers with the text of the pressed button, so anything other than the
    // confirming text counts as a refusal. The confirming text must therefore differ from
    // "Cancel", or the two buttons could not be told apart.
    co_return pressed == confirmText;
}

Future<bool> ExportService::isOffline() {
    if (deps_.isOffline) return deps_.isOffline();
    return ConnectivityUtils::isOffline();
}

// ---- Outside viewers -----------------------------------------------------------------------------

std::string ExportService::compressToEncodedURIComponent(const std::string& text) {
    // Empty text gives an empty payload, which exportToViewer treats as a failure. A caller must
    // test for it, since nothing is thrown here.
    if (text.empty()) return {};
    Log::info("[ExportService] Input bytes length: " + std::to_string(text.size()));
    std::string payload = ViewerPayload::encode(text);
    Log::info("[ExportService] Final base64 string length: " + std::to_string(payload.size()));
    // The characters looked for are those of ordinary base64 that have a special meaning in a
    // link. A payload "ab+c" is logged as true and "ab-c" as false; the payload itself is not
    // changed by this.
    Log::info(std::string("[ExportService] Final base64 string contains special chars: ") +
              (payload.find_first_of("+/=") != std::string::npos ? "true" : "false"));
    return payload;
}

Future<std::string> ExportService::viewerPayloadText(std::shared_ptr<const ArmyList> list, OutsideViewer viewer) {
    // The viewer's entry in OutsideViewers decides the form of the data. The roster JSON is built
    // on the spot, while the two text forms share the "detailed" layout and differ only in whether
    // attachments are left out. A new payload kind would fall into the text branch unless it is
    // handled here.
    const OutsideViewerInfo& info = OutsideViewers::info(viewer);
    if (info.payload == ViewerPayloadKind::rosterJson) co_return buildRosterJson(*list).dump();
    TextExportOptions options;
    options.ignoreAttachments = info.payload == ViewerPayloadKind::detailedTextWithoutAttachments;
    Future<std::string> making = generateTextExport(list, "detailed", options);
    co_return co_await lifetime_.guard(making);
}

Future<void> ExportService::exportToViewer(std::shared_ptr<const ArmyList> list, OutsideViewer viewer) {
    const OutsideViewerInfo& info = OutsideViewers::info(viewer);
    const std::string name(info.name);
    const std::string tag = "[ExportService] " + name;
    const bool war40k = viewer == OutsideViewer::war40k;
    const bool armyAssist = viewer == OutsideViewer::armyAssist;
    // Whatever is thrown while building, asking or opening is kept here and reported once after
    // the try block. A refusal leaves by co_return and so shows no error.
    std::exception_ptr failure;
    try {
        Future<std::string> making = viewerPayloadText(list, viewer);
        const std::string text = co_await lifetime_.guard(making);
        if (armyAssist) {
            // Lengths only: the list text and its payload stay out of the log.
            Log::info("[ExportService] Input text length: " + std::to_string(text.size()));
        }
        const std::string payload = compressToEncodedURIComponent(text);
        // This also catches an empty text, because compressing it yields an empty payload.
        // Throwing here keeps the user from being asked to open a link that carries no list.
        if (payload.empty())
            throw std::runtime_error(war40k ? "Failed to compress JSON data"
                                            : armyAssist ? "Failed to compress text data" : "Failed to compress export data");
        const std::string base = OutsideServices::viewerBase(viewer).toStdString();
        const std::string link = OutsideViewers::link(base, viewer, payload);
        Log::info(tag + " URL length: " + std::to_string(link.size()));
        // The length only leads to a log entry; the export goes on. A link of 8000 characters
        // passes silently and one of 8001 is logged.
        if (armyAssist && link.size() > 8000)
            Log::warning("[ExportService] Army Assist URL is very long (" + std::to_string(link.size()) + " chars), may cause issues");
        const QString message = QStringLiteral("This will open your army list in ") + toQString(name) +
                                QStringLiteral(" in your default browser. Do you want to continue?");
        // The question comes after the link is complete, so a list that cannot be turned into a
        // payload fails before the user is asked, and nothing leaves the program before the
        // answer.
        Future<bool> asking = confirm(QStringLiteral("Open ") + toQString(name), message);
        const bool open = co_await lifetime_.guard(asking);
        if (!open) co_return;
        if (!armyAssist) {
            // The other viewers need no local redirect, hence the false. The returned flag is
            // dropped because openExternalUrlDirect has already told the user about a link that
            // would not open.
            Future<bool> opening = openExternalUrlDirect(toQString(link), tag, false);
            (void)co_await lifetime_.guard(opening);
            co_return;
        }
        // Army Assist: the link, the re-encoded link, then the clipboard.
        try {
            const QUrl url(toQString(link));
            // The re-encoded link and the clipboard are reached only when canLaunch refuses the
            // link. If it accepts the link but both ways of opening fail, the exception goes to
            // the handler below and the alternatives are not tried.
            if (links().canLaunch(url)) {
                // The platform default is tried only after the external mode has failed, so a
                // successful launch never opens the link twice.
                if (!links().openExternal(url) && !links().openPlatformDefault(url))
                    throw std::runtime_error("Failed to launch URL with both external and platform modes");
                co_return;
            }
            Log::info("[ExportService] canLaunchUrl returned false, trying alternative approach");
            const QUrl alternative(toQString(OutsideViewers::armyAssistAlternativeLink(base, link)));
            if (links().canLaunch(alternative)) {
                if (!links().openExternal(alternative) && !links().openPlatformDefault(alternative))
                    throw std::runtime_error("Could not launch Army Assist URL with alternative encoding");
                co_return;
            }
            Log::warning("[ExportService] All URL launch attempts failed, copying to clipboard");
            copyToClipboard(toQString(link));
            AppSnackbar::show(QStringLiteral("URL Copied"),
                              QStringLiteral("Army Assist URL copied to clipboard. Please paste it in your browser manually."),
                              std::chrono::seconds(5));
        } catch (const std::exception& e) {
            // Failures to open are reported here with their own wording and do not reach the
            // general "Export Failed" message, so the user sees one message and not two.
            Log::error(std::string("[ExportService] Failed to open Army Assist URL: ") + e.what());
            AppSnackbar::error(QStringLiteral("Error"), QStringLiteral("Failed to open Army Assist: ") + QString::fromUtf8(e.what()));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The choice of wording is by viewer: one viewer's export is described as encoded JSON, the
    // others by the name from their OutsideViewers entry.
    if (failure) {
        const std::string error = describeError(failure);
        if (war40k) {
            Log::error("[ExportService] WAR 40K encoded JSON export failed: " + error);
            AppSnackbar::error(QStringLiteral("Export Failed"), QStringLiteral("Failed to export encoded JSON: ") + toQString(error));
        } else {
            Log::error(tag + " export failed: " + error);
            AppSnackbar::error(QStringLiteral("Export Failed"), QStringLiteral("Failed to export to ") + toQString(name) + QStringLiteral(": ") + toQString(error));
        }
    }
}

// Works down a ladder: the browser directly, then a local page if the caller allows it, then the
// clipboard. True means that something was opened. False means that the user has been told what
// became of the link, so callers need no message of their own.
Future<bool> ExportService::openExternalUrlDirect(QString link, std::string tag, bool allowLocalRedirect) {
    const QUrl url(link);
    std::string failure;
    Log::info(tag + " Attempting to launch URL: " + OutsideServices::describeLink(link.toStdString()));
    const bool can = links().canLaunch(url);
    Log::info(tag + " Can launch URL: " + (can ? "true" : "false"));
    // A link the system says it cannot launch is not tried at all; both this case and a failed
    // launch go on to the same fallbacks, and the failure text keeps them apart in the log.
    if (!can) {
        failure = "Cannot launch URL";
    } else {
        const bool opened = links().openExternal(url);
        Log::info(tag + " Launch result (external): " + (opened ? "true" : "false"));
        if (opened) co_return true;
        failure = "Failed to open URL";
    }
    Log::error(tag + " Failed to open URL: " + failure);
    // Only exportToAuspexArray permits this step. When it succeeds the user gets no message,
    // although the first attempt has been logged as an error.
    if (allowLocalRedirect && openUrlViaLocalRedirect(link, tag)) co_return true;
    try {
        copyToClipboard(link);
        AppSnackbar::show(QStringLiteral("URL Copied"), QStringLiteral("Export URL copied to clipboard. Please paste it in your browser."),
                          std::chrono::seconds(5));
    } catch (const std::exception&) {
        // Reached when the clipboard fails as well. The message gives the earlier reason, why the
        // link did not open, and not the clipboard's error.
        AppSnackbar::error(QStringLiteral("Export Failed"), QStringLiteral("Failed to open export: ") + toQString(failure));
    }
    co_return false;
}

bool ExportService::openUrlViaLocalRedirect(const QString& link, const std::string& tag) {
    try {
        // The private export folder (removed at exit), under a name no other export takes.
        const QDir folder(ExportFiles::privateTemporaryDirectory());
        const QString stem = QStringLiteral("auspex_redirect_") + QString::number(QDateTime::currentMSecsSinceEpoch());
        QString name = stem + QStringLiteral(".html");
        // The time in milliseconds is normally unique, but two exports can fall into the same one.
        // If auspex_redirect_1000.html exists, the next names tried are
        // auspex_redirect_1000_2.html and auspex_redirect_1000_3.html.
        for (int n = 2; folder.exists(name); ++n) name = stem + QStringLiteral("_") + QString::number(n) + QStringLiteral(".html");
        const QString path = ExportFiles::writeTemporaryFile(name, QByteArray::fromStdString(AuspexArrayShare::redirectPage(link.toStdString())));
        // The browser is given a short file address, and the page it loads carries the real link.
        // The file must stay after this returns because the browser reads it in its own time.
        const bool opened = links().openExternal(QUrl::fromLocalFile(path));
        Log::info(tag + " Local redirect launch result: " + (opened ? "true" : "false"));
        return opened;
    } catch (const std::exception& e) {
        // Errors end here as false, so a folder that cannot be written still lets
        // openExternalUrlDirect go on to the clipboard.
        Log::error(tag + " Local redirect failed: " + e.what());
        return false;
    }
}

// ---- Auspex Array ----------------------------------------------------------------------------------

std::shared_ptr<const ArmyList> ExportService::loadOpponentListFromPrefs(const std::string& listId) {
    try {
        // Another list's opponent is not this list's.
        if (!listId.empty()) {
            // The opponent stored for this very list comes first. Failing that, the presence of
            // forListKey rules out the shared entry below; without that key, the shared entry is
            // used. An empty id cannot have an opponent of its own and goes straight to the shared
            // entry.
            OpponentListStore own(&store(), listId);
            // This is a plain function and not a coroutine, so it takes the result directly
            // instead of awaiting it.
            own.load().result();
            if (own.list) return own.list;
            if (store().contains(OpponentListStore::forListKey)) return nullptr;
        }
        const std::optional<std::string> xml = store().getString(OpponentListStore::listKey);
        // A missing entry and an empty one both mean that there is no opponent.
        if (!xml || xml->empty()) return nullptr;
        return std::make_shared<const ArmyList>(ArmyListParser::parseArmyList(*xml));
    } catch (const std::exception& e) {
        // A stored opponent that cannot be parsed must not stop the export: the caller gets null
        // and sends only the user's own list.
        Log::error(std::string("[ExportService] Failed to load opponent list: ") + e.what());
        return nullptr;
    }
}

Future<void> ExportService::exportToAuspexArray(std::shared_ptr<const ArmyList> list) {
    const std::string tag = "[ExportService] Auspex Array";
    std::exception_ptr failure;
    try {
        const std::string attacker = buildRosterJson(*list).dump();
        // Both stay empty when there is no opponent, and the request body is made with them as
        // they are. The dialog text below uses the same emptiness test, so what the user is told
        // matches what is sent.
        std::string defender, defenderFile;
        if (auto opponent = loadOpponentListFromPrefs(list->id)) {
            defender = buildRosterJson(*opponent).dump();
            defenderFile = AuspexArrayShare::fileName(opponent->name);
        }
        // Nothing is posted before the user agrees, and the dialog says whose lists go.
        QString message = QStringLiteral("This will open your army list in Auspex Array in your default browser. Do you want to continue?");
        if (!defender.empty()) message += QStringLiteral(" Your stored opponent's list is sent to Auspex Array too.");
        Future<bool> asking = confirm(QStringLiteral("Open Auspex Array"), message);
        const bool open = co_await lifetime_.guard(asking);
        if (!open) co_return;
        Future<std::string> posting = uploads().createAuspexArrayShareUrl(
            AuspexArrayShare::requestBody(attacker, AuspexArrayShare::fileName(list->name), defender, defenderFile));
        const std::string link = co_await lifetime_.guard(posting);
        // By now the lists are already posted, so the link is worth saving: all fallbacks are
        // allowed, including the local page, and the last of them leaves the link on the
        // clipboard.
        Future<bool> opening = openExternalUrlDirect(toQString(link), tag, true);
        (void)co_await lifetime_.guard(opening);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::string error = describeError(failure);
        Log::error("[ExportService] Auspex Array export failed: " + error);
        AppSnackbar::error(QStringLiteral("Export Failed"), QStringLiteral("Failed to export to Auspex Array: ") + toQString(error));
    }
}

// ---- YellowScribe ------------------------------------------------------------------------------------

Future<std::string> ExportService::generateYellowScribeCode(std::shared_ptr<const ArmyList> list) {
    // The list store and the pipeline are used below without further checks, so this test has to
    // stay first.
    if (!hasListServices()) throw std::runtime_error("Roster file not found");
    // The saved file as the screen shows it: a pending save finishes first.
    Future<std::string> reading = ExportFiles::savedRosterText(deps_.lists->listStore(), list->id);
    const std::string saved = co_await lifetime_.guard(reading);
    EditPipeline* pipeline = deps_.pipeline;
    // The roster comes from the saved text, not from the list object passed in. The callback
    // supplies the category names in the order displayCategoriesFor returns them. It may hold the
    // bare pipeline pointer because prepare returns a finished string and the callback is needed
    // only during that call.
    const std::string xml = YellowScribeRoster::prepare(saved, [pipeline](const ArmyList& l) {
        std::vector<std::string> names;
        for (const auto& c : pipeline->displayCategoriesFor(&l)) names.push_back(c.name);
        return names;
    }, &pipeline->documents().stateOf(*list));
    const std::string name = YellowScribeRoster::sanitizeFilename(list->name);
    // The extension belongs to the entry inside the archive only. For a list whose cleaned name is
    // "Blades" the archive holds "Blades.ros", while the upload below is given plain "Blades".
    const QByteArray zip = ExportFiles::zipSingleEntry(toQString(name) + QStringLiteral(".ros"), QByteArray::fromStdString(xml));
    Future<std::string> uploading = uploads().uploadYellowScribe(name, zip);
    co_return co_await lifetime_.guard(uploading);
}

Future<void> ExportService::exportToYellowScribe(std::shared_ptr<const ArmyList> list) {
    std::exception_ptr failure;
    try {
        Future<std::string> generating = generateYellowScribeCode(list);
        const std::string code = co_await lifetime_.guard(generating);
        // The dialog opens only once a code has arrived; any failure before that goes to the
        // snackbar instead.
        showYellowScribeCodeDialog(toQString(code), deps_.platform);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::string error = describeError(failure);
        Log::error("[ExportService] YellowScribe export failed: " + error);
        AppSnackbar::error(QStringLiteral("Export Failed"), QStringLiteral("Failed to export to YellowScribe: ") + toQString(error));
    }
}

// ---- Web share -----------------------------------------------------------------------------------------

SharedArmyList ExportService::sharedArmyListFor(const ArmyList& list) {
    const std::string xml = ArmyListParser::generateXml(list);
    // Stays empty unless all four texts were made, so the share record carries either the full set
    // or none.
    std::optional<std::array<std::string, 4>> texts;
    try {
        TextExportOptions options;
        options.skipWebLink = true;  // a share never waits for, or makes, another share
        // The texts are collected here and moved out only after the last one. If the third layout
        // throws, the first two are dropped with this array and do not end up in the record half
        // filled.
        std::array<std::string, 4> made;
        // The position is the only thing that tells the texts apart: made[0] is "simple" and
        // made[3] is "wtc". The order, the array size and the loop bound have to change together.
        const char* layouts[] = {"simple", "short", "detailed", "wtc"};
        const RosterTextExporter exporter = textExporterFor(list);
        for (int i = 0; i < 4; ++i) made[i] = exporter.generateTextExport(list, layouts[i], options);
        texts = std::move(made);
    } catch (const std::exception& e) {
        // Losing the texts does not stop the share, since the record still carries the list's XML;
        // that is why this is logged at debug level only.
        Log::debug(std::string("Error generating text exports: ") + e.what());
    }
    // The share record carries the list's force code; the tie text is the sync's, not a code.
    return sharedArmyListOf(list, xml, texts, DruForceCodeActions::sharedCodeFor(list));
}

Future<std::string> ExportService::generateWebLink(std::shared_ptr<const ArmyList> list) {
    try {
        Log::debug("Generating web link for army list: " + list->name);
        AccountSession* cloud = account();
        // Thrown rather than returned as an empty link, so that callers handle a missing cloud
        // client just like a failed upload.
        if (!cloud || !cloud->hasCloudClient()) throw std::runtime_error("Web sharing is not available: no cloud client");
        Future<std::string> creating = cloud->createSharedList(sharedArmyListFor(*list));
        std::string link = co_await lifetime_.guard(creating);
        Log::info("[ExportService] Web link generated successfully");
        co_return link;
    } catch (const std::exception& e) {
        Log::error(std::string("[ExportService] Error generating web link: ") + e.what());
        // Passed on after logging, because the callers decide what a failure means:
        // interactiveListLink turns it into an export without a link.
        throw;
    }
}

Future<bool> ExportService::webLinkConsent() {
    const std::optional<std::string> stored = store().getString(webLinkConsentKey);
    // Any stored value settles the matter, and only "yes" is agreement. A stored "no" is a lasting
    // refusal and not a reason to ask again.
    if (stored) co_return *stored == "yes";
    Future<bool> asking = confirm(QStringLiteral("Interactive List Link"),
                                  QStringLiteral("Add an interactive list link to WTC exports? Each export then publishes your list "
                                                 "as a web share that is kept for 90 days. You are asked this once."),
                                  QStringLiteral("Include Link"));
    const bool yes = co_await lifetime_.guard(asking);
    // Both answers are kept, so cancelling the question also counts as the one answer. Nothing is
    // stored if the wait for the answer fails, and the next export asks again.
    store().setString(webLinkConsentKey, yes ? "yes" : "no");
    co_return yes;
}

Future<std::optional<std::string>> ExportService::interactiveListLink(std::shared_ptr<const ArmyList> list) {
    try {
        // Without a cloud client there is nothing to publish, and nothing to ask.
        AccountSession* cloud = account();
        if (!cloud || !cloud->hasCloudClient()) co_return std::nullopt;
        Future<bool> asking = webLinkConsent();
        if (!co_await lifetime_.guard(asking)) co_return std::nullopt;
        bool timedOut = false;
        // The limit starts only after the consent question is answered, so the time the user takes
        // to think does not count. When it passes, the export goes on without a link, but the
        // upload is not stopped and the share may still be created.
        Future<std::optional<std::string>> waiting = firstWithin(generateWebLink(list), interactiveLinkLimit, &timedOut);
        std::optional<std::string> link = co_await lifetime_.guard(waiting);
        // The flag marks the timeout for the log; for the export itself the empty link looks the
        // same as a refusal or a missing cloud client.
        if (timedOut) {
            Log::warning("[ExportService] Web link generation timed out during WTC export");
            Log::warning("[ExportService] Web link generation timed out for WTC export, continuing without link");
        }
        co_return link;
    } catch (const std::exception& e) {
        Log::warning(std::string("[ExportService] Failed to generate interactive list link for WTC export: ") + e.what());
        // An error in making the link costs the export only the link. Callers therefore treat an
        // empty result as normal.
        co_return std::nullopt;
    }
}

Future<void> ExportService::showWebSharingDialog(std::shared_ptr<const ArmyList> list) {
    Log::info("[ExportService] Starting web sharing process for army list: " + list->name);
    Log::debug("[ExportService] Army list details - ID: " + list->id + ", Game System: " + list->gameSystemName);
    Log::info("[ExportService] Performing web sharing for army list: " + list->name);
    // The cheap check comes first. Then the service is probed, and only after that is the list
    // prepared and published, so a connection problem is reported before the loading dialog
    // appears.
    Future<bool> checking = isOffline();
    if (co_await lifetime_.guard(checking)) {
        MessageDialog::open(QStringLiteral("No Internet Connection"),
                            QStringLiteral("Web sharing requires an internet connection. Please connect to the internet and try again."),
                            {QStringLiteral("OK")});
        co_return;
    }
    std::string probeFailure;
    try {
        Log::debug("[ExportService] Testing share service endpoint connectivity...");
        Future<void> probing = uploads().probeShareService();
        co_await lifetime_.guard(probing);
        Log::debug("[ExportService] Share service endpoint is reachable");
    } catch (const std::exception& e) {
        probeFailure = e.what();
    }
    if (!probeFailure.empty()) {
        Log::warning("[ExportService] Share service connectivity test failed: " + probeFailure);
        MessageDialog::open(QStringLiteral("Connection Issue"),
                            QStringLiteral("Unable to connect to web sharing services. Please check your internet connection and try again."),
                            {QStringLiteral("OK")});
        co_return;
    }
    std::exception_ptr failure;
    // The loading dialog can be destroyed while this coroutine waits for the network. The QPointer
    // then becomes null, where a plain pointer would dangle, so every use after a wait tests it
    // first.
    QPointer<MessageDialog> loading;
    try {
        Log::debug("[ExportService] Showing loading dialog...");
        // It has no buttons, so it is up to this method to close it, on success as well as on
        // failure.
        loading = MessageDialog::open(QString(),
                                      QStringLiteral("Generating shareable link...\nPreparing army list: ") + listDisplayName(*list), {},
                                      false);
        loading->setObjectName(QStringLiteral("webShareLoading"));
        Log::debug("[ExportService] About to call createSharedList...");
        AccountSession* cloud = account();
        if (!cloud || !cloud->hasCloudClient()) throw std::runtime_error("Web sharing is not available: no cloud client");
        Future<std::string> creating = cloud->createSharedList(sharedArmyListFor(*list));
        const std::string link = co_await lifetime_.guard(creating);
        Log::debug("[ExportService] createSharedList completed successfully");
        Log::info("[ExportService] Web link generated successfully");
        // Closed as soon as the link exists, so the loading dialog is not left standing behind the
        // share dialog.
        if (QDialog* shown = loading.data()) shown->done(QDialog::Accepted);
        Future<QByteArray> rendering = renderQrPng(toQString(link));
        const QByteArray png = co_await lifetime_.guard(rendering);
        // The name comes from the list's id, cleaned for use in a file name: an id that cleans to
        // "a1" gives "qr_a1.png". The path goes to the share dialog, which shares the file and
        // removes it on Close.
        const QString file = ExportFiles::writeTemporaryFile(QStringLiteral("qr_") + ExportFiles::safeBaseName(toQString(list->id)) + QStringLiteral(".png"), png);
        showWebShareDialog(*list, toQString(link), png, file, deps_.platform);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const std::string error = describeError(failure);
        Log::error("[ExportService] Error during sharing process: " + error);
        // Closes the loading dialog if the failure came while it was still there, so that it does
        // not stay open with no button to dismiss it.
        if (QDialog* shown = loading.data()) shown->done(QDialog::Rejected);
        Log::debug("[ExportService] Showing error snackbar...");
        AppSnackbar::error(QStringLiteral("Share Failed"), QStringLiteral("Failed to generate shareable content: ") + toQString(error));
    }
}

}  // namespace tallyhorn
