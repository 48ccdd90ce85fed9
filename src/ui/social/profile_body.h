#pragma once

#include "core/social/profile_records.h"

#include <QtCore/QString>

#include <map>
#include <optional>
#include <string>
#include <vector>

class QFrame;
class QVBoxLayout;
class QWidget;

namespace tallyhorn {

struct MatchSummary;
struct PostMatchRecord;

// The body the own profile page and another user's profile page share: the header card with the
// avatar, name, handle, bio and links beside the posts section. The pages differ in where the
// header's texts come from and in what they add below them (follow button, counts, edit buttons).
struct ProfileHeaderContent {
    // Object names: <prefix>Header, <prefix>Avatar, <prefix>Name and <prefix>Handle.
    QString prefix;
    QString bioObjectName;
    // The avatar shows this name's initials, or the account icon when it has none.
    std::string initialsOf;
    QString name;
    double nameSize = 22;
    // Shown after "@".
    QString handle;
    // No line when empty.
    QString bio;
    std::vector<ProfileLink> links;
    bool shadow = false;
    qreal pixelRatio = 1;
};

struct ProfileHeaderCard {
    QFrame* card = nullptr;
    // The card's column, for what the page adds below the texts.
    QVBoxLayout* column = nullptr;
};

ProfileHeaderCard buildProfileHeaderCard(const ProfileHeaderContent& content);
// The header beside the posts section in wide windows, above it in narrow ones.
QWidget* profileColumns(QWidget* header, QWidget* posts, const QString& objectName);
// Puts `body` in the page's content in place of the one shown (which goes on a later turn), unless
// it would look and act the same as the one shown when that was built (`shownPrint`, kept by the
// page): then `body` goes and the shown one stays, so a poll or a save that changes nothing on the
// page neither takes the button under the pointer nor scrolls the page back. `force` replaces it
// anyway (a palette or text-size change). True when replaced.
bool replaceProfileBody(QWidget* content, QWidget* body, QString& shownPrint, bool force = false);
// The post's list's match record among the user's, if it has one.
std::optional<PostMatchRecord> postMatchRecord(const PostFeedItem& post, const std::map<std::string, MatchSummary>& summaries);

}  // namespace tallyhorn
