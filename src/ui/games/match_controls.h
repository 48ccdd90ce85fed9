#pragma once

#include <QtWidgets/QWidget>

#include <functional>

class QCheckBox;
class QPlainTextEdit;
class QLineEdit;
class QLabel;

namespace tallyhorn {

// The "Public match" switch row of the match setup and the match editor.
class PublicMatchSwitch : public QWidget {
    Q_OBJECT
public:
    PublicMatchSwitch(bool isPublic, std::function<void(bool)> onChanged, QWidget* parent = nullptr);
    QCheckBox* box() const { return box_; }

private:
    QCheckBox* box_;
};

// The notes field of the notes sheet and the match editor: at most 2000 characters with a
// counter; one line when `maxLines` is 1, else a multi-line field.
class MatchNotesField : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxLength = 2000;
    MatchNotesField(const QString& text, int minLines, int maxLines, QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);

private:
    void updateCounter();
    QLineEdit* line_ = nullptr;
    QPlainTextEdit* lines_ = nullptr;
    QLabel* counter_;
};

}  // namespace tallyhorn
