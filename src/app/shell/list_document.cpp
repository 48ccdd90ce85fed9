#include "app/shell/list_document.h"

#include "core/roster/army_list.h"
#include "core/rules/constraint_violation.h"
#include "core/rules/cost_names.h"
#include "core/rules/cost_service.h"
#include "core/rules/rules_engine.h"
#include "core/rules/rules_state.h"

#include <algorithm>

#include <stdexcept>
#include <utility>

namespace tallyhorn {

// What a document's rules state reads: the game data it was opened with (the editor's: the loaded
// data), and the document's list and selected unit.
class ListDocument::PartsSource : public RulesStateSource {
public:
    PartsSource(const RulesStateSource& gameData, const std::optional<ListGameData>& own,
                RxValueCell<std::shared_ptr<ArmyList>>& listCell, EditSession& session)
        : gameData_(gameData), own_(own), listCell_(listCell), session_(session) {}
    const GameSystem* gameSystem() const override { return own_ ? own_->gameSystem.get() : gameData_.gameSystem(); }
    const Catalogue* catalogue() const override { return own_ ? own_->catalogue.get() : gameData_.catalogue(); }
    const std::vector<Catalogue>* libraries() const override { return own_ ? own_->libraries.get() : gameData_.libraries(); }
    ArmyList* armyList() const override { return listCell_.value().get(); }
    Selection* selectedSelection() const override { return session_.selected(); }

private:
    const RulesStateSource& gameData_;
    const std::optional<ListGameData>& own_;
    RxValueCell<std::shared_ptr<ArmyList>>& listCell_;
    EditSession& session_;
};

// The list of one document, its selected unit, its session and its rules state.
struct ListDocument::Parts {
    Parts(std::shared_ptr<ArmyList> list, const RulesStateSource& gameData, std::function<void(RulesState&)> prepare,
          std::optional<ListGameData> data = std::nullopt)
        : listCell(std::move(list)), session(listCell, selectedCell), ownData(std::move(data)),
          source(gameData, ownData, listCell, session), prepareState(std::move(prepare)) {}

    RulesState& rulesState() {
        if (!state) {
            if (dataAtFirstNeed) ownData = std::exchange(dataAtFirstNeed, nullptr)();
            state = std::make_unique<RulesState>(source);
            if (prepareState) prepareState(*state);
        }
        return *state;
    }

