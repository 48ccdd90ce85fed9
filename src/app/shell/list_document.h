#pragma once

#include "app/base/rx_value_cell.h"
#include "app/shell/edit_session.h"
#include "core/edit/edit_change.h"

#include <QtCore/QObject>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tallyhorn {

class ArmyList;
class RulesState;
class RulesStateSource;
struct Selection;

// One open list: the list, the rules engine's working state over it, its edit session and its
// change signal, which says what each edit of the list changed. The document of the list under
// edit works in the controller's cells, session and state (what `armyListCell`, `editSession()`
// and `rulesState()` show); a document a read-only view borrows for a list that is not under edit
// has a session and cells of its own and a state made on first use, all freed with the document.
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
    bool isUnderEdit() const { return editor_ != nullptr; }
    // The edit session of the list: its selected unit and its one write path.
    EditSession& session();
    // The rules engine's working state over the list and the loaded game data.
    RulesState& rulesState();
    // Whether a state is held now (a borrowed document makes its own only when asked).
    bool holdsRulesState() const;
    // Whether the list was deleted: the document is closed, its edits write nothing.
    bool isDeleted() const { return deleted_; }

signals:
    // What an edit of this list changed; never a change of another list.
    void changed(const tallyhorn::EditChange& change);
    // The list was deleted; its holders let it go (a view shows it is gone).
    void deleted();

private:
    friend class ListDocuments;
    struct EditorParts;
    struct OwnParts;
    class OwnSource;

    ListDocument(std::string id, const RulesStateSource& gameData);
    // Becomes the editor's document: its own parts go, the controller's are followed.
    void attachToEditor(const EditorParts& editor);
    // Stops being the editor's document, keeping the list it had, for the borrowers still holding it.
    void detachFromEditor();
    void forwardFrom(EditSession& session);

    std::string id_;
    const RulesStateSource& gameData_;
    // The list as last seen: the editor's cell may move on before the registry hears of it.
    std::shared_ptr<ArmyList> list_;
    const EditorParts* editor_ = nullptr;
    std::unique_ptr<OwnParts> own_;
    QMetaObject::Connection forward_;
    bool deleted_ = false;
};

// The open documents by list id, owned by the controller. The editor's document follows the
// controller's list cell (whatever puts a list under edit opens it; clearing the cell closes it);
// read-only views borrow: the open document of the list, else one of their own, kept while any
// borrower holds it. One document per list id: a borrowed document becomes the editor's when its
// list is put under edit, and goes back to being a borrowed one when the editor lets go.
class ListDocuments {
public:
    // What the controller lends the editor's document, and how documents of their own are set up.
    struct Editor {
        RxValueCell<std::shared_ptr<ArmyList>>* listCell = nullptr;
        EditSession* session = nullptr;
        RulesState* rulesState = nullptr;
        // Reads the loaded game data (the states of borrowed documents read it there too).
        const RulesStateSource* gameData = nullptr;
        // Prepares a borrowed document's new state (a background release of replaced lists).
        std::function<void(RulesState&)> prepareState;
        // What follows an edit of a borrowed document (its passes and its save).
        std::function<EditSession::Writer(ListDocument&)> writerFor;
    };
    explicit ListDocuments(Editor editor);
    ~ListDocuments();
    ListDocuments(const ListDocuments&) = delete;
    ListDocuments& operator=(const ListDocuments&) = delete;

    // The open document of the list id (the editor's or a borrowed one); null when none is open.
    std::shared_ptr<ListDocument> find(const std::string& id) const;
    // The document of the list under edit; null when no list is under edit.
    std::shared_ptr<ListDocument> editorDocument() const;
    // The open document of the list, else a read-only one of the borrower's own; held by the
    // caller, closed when the last holder lets go. Null for a null list.
    std::shared_ptr<ListDocument> borrow(const std::shared_ptr<ArmyList>& list);
    // How many documents are open (the editor's included).
    std::size_t openCount() const;
    // Closes the open document of a deleted list (after the editor let go of it): it is found no
    // more, its session writes nothing, and its holders are told.
    void closeDeleted(const std::string& id);

private:
    void followEditorCell();
    void pruneClosed();
    // A session, cells and (on first use) a rules state of the document's own, over the list.
    void giveOwnParts(ListDocument& document, std::shared_ptr<ArmyList> list);

    std::unique_ptr<ListDocument::EditorParts> parts_;
    const RulesStateSource* gameData_ = nullptr;
    std::function<void(RulesState&)> prepareState_;
    std::function<EditSession::Writer(ListDocument&)> writerFor_;
    // Held while the list is under edit; borrowers hold it as well.
    std::shared_ptr<ListDocument> editor_;
    std::map<std::string, std::weak_ptr<ListDocument>> open_;
    QMetaObject::Connection cellFollow_;
};

}  // namespace tallyhorn
