#pragma once

#include "app/base/rx_value_cell.h"
#include "app/shell/edit_session.h"
#include "app/shell/list_game_data.h"
#include "core/edit/edit_change.h"

#include <QtCore/QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tallyhorn {

class ArmyList;
class RulesState;
class RulesStateSource;
class SharedEntryIndex;
struct Catalogue;
struct ConstraintViolation;
struct GameSystem;
struct Selection;

// One open list: the list, the rules engine's working state over it, its edit session, its points
// and violations, and its change signal, which says what each edit of the list changed. The document holds them: the
// document of the list under edit holds the editor's parts (the list cell, the session, and the
// state the controller shows as `rulesState()`), taken over from the registry when its list is put
// under edit and handed back when the editor lets go; a document a read-only view borrows for a
// list that is not under edit holds parts of its own over the game data it was opened with (what
// is loaded later for another list is not its), its state made on first use, all freed with the
// document.
class ListDocument : public QObject {
    Q_OBJECT
public:
    ~ListDocument() override;
    ListDocument(const ListDocument&) = delete;
    ListDocument& operator=(const ListDocument&) = delete;

    // The list's id, the key of the document.
    const std::string& id() const { return id_; }
    // The list as it is now (the editor may read it again as a new object of the same id).
    std::shared_ptr<ArmyList> list() const;
    // Whether this is the editor's document (the list under edit).
    bool isUnderEdit() const { return underEdit_; }
    // The edit session of the list: its selected unit and its one write path.
    EditSession& session();
    // The rules engine's working state over the list and the loaded game data.
    RulesState& rulesState();
    // Whether a state is held now (a borrowed document makes its own only when asked).
    bool holdsRulesState() const;
    // Whether the list was deleted: the document is closed, its edits write nothing.
    bool isDeleted() const { return deleted_; }
    // Its points and violations as the passes last gave them for this list (until they ran: the
    // points its cost lines name, no violations). Only the passes' runner writes them.
    const RxValueCell<std::int64_t>& points() const { return points_; }
    const RxValueCell<std::vector<ConstraintViolation>>& violations() const { return violations_; }
    // Its violations' messages, each once, in the order met.
    std::vector<std::string> violationMessages() const;

signals:
    // What an edit of this list changed; never a change of another list.
    void changed(const tallyhorn::EditChange& change);
    // The list was deleted; its holders let it go (a view shows it is gone).
    void deleted();

private:
    friend class ListDocuments;
    struct Parts;
    class PartsSource;

    // Its points start as the list's cost lines name them.
    ListDocument(std::string id, const std::shared_ptr<ArmyList>& list);
    // Takes the editor's parts (its own go); the registry gets them back by `releaseEditor`.
    void takeEditor(std::unique_ptr<Parts> editor);
    // Stops being the editor's document, keeping the list it had, for the borrowers still holding it.
    std::unique_ptr<Parts> releaseEditor();
    void forwardFrom(EditSession& session);

    std::string id_;
    // The list as last seen: the editor's cell may move on before the registry hears of it.
    std::shared_ptr<ArmyList> list_;
    // The editor's parts while under edit, else its own (none once closed).
    std::unique_ptr<Parts> parts_;
    bool underEdit_ = false;
    QMetaObject::Connection forward_;
    bool deleted_ = false;
    // The document's own, whichever parts it holds: its followers stay connected across them.
    RxValueCell<std::int64_t> points_{0};
    RxValueCell<std::vector<ConstraintViolation>> violations_;
};

// The open documents by list id, owned by the controller. It keeps the editor's parts while no list
// is under edit; whatever puts a list under edit (through the editor's session) opens its document,
// which takes them over, and clearing the editor's list closes it. Read-only views borrow: the open
// document of the list, else one of their own, kept while any borrower holds it. One document per
// list id: a borrowed document becomes the editor's when its list is put under edit, and goes back
// to being a borrowed one when the editor lets go.
class ListDocuments {
public:
    // Reads the loaded game data (the states of every document read it there).
    explicit ListDocuments(const RulesStateSource& gameData);
    ~ListDocuments();
    ListDocuments(const ListDocuments&) = delete;
    ListDocuments& operator=(const ListDocuments&) = delete;

