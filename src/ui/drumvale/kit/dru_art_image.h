#pragma once

#include "core/drumvale/art/dru_art.h"

#include <QtCore/QMargins>
#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

// The one view through which Drumvale pictures reach the screen. It finds the system's art
// index and the picture's local file through the art service and never waits for them: until
// the picture is settled it shows its placeholder, and once it is settled that there is none
// (another game, no service yet, no address, a failed download, a file that does not decode)
// its fallback, else the placeholder.
class DruArtImage : public QWidget {
    Q_OBJECT
public:
    using Resolver = std::function<std::optional<std::string>(const DruArtIndex&)>;
    enum class Fit { contain, cover, fill };

    struct Options {
        std::optional<std::string> gameSystemId;
        Resolver resolver;
        double width = 40;  // may be infinite: the width offered by the layout
        double height = 40;
        Fit fit = Fit::contain;
        Qt::Alignment alignment = Qt::AlignCenter;
        double borderRadius = 0;
        QMargins padding;
        // Owned by the image; null shows an empty box of 0 by 0.
        QWidget* placeholder = nullptr;
        QWidget* fallback = nullptr;
        std::optional<QColor> tint;     // draws only the picture's shape in this colour
        std::optional<QColor> backing;  // a disc behind a reduced picture
        std::optional<int> cacheWidth;  // decode width in device pixels
    };

    explicit DruArtImage(Options options, QWidget* parent = nullptr);

    // A faction's emblem, contained; a dark disc behind it when the faction's colour is bright.
    static DruArtImage* faction(std::optional<std::string> gameSystemId, std::optional<std::string> factionName, QColor colour,
                                double size, QMargins padding = {}, QWidget* placeholder = nullptr);
    // A unit's small portrait, cropped to its box with rounded corners.
    static DruArtImage* unit(std::optional<std::string> gameSystemId, std::optional<std::string> entryId, QMargins padding = {},
                             std::vector<std::string> pickEntryIds = {}, QWidget* placeholder = nullptr, double size = 40);

    // New inputs: resolves again (answers of earlier requests are dropped).
    void setOptions(Options options);
    // Resolves again with the same inputs, as a rebuild by the parent does.
    void refresh();

    // What the view shows now (tests, and callers that need to know).
    std::optional<QString> shownFile() const { return shownFile_; }
    bool isSettled() const { return settled_; }
    bool showsPicture() const { return !picture_.isNull(); }
    int decodeWidth() const { return decodeWidth_; }
    double pictureInset() const;
    const Options& options() const { return options_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void resolve();
    void showResult(int request, std::optional<QString> file);
    void rebuild();
    void decode();
    double boxWidth() const;

    Options options_;
    std::optional<QString> shownFile_;
    bool settled_ = false;
    int requestCounter_ = 0;
    QPixmap picture_;
    QString decodedFile_;
    int decodeWidth_ = 0;
};

// A faction's name in its accent colour, made readable on the panel colour; without an accent
// (or without art) in the style's colour. One line, ending in an ellipsis when it overflows.
class DruFactionName : public QLabel {
    Q_OBJECT
public:
    DruFactionName(QString name, std::optional<std::string> gameSystemId, QColor background, QFont font,
                   std::optional<QColor> colour = std::nullopt, QWidget* parent = nullptr);

    QColor shownColour() const { return colour_; }

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyIndex(const DruArtIndex* index);

    QString name_;
    std::optional<std::string> gameSystemId_;
    std::optional<QColor> baseColour_;
    QColor colour_;
};

}  // namespace tallyhorn
