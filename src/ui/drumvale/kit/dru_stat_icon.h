#pragma once

#include "core/drumvale/art/dru_art.h"

#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>
#include <string>

namespace tallyhorn {

class DruArtImage;
class DruArtService;
class DruTermTip;

// One stat's icon from the system's art, tinted, with the stat's term tip; the stat's name,
// scaled to fit, where the art has no picture.
class DruStatIcon : public QWidget {
    Q_OBJECT
public:
    DruStatIcon(std::optional<std::string> gameSystemId, QString statName, double size = 18,
                std::optional<QColor> colour = std::nullopt, QWidget* parent = nullptr);

    // The name trimmed, without trailing "*", trimmed again.
    static QString nameOf(const QString& name);

    QString label() const { return label_; }
    DruArtImage* image() const { return image_; }
    DruTermTip* tip() const { return tip_; }

private:
    QString label_;
    DruArtImage* image_ = nullptr;
    DruTermTip* tip_ = nullptr;
};

// Hands its builder a lookup of stat icons from the system's art index: none without the art
// service, for other games, while the index loads or when the art has no stat icons. Builds
// again when the index arrives; an index loaded before gives icons in the first build.
class DruStatIcons : public QWidget {
    Q_OBJECT
public:
    // A stat's icon, or null when the art has none for it; `has` asks without making one.
    struct Lookup {
        std::function<QWidget*(const QString& statName)> icon;
        std::function<bool(const QString& statName)> has;
        QWidget* operator()(const QString& statName) const { return icon(statName); }
    };
    using Builder = std::function<QWidget*(QWidget* position, const std::optional<Lookup>& lookup)>;

    DruStatIcons(std::optional<std::string> gameSystemId, Builder builder, QWidget* parent = nullptr);

    // The art service when the system is Drumvale's and the service is registered.
    static DruArtService* service(const std::optional<std::string>& gameSystemId);
    static std::optional<Lookup> fromIndex(const std::optional<std::string>& gameSystemId, const DruArtIndex* index);

    QWidget* built() const { return built_; }
    bool hasLookup() const { return hasLookup_; }

private:
    void build(const DruArtIndex* index);

    std::optional<std::string> gameSystemId_;
    Builder builder_;
    QWidget* built_ = nullptr;
    bool hasLookup_ = false;
};

}  // namespace tallyhorn