    RxValueCell<std::shared_ptr<ArmyList>> listCell;
    RxValueCell<Selection*> selectedCell{nullptr};
    EditSession session;
    // A document of its own reads the data it was opened with; the editor's reads the loaded data.
    std::optional<ListGameData> ownData;
    PartsSource source;
    std::function<void(RulesState&)> prepareState;
    // Where a document opened before its game data was known takes it, when nobody gave it any
    // before its state was made.
    std::function<ListGameData()> dataAtFirstNeed;
    // Made on first use; the largest part of a document, so only views that evaluate rules pay it.
    std::unique_ptr<RulesState> state;
};

ListDocument::ListDocument(std::string id, const std::shared_ptr<ArmyList>& list)
    : id_(std::move(id)), list_(list), points_(list ? CostService::calculateTotalPoints(*list, CostNames::ofList(*list)) : 0) {}

ListDocument::~ListDocument() = default;

std::shared_ptr<ArmyList> ListDocument::list() const {
    if (!parts_) return list_;
    const auto& current = parts_->listCell.value();
    // The editor's cell may already hold the next list before the registry hears of it.
    if (underEdit_) return current && current->id == id_ ? current : list_;
    return current;
}

EditSession& ListDocument::session() {
    if (!parts_) throw std::logic_error("A list document outlived its registry");
    return parts_->session;
}

RulesState& ListDocument::rulesState() {
    if (!parts_) throw std::logic_error("A list document outlived its registry");
    return parts_->rulesState();
}

bool ListDocument::holdsRulesState() const { return parts_ && parts_->state; }

std::vector<std::string> ListDocument::violationMessages() const {
    std::vector<std::string> out;
    for (const auto& violation : violations_.value())
        if (std::find(out.begin(), out.end(), violation.message) == out.end()) out.push_back(violation.message);
    return out;
}

void ListDocument::forwardFrom(EditSession& session) {
    QObject::disconnect(forward_);
    forward_ = connect(&session, &EditSession::changed, this, [this, &session](const EditChange& change) {
        // The editor's session announces the next list's changes once the editor moved on.
        if (const auto& now = session.list(); !now || now->id != id_) return;
        emit changed(change);
    });
}

void ListDocument::takeEditor(std::unique_ptr<Parts> editor) {
    QObject::disconnect(forward_);
    parts_ = std::move(editor);
    underEdit_ = true;
    forwardFrom(parts_->session);
}

std::unique_ptr<ListDocument::Parts> ListDocument::releaseEditor() {
    QObject::disconnect(forward_);
    underEdit_ = false;
    return std::move(parts_);
}

// ---- The registry ---------------------------------------------------------------------------------

ListDocuments::ListDocuments(const RulesStateSource& gameData)
    : gameData_(gameData), idleEditor_(std::make_unique<ListDocument::Parts>(nullptr, gameData, nullptr)) {
    editorParts_ = idleEditor_.get();
    // The editor's state is always there: the controller's jobs read it with no list under edit.
    editorParts_->rulesState();
    // Connected after the edit session, so the selection is settled before a document moves.
    cellFollow_ = QObject::connect(&editorParts_->listCell, &RxValueCellBase::changed, [this] { followEditorCell(); });
}

ListDocuments::~ListDocuments() {
    *alive_ = false;
    QObject::disconnect(cellFollow_);
    // A borrower that outlives the controller keeps only the list.
    for (auto& [id, weak] : open_)
        if (auto document = weak.lock()) {
            document->list_ = document->list();
            if (document->underEdit_) idleEditor_ = document->releaseEditor();
            document->parts_.reset();
        }
    for (auto& weak : asides_)
        if (auto document = weak.lock()) {
            document->list_ = document->list();
            document->parts_.reset();
        }
}

void ListDocuments::setPrepareState(std::function<void(RulesState&)> prepare) {
    prepareState_ = std::move(prepare);
    editorParts_->prepareState = prepareState_;
    if (prepareState_) prepareState_(*editorParts_->state);
}

void ListDocuments::setBorrowedWriter(std::function<EditSession::Writer(ListDocument&)> writerFor) {
    writerFor_ = std::move(writerFor);
}

const RxValueCell<std::shared_ptr<ArmyList>>& ListDocuments::editorListCell() const { return editorParts_->listCell; }
const RxValueCell<Selection*>& ListDocuments::editorSelectedCell() const { return editorParts_->selectedCell; }
EditSession& ListDocuments::editorSession() const { return editorParts_->session; }
RulesState& ListDocuments::editorState() const { return *editorParts_->state; }

std::shared_ptr<ListDocument> ListDocuments::find(const std::string& id) const {
    const auto it = open_.find(id);
    return it == open_.end() ? nullptr : it->second.lock();
}

std::shared_ptr<ListDocument> ListDocuments::editorDocument() const { return editor_; }

RulesState& ListDocuments::stateOf(const ArmyList& list) const {
    if (const auto open = find(list.id); open && !open->isDeleted() && open->parts_) return open->parts_->rulesState();
    return editorState();
}

void ListDocuments::closeDeleted(const std::string& id) {
    const std::shared_ptr<ListDocument> document = find(id);
    open_.erase(id);
    if (!document) return;
    document->deleted_ = true;
    document->list_ = document->list();
    if (editor_ == document) {
        editor_.reset();
        idleEditor_ = document->releaseEditor();
    }
    // A holder's tap reaches the session: with no writer it saves nothing.
    if (document->parts_) document->parts_->session.setWriter(nullptr);
    emit document->deleted();
}

void ListDocuments::publish(ListDocument& document, std::optional<std::int64_t> points,
                            const std::vector<ConstraintViolation>* violations) {
    if (points) document.points_.set(*points);
    if (violations) document.violations_.set(*violations);
}

const SharedEntryIndex* ListDocuments::builtIndexOver(const Catalogue* catalogue, const GameSystem* gameSystem,
                                                      const std::vector<Catalogue>* libraries) const {
    const auto builtIn = [&](const ListDocument::Parts* parts) -> const SharedEntryIndex* {
        if (!parts || !parts->state) return nullptr;
        RulesEngine* engine = parts->state->existingEngine();
        return engine && engine->index().isBuiltOver(catalogue, gameSystem, libraries) ? &engine->index() : nullptr;
    };
    if (const auto* index = builtIn(editorParts_)) return index;
    for (const auto& [id, weak] : open_)
        if (const auto document = weak.lock())
            if (const auto* index = builtIn(document->parts_.get())) return index;
    for (const auto& weak : asides_)
        if (const auto document = weak.lock())
            if (const auto* index = builtIn(document->parts_.get())) return index;
    return nullptr;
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
    std::erase_if(asides_, [](const std::weak_ptr<ListDocument>& weak) { return weak.expired(); });
}

void ListDocuments::giveOwnParts(ListDocument& document, std::shared_ptr<ArmyList> list, std::optional<ListGameData> data,
                                 bool writable, bool dataAtFirstNeed) {
    // Whatever is loaded later is another list's: the document keeps what it was opened with.
    if (!data && loadedData_ && !dataAtFirstNeed) data = loadedData_();
    document.parts_ = std::make_unique<ListDocument::Parts>(std::move(list), gameData_, prepareState_, std::move(data));
    if (!document.parts_->ownData && dataAtFirstNeed && loadedData_) document.parts_->dataAtFirstNeed = loadedData_;
    if (writable && writerFor_) document.parts_->session.setWriter(writerFor_(document));
    document.forwardFrom(document.parts_->session);
}

void ListDocuments::setLoadedGameData(std::function<ListGameData()> loaded) { loadedData_ = std::move(loaded); }

std::shared_ptr<ListDocument> ListDocuments::borrow(const std::shared_ptr<ArmyList>& list, std::optional<ListGameData> data) {
    if (!list) return nullptr;
    pruneClosed();
    if (auto open = find(list->id)) {
        // Opened by id before its game data was known: the first borrower's data is its own.
        if (ListDocument::Parts* parts = open->parts_.get(); data && parts && !open->underEdit_ && parts->dataAtFirstNeed) {
            parts->ownData = std::move(data);
            parts->dataAtFirstNeed = nullptr;
        }
        return open;
    }
    std::shared_ptr<ListDocument> document(new ListDocument(list->id, list));
    giveOwnParts(*document, list, std::move(data));
    open_[list->id] = document;
    return document;
}

Future<std::shared_ptr<ListDocument>> ListDocuments::open(std::string id) {
    pruneClosed();
    if (auto document = find(id); document && !document->isDeleted()) co_return document;
    if (!reader_) throw std::logic_error("No reader is set for opening lists by id");
    Future<std::shared_ptr<ArmyList>> reading;
    if (const auto it = reads_.find(id); it != reads_.end()) {
        reading = it->second;
    } else {
        reading = reader_(id);
        reads_[id] = reading;
    }
    const std::shared_ptr<bool> alive = alive_;
    std::shared_ptr<ArmyList> list;
    std::exception_ptr failure;
    try {
        list = co_await reading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive) throw OwnerGone();
    // Only the read this open waited for ends here: a later one may stand in its place already.
    if (const auto it = reads_.find(id); it != reads_.end() && it->second.isReady()) reads_.erase(it);
    if (failure) std::rethrow_exception(failure);
    if (!list) throw std::runtime_error("The list " + id + " could not be read");
    pruneClosed();
    // Opened meanwhile (by the editor or a view): that document holds the list now.
    if (auto document = find(id); document && !document->isDeleted()) co_return document;
    std::shared_ptr<ListDocument> document(new ListDocument(id, list));
    giveOwnParts(*document, list, std::nullopt, true, true);
    open_[id] = document;
    co_return document;
}

std::shared_ptr<ListDocument> ListDocuments::aside(const std::shared_ptr<ArmyList>& list, std::optional<ListGameData> data) {
    if (!list) return nullptr;
    pruneClosed();
    std::shared_ptr<ListDocument> document(new ListDocument(list->id, list));
    giveOwnParts(*document, list, std::move(data), false);
    asides_.push_back(document);
    return document;
}

void ListDocuments::followEditorCell() {
    const std::shared_ptr<ArmyList>& current = editorParts_->listCell.value();
    if (editor_ && current && current->id == editor_->id_) {
        editor_->list_ = current;
        return;
    }
    if (editor_) {
        std::shared_ptr<ListDocument> closing = std::move(editor_);
        idleEditor_ = closing->releaseEditor();
        // Borrowers still reading the list keep a document of their own; with none, it closes.
        if (closing.use_count() > 1) giveOwnParts(*closing, closing->list_);
        else open_.erase(closing->id_);
    }
    if (!current) return;
    pruneClosed();
    std::shared_ptr<ListDocument> document = find(current->id);
    const bool borrowed = document != nullptr;
    if (!document) {
        document.reset(new ListDocument(current->id, current));
        open_[current->id] = document;
    }
    document->list_ = current;
    // Its own parts go; the editor's list, session and state are its own now.
    document->takeEditor(std::move(idleEditor_));
    editor_ = document;
    if (borrowed) {
        // The borrowers now read the editor's copy of the list.
        EditChange change;
        change.kinds = EditChange::listReplaced;
        emit document->changed(change);
    }
}

}  // namespace tallyhorn
