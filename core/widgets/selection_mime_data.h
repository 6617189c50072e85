#pragma once

#include <QMimeData>
#include <QString>
#include <QTextDocumentFragment>
#include <QTextFormat>

#include <memory>
#include <optional>

class QTextCursor;
class QTextDocument;

// What a copy, a drag or the selection clipboard carries of a selection in an answer. Every
// form holds the selected part as the view shows it, and none holds anything else:
// - text/plain: the text as shown;
// - text/html: the part with its formats, its first paragraph's too, so that a selection that
//   starts on a code line or a heading starts with a code line or a heading;
// - text/markdown: for the whole answer the Markdown it was read from, as it came; for a part,
//   a stretch of that Markdown which, read alone as the view reads answers, shows exactly that
//   part (the same text and blocks, each character formatted alike): the selected text itself
//   where it stands in the Markdown, or else the whole lines that hold it, with the fences of
//   a code block it begins or ends with. Where there is none, the form is not offered.
// OpenDocument text is not offered: Qt's writer gives code the page's font, not the one it is
// shown in, and writes a table cell that holds two paragraphs as two cells.
//
// The forms are made when first asked for: a selection costs little until it is pasted.
class SelectionMimeData : public QMimeData
{
public:
    // The longest part whose Markdown is looked for; a longer part, unless it is the whole
    // answer, is offered without text/markdown.
    static constexpr qsizetype LongestCheckedPart = 256 * 1024;

    // selection lies in a document whose lines are whole (none held in pieces). whole tells
    // whether it is the whole answer; markdown is what the answer was read from, when known.
    SelectionMimeData(const QTextCursor &selection, bool whole, const std::optional<QString> &markdown);
    ~SelectionMimeData() override;

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    void make() const;

    QTextDocumentFragment m_fragment;
    QTextBlockFormat m_firstFormat;
    std::optional<QTextListFormat> m_firstList;
    bool m_listGoesOn = false;
    bool m_whole = false;
    std::optional<QString> m_markdown;
    mutable bool m_made = false;
    mutable bool m_offersMarkdown = false;
};
