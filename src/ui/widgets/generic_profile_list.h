#pragma once

#include <QtWidgets/QWidget>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/gamedata/profile.h"

class QIcon;

namespace tallyhorn {

// The stat blocks of any game system: per profile a heading, a grid of short values that adapts
// its column count to the width, the keywords and the long texts.
class GenericProfileList : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::function<std::string(const Profile&)> nameSuffix;          // appended to the heading
        std::optional<std::string> primaryProfileId;                     // shown without its heading
        std::function<void(const std::string& keyword)> onKeyword;       // none: keywords as text
        std::function<void(const std::string& term)> onTerm;             // a value cell tapped
        std::function<std::optional<QIcon>(const std::string& name)> statIcon;
    };

    GenericProfileList(std::vector<Profile> profiles, Options options, QWidget* parent = nullptr);

    // A profile's keywords: a chip per keyword when they can be tapped, else one muted line (a
    // changed keyword marked with an asterisk). Reference pages draw their profiles apart.
    static QWidget* keywordsWidget(const Characteristic& keywords, const std::function<void(const std::string& keyword)>& onKeyword,
                                   QWidget* parent);

private:
    QWidget* profileBlock(const Profile& profile);
    std::vector<Profile> profiles_;
    Options options_;
};

// The grid of short values: every cell exactly width / columns wide, flowing in rows.
class ProfileCellGrid : public QWidget {
public:
    ProfileCellGrid(bool iconMode, QWidget* parent = nullptr);
    void addCell(QWidget* cell);
    int columns() const { return columns_; }
    double cellWidth() const { return cellWidth_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void place(int width);
    // The width the widest cell's name or value needs at the current text size.
    int widestCell() const;
    bool iconMode_;
    std::vector<QWidget*> cells_;
    int columns_ = 1;
    double cellWidth_ = 0;
    // The widest cell, the row height and the count of cells the grid last answered its parent
    // with, and those it was last placed with.
    mutable std::array<int, 3> answered_{-1, -1, -1};
    std::array<int, 3> placedWith_{-1, -1, -1};
};

}  // namespace tallyhorn
