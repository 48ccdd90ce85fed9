#pragma once

#include "app/logs/platform_info.h"
#include "app/util/future.h"
#include "app/util/lifetime.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>

#include "ui/base/page.h"

class QLabel;
class QPushButton;

namespace tallyhorn {

class LinkOpener;
struct UpdateCheckResult;

// What the About screen reaches outside itself. The update check belongs to the update service;
// start-up sets these hooks, and tests set their own.
struct AboutHooks {
    // Whether a newer release exists; fails when the check fails. Unset: no update.
    std::function<Future<bool>()> checkForUpdates;
    // Opens the update dialog over `parent` (it checks once more and offers the update); fails
    // when it cannot. Unset: nothing opens.
    std::function<Future<void>(QWidget* parent)> showUpdateDialog;
    // The version lookup; unset: the build's version information.
    std::function<Future<AppVersionInfo>()> versionInfo;
    // Opens outside links; null: the desktop's browser.
    LinkOpener* links = nullptr;
    // Hands a file to the user to save; unset: the registered platform service's save dialog.
    std::function<void(const QString& file)> shareFile;

    static AboutHooks& shared();
    // Back to no hooks (tests).
    void reset() { *this = AboutHooks{}; }
};

// The release check as the About screen asks it: whether the release is newer; fails when the
// release file could not be read, so that a failed check is never told as "the latest version".
Future<bool> releaseUpdateAvailable(std::function<Future<UpdateCheckResult>()> check);

// The outside pages the About screen links to. Each host is a setting that an environment
// variable overrides: TALLYHORN_COMMUNITY_INVITE_URL (the community chat's invitation),
// TALLYHORN_DRUMVALE_WEB_BASE (the companion game's site) and TALLYHORN_PATCH_NOTES_BASE (the
// maker's project site, whose "/projects/tallyhorn?tab=devlogs" page holds the patch notes).
class AboutLinks {
public:
    static QUrl communityInvite();
    static QUrl drumvaleSite();
    static QUrl patchNotes();
    static constexpr const char* defaultCommunityInvite = "https://discord.gg/tallyhorn";
};

// The About screen ("/about"): what the program is, the community and companion-game links, the
// version with its update check, feedback, and the two log actions.
class AboutScreen : public Page {
    Q_OBJECT
public:
    explicit AboutScreen(QWidget* parent = nullptr);
    ~AboutScreen() override;

    // "Tallyhorn v" followed by the version, "Loading..." or "Unknown".
    QString versionText() const;

    // The actions of the screen's buttons.
    Future<void> checkForUpdates();
    Future<void> exportLogs();
    Future<void> clearLogs();
    void launchDiscord();
    void launchDrumvale();
    void launchPatchNotes();

private:
    Future<void> loadVersion();
    QWidget* buildContent();

    QLabel* version_ = nullptr;
    Lifetime lifetime_;
};

// Registers "/about" in the route tables.
void registerAboutScreens();

}  // namespace tallyhorn
