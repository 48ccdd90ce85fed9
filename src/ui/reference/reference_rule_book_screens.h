#pragma once

#include "core/gamedata/reference_records.h"
#include "ui/reference/reference_screen_frame.h"

#include <QtCore/QVariant>

#include <optional>
#include <vector>

namespace tallyhorn {

class StratagemsWidget;

// One level of a rule book: the sections below the current one (each opens the same screen a
// level down) and the current section's rule containers. The two books differ only in their
// queries, words and keys (see Book).
class ReferenceRuleBookScreen : public ReferenceScreenFrame {
    Q_OBJECT
public:
    enum class Book { coreRules, chapterApproved };
    struct Arguments {
        std::optional<QString> sectionId;
        std::optional<QString> sectionName;
        std::optional<QString> highlightContainerTitle;
        std::optional<QString> highlightStratagemName;  // the core rules' root only
    };
    // The arguments of a route map; anything but a map is the root.
    static Arguments argumentsOf(const QVariant& arguments, Book book);

    ReferenceRuleBookScreen(Book book, Arguments arguments, bool embedded = false, QWidget* parent = nullptr);

    void load();
    Book book() const { return book_; }
    bool isRoot() const { return !args_.sectionId; }
    const std::vector<RuleSection>& sections() const { return sections_; }
    const std::vector<RuleContainer>& containers() const { return containers_; }
    StratagemsWidget* stratagemsWidget() const { return stratagems_; }
    // The route of this book's screens.
    QString route() const;

private:
    QWidget* buildContent();

    Book book_;
    Arguments args_;
    std::vector<RuleSection> sections_;
    std::vector<RuleContainer> containers_;
    std::vector<Stratagem> stratagems_list_;
    StratagemsWidget* stratagems_ = nullptr;
};

// The core rules ("/reference-core-rules"): at the root also the generic stratagems.
class ReferenceCoreRulesScreen : public ReferenceRuleBookScreen {
    Q_OBJECT
public:
    explicit ReferenceCoreRulesScreen(Arguments arguments, bool embedded = false, QWidget* parent = nullptr)
        : ReferenceRuleBookScreen(Book::coreRules, std::move(arguments), embedded, parent) {}
    static ReferenceCoreRulesScreen* fromArguments(const QVariant& arguments);
};

// Chapter Approved ("/reference-chapter-approved").
class ReferenceChapterApprovedScreen : public ReferenceRuleBookScreen {
    Q_OBJECT
public:
    explicit ReferenceChapterApprovedScreen(Arguments arguments, bool embedded = false, QWidget* parent = nullptr)
        : ReferenceRuleBookScreen(Book::chapterApproved, std::move(arguments), embedded, parent) {}
    static ReferenceChapterApprovedScreen* fromArguments(const QVariant& arguments);
};

}  // namespace tallyhorn