    // Prepares every new state (a background release of replaced lists), the editor's included.
    void setPrepareState(std::function<void(RulesState&)> prepare);
    // What reads a list's file for `open` (the list store's full read of the list id).
    using Reader = std::function<Future<std::shared_ptr<ArmyList>>(const std::string& id)>;
    void setReader(Reader read) { reader_ = std::move(read); }
    // What follows an edit of a borrowed document (its passes and its save).
    void setBorrowedWriter(std::function<EditSession::Writer(ListDocument&)> writerFor);

    // The editor's parts, wherever they are held now: the list under edit (written only by the
    // session), its selected unit, the session and the rules state.
    const RxValueCell<std::shared_ptr<ArmyList>>& editorListCell() const;
    const RxValueCell<Selection*>& editorSelectedCell() const;
    EditSession& editorSession() const;
    RulesState& editorState() const;

    // The open document of the list id (the editor's or a borrowed one); null when none is open.
    std::shared_ptr<ListDocument> find(const std::string& id) const;
    // The document of the list under edit; null when no list is under edit.
    std::shared_ptr<ListDocument> editorDocument() const;
    // The rules state a list is read in: its open document's, else the loaded data's (the editor's
    // parts, idle while no list is under edit).
    RulesState& stateOf(const ArmyList& list) const;
    // What the loaded game data is now (a document of its own keeps what was loaded at its open).
    void setLoadedGameData(std::function<ListGameData()> loaded);
    // The open document of the list, else one of the borrower's own, priced in a state of its own
    // over the game data given (else the loaded data now); held by the caller, closed when the
    // last holder lets go. Null for a null list.
    std::shared_ptr<ListDocument> borrow(const std::shared_ptr<ArmyList>& list, std::optional<ListGameData> data = std::nullopt);
    // The document of the list id, for every road that opens a list by its id (the editor's, a
    // view's, the home's and the profile's): the open one, given at once and read from no file,
    // else the list the reader reads (one read at a time per id, shared by whoever asks meanwhile)
    // in a document of its own, held by the caller. Its game data is set at first need: a view
    // that borrows it with the data it loaded gives it that. Fails as the read fails.
    Future<std::shared_ptr<ListDocument>> open(std::string id);
    // A document of the caller's alone over a list that is not one of ours (another user's): never
    // found, never the editor's, its edits saved nowhere.
    std::shared_ptr<ListDocument> aside(const std::shared_ptr<ArmyList>& list, std::optional<ListGameData> data = std::nullopt);
    // The index of a state held here (the editor's or a document's) built over these very objects,
    // which that state reads now; null when none is. A new state takes its lists from there.
    const SharedEntryIndex* builtIndexOver(const Catalogue* catalogue, const GameSystem* gameSystem,
                                           const std::vector<Catalogue>* libraries) const;
    // How many documents are open (the editor's included).
    std::size_t openCount() const;
    // Closes the open document of a deleted list (after the editor let go of it): it is found no
    // more, its session writes nothing, and its holders are told.
    void closeDeleted(const std::string& id);
    // What the passes (or a validation) gave for the document's list: its points, its violations,
    // each only when given. Its followers hear each that changed.
    static void publish(ListDocument& document, std::optional<std::int64_t> points,
                        const std::vector<ConstraintViolation>* violations);

private:
    void followEditorCell();
    void pruneClosed();
    // Parts of the document's own over the list (its state made on first use).
    // With `dataAtFirstNeed` its game data is the loaded data when its state is first made,
    // unless a borrower gives it its own before.
    void giveOwnParts(ListDocument& document, std::shared_ptr<ArmyList> list, std::optional<ListGameData> data = std::nullopt,
                      bool writable = true, bool dataAtFirstNeed = false);

    const RulesStateSource& gameData_;
    std::function<void(RulesState&)> prepareState_;
    std::function<EditSession::Writer(ListDocument&)> writerFor_;
    // The editor's parts: here while no list is under edit, else in the editor's document; the
    // pointer stays the same.
    std::unique_ptr<ListDocument::Parts> idleEditor_;
    ListDocument::Parts* editorParts_ = nullptr;
    // Held while the list is under edit; borrowers hold it as well.
    std::shared_ptr<ListDocument> editor_;
    std::map<std::string, std::weak_ptr<ListDocument>> open_;
    std::vector<std::weak_ptr<ListDocument>> asides_;
    std::function<ListGameData()> loadedData_;
    QMetaObject::Connection cellFollow_;
    Reader reader_;
    // The reads `open` has in flight, by list id.
    std::map<std::string, Future<std::shared_ptr<ArmyList>>> reads_;
    // Whether the registry still stands when a read it waited for ends.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tallyhorn
