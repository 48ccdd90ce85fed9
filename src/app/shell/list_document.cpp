#include "app/shell/list_document.h"

#include "core/roster/army_list.h"
#include "core/rules/rules_state.h"

#include <stdexcept>

namespace tallyhorn {

struct ListDocument::EditorParts {
    RxValueCell<std::shared_ptr<ArmyList>>* listCell = nullptr;
    EditSession* session = nullptr;
    RulesState* rulesState = nullptr;
};

// What the rules state of a borrowed document reads: the loaded game data, and the document's
// own list and selected unit.
class ListDocument::OwnSource : public RulesStateSource {
public:
    OwnSource(const RulesStateSource& gameData, RxValueCell<std::shared_ptr<ArmyList>>& listCell,
              RxValueCell<Selection*>& selectedCell, EditSession& session)
        : gameData_(gameData), listCell_(listCell), selectedCell_(selectedCell), session_(session) {}
    const GameSystem* gameSystem() const override { return gameData_.gameSystem(); }
    const Catalogue* catalogue() const override { return gameData_.catalogue(); }
    const std::vector<Catalogue>* libraries() const override { return gameData_.libraries(); }
    ArmyList* armyList() const override { return listCell_.value().get(); }
    Selection* selectedSelection() const override { return session_.selected(); }
    void armyListChanged(ArmyList& list) override {
        if (listCell_.value().get() == &list) listCell_.refresh();
    }
    void selectedSelectionChanged() override { selectedCell_.refresh(); }

private:
    const RulesStateSource& gameData_;
    RxValueCell<std::shared_ptr<ArmyList>>& listCell_;
    RxValueCell<Selection*>& selectedCell_;
    EditSession& session_;
};

struct ListDocument::OwnParts {
    OwnParts(std::shared_ptr<ArmyList> list, const RulesStateSource& gameData, std::function<void(RulesState&)> prepare)
        : listCell(std::move(list)), session(listCell, selectedCell), source(gameData, listCell, selectedCell, session),
          prepareState(std::move(prepare)) {}

