#pragma once

#include <QPlainTextEdit>

#include <functional>

// The plain-text editor of the service configuration's YAML.
//
// Tab inserts spaces (YAML refuses tab indentation); Control+Tab and
// Shift+Tab stay with the text edit. Whatever is pasted or dropped arrives
// as plain text, so no formatting can hide in the configuration.
//
// It edits the file's text as it is: fileText() gives back what
// setFileText() was given, line breaks included ("\r\n" stays), and a new
// line takes the file's first kind of line break. A line too long to lay out
// at once (over LineChunks::LongestBlock characters: a value of a mebibyte of
// hex digits) is held in chunks, each shown from the start of a line and
// marked at its end with "↪"; copying, cutting, dragging, pasting, undoing
// and the keys that delete or move by a character work across the chunks as
// across any other characters of that line. Text reaches the editor only
// through setFileText(), a paste or a drop, and typing: the text edit's own
// setters and insertPlainText() know nothing of the chunks.
//
// A plain text edit lays out only the blocks in view, so no change, resize
// or restyle makes it lay out the text above the cursor first: with a line of
// a mebibyte in chunks, a QTextEdit held the GUI thread 0.3 s for a resize or
// a key after a restyle and 0.5 s for a pasted mebibyte, 1.7 s with ten.
class ServiceConfigTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit ServiceConfigTextEdit(QWidget *parent = nullptr);

    int spacesPerTab() const { return m_spacesPerTab; }

    // The text as the file holds it.
    QString fileText() const;
    // Its length, counted without making it.
    qsizetype fileTextLength() const;
    // Shows the text, the cursor at its start and no undo history.
    void setFileText(const QString &text);
    // The selection's text as the file holds it.
    QString selectedFileText() const;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // Inserts the text at the cursor in place of its selection, as typed.
    void insertAsTyped(const QString &text);
    // Runs the edit, then holds the blocks around the cursor to the chunks'
    // rules, as one step of the undo history.
    void editInOneStep(const std::function<void()> &edit);
    // Whether the key's edit could join blocks, empty a chunk or make a block
    // too long.
    bool mayReshape(const QKeyEvent *event) const;
    // Moves the cursor across the boundary between two chunks, where it
    // stands for no character, when the key moves or deletes across it.
    void stepOverChunkBoundary(const QKeyEvent *event);
    void paintContinuationMarks(const QRect &area);

    int m_spacesPerTab = 4;
    // What Enter and pasted line breaks insert.
    QString m_lineBreak = QStringLiteral("\n");
};