    RxValueCell<std::shared_ptr<ArmyList>> listCell;
    RxValueCell<Selection*> selectedCell{nullptr};
    EditSession session;
    OwnSource source;
    std::function<void(RulesState&)> prepareState;
    // Made on first use; the largest part of a document, so only views that evaluate rules pay it.
    std::unique_ptr<RulesState> state;
};

ListDocument::ListDocument(std::string id, const RulesStateSource& gameData) : id_(std::move(id)), gameData_(gameData) {}

ListDocument::~ListDocument() = default;

std::shared_ptr<ArmyList> ListDocument::list() const {
    if (editor_) {
        // The cell may already hold the next list before the registry hears of it.
        const auto& current = editor_->listCell->value();
        return current && current->id == id_ ? current : list_;
    }
    return own_ ? own_->listCell.value() : list_;
}

EditSession& ListDocument::session() {
    if (editor_) return *editor_->session;
    if (!own_) throw std::logic_error("A list document outlived its registry");
    return own_->session;
}

RulesState& ListDocument::rulesState() {
    if (editor_) return *editor_->rulesState;
    if (!own_) throw std::logic_error("A list document outlived its registry");
    if (!own_->state) {
        own_->state = std::make_unique<RulesState>(own_->source);
        if (own_->prepareState) own_->prepareState(*own_->state);
    }
    return *own_->state;
}

bool ListDocument::holdsRulesState() const { return editor_ || (own_ && own_->state); }

void ListDocument::forwardFrom(EditSession& session) {
    QObject::disconnect(forward_);
    forward_ = connect(&session, &EditSession::changed, this, [this, &session](const EditChange& change) {
        // The controller's session announces the next list's changes once the editor moved on.
        if (const auto& now = session.list(); !now || now->id != id_) return;
        emit changed(change);
    });
}

void ListDocument::attachToEditor(const EditorParts& editor) {
    editor_ = &editor;
    own_.reset();
    forwardFrom(*editor.session);
}

void ListDocument::detachFromEditor() {
    editor_ = nullptr;
    QObject::disconnect(forward_);
}

// ---- The registry ---------------------------------------------------------------------------------

ListDocuments::ListDocuments(Editor editor)
    : parts_(std::make_unique<ListDocument::EditorParts>()),
      gameData_(editor.gameData),
      prepareState_(std::move(editor.prepareState)),
      writerFor_(std::move(editor.writerFor)) {
    if (!editor.listCell || !editor.session || !editor.rulesState || !editor.gameData)
        throw std::logic_error("ListDocuments needs the editor's cell, session, state and game data");
    parts_->listCell = editor.listCell;
    parts_->session = editor.session;
    parts_->rulesState = editor.rulesState;
    // Connected after the edit session, so the selection is settled before a document moves.
    cellFollow_ = QObject::connect(parts_->listCell, &RxValueCellBase::changed, [this] { followEditorCell(); });
    followEditorCell();
}

ListDocuments::~ListDocuments() {
    QObject::disconnect(cellFollow_);
    // A borrower that outlives the controller keeps only the list.
    for (auto& [id, weak] : open_)
        if (auto document = weak.lock()) {
            document->list_ = document->list();
            document->detachFromEditor();
            document->own_.reset();
        }
}

std::shared_ptr<ListDocument> ListDocuments::find(const std::string& id) const {
    const auto it = open_.find(id);
    return it == open_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<ListDocument> ListDocuments::editorDocument() const { return editor_; }

void ListDocuments::closeDeleted(const std::string& id) {
    const std::shared_ptr<ListDocument> document = find(id);
    open_.erase(id);
    if (!document) return;
    if (editor_ == document) editor_.reset();
    document->deleted_ = true;
    document->list_ = document->list();
    document->detachFromEditor();
    // A holder's tap reaches the session: with no writer it saves nothing.
    if (document->own_) document->own_->session.setWriter(nullptr);
    emit document->deleted();
}

std::size_t ListDocuments::openCount() const {
    std::size_t count = 0;
    for (const auto& [id, weak] : open_)
        if (!weak.expired()) ++count;
    return count;
}

void ListDocuments::pruneClosed() {
    for (auto it = open_.begin(); it != open_.end();)
        it = it->second.expired() ? open_.erase(it) : std::next(it);
}

void ListDocuments::giveOwnParts(ListDocument& document, std::shared_ptr<ArmyList> list) {
    document.own_ = std::make_unique<ListDocument::OwnParts>(std::move(list), *gameData_, prepareState_);
    if (writerFor_) document.own_->session.setWriter(writerFor_(document));
    document.forwardFrom(document.own_->session);
}

std::shared_ptr<ListDocument> ListDocuments::borrow(const std::shared_ptr<ArmyList>& list) {
    if (!list) return nullptr;
    pruneClosed();
    if (auto open = find(list->id)) return open;
    std::shared_ptr<ListDocument> document(new ListDocument(list->id, *gameData_));
    document->list_ = list;
    giveOwnParts(*document, list);
    open_[list->id] = document;
    return document;
}

void ListDocuments::followEditorCell() {
    const std::shared_ptr<ArmyList>& current = parts_->listCell->value();
    if (editor_ && current && current->id == editor_->id_) {
        editor_->list_ = current;
        return;
    }
    if (editor_) {
        std::shared_ptr<ListDocument> closing = std::move(editor_);
        closing->detachFromEditor();
        // Borrowers still reading the list keep a document of their own; with none, it closes.
        if (closing.use_count() > 1) giveOwnParts(*closing, closing->list_);
        else open_.erase(closing->id_);
    }
    if (!current) return;
    pruneClosed();
    std::shared_ptr<ListDocument> document = find(current->id);
    const bool borrowed = document != nullptr;
    if (!document) {
        document.reset(new ListDocument(current->id, *gameData_));
        open_[current->id] = document;
    }
    document->list_ = current;
    document->attachToEditor(*parts_);
    editor_ = document;
    if (borrowed) {
        // The borrowers now read the editor's copy of the list.
        EditChange change;
        change.kinds = EditChange::listReplaced;
        emit document->changed(change);
    }
}

}  // namespace tallyhorn
