#include "core/widgets/safe_text_browser.h"

#include <QDesktopServices>
#include <QImage>
#include <QTextDocument>
#include <QUrl>

SafeTextBrowser::SafeTextBrowser(QWidget *parent)
    : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) { openWebLink(url); });
}

SafeTextBrowser::~SafeTextBrowser() = default;

bool SafeTextBrowser::isAllowedResource(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("data") || scheme == QLatin1String("qrc");
}

bool SafeTextBrowser::openWebLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    return QDesktopServices::openUrl(url);
}

void SafeTextBrowser::setMarkdownDocument(const QString &markdown,
                                          const std::function<void(QTextDocument *)> &prepare)
{
    QTextDocument *old = document();
    // A document the view made for itself goes with the view's text control when it is
    // replaced; one made here is a child of the view and goes here.
    const bool madeHere = old->parent() == this;
    auto *fresh = new QTextDocument(this);
    fresh->setDefaultFont(old->defaultFont());
    fresh->setDefaultStyleSheet(old->defaultStyleSheet());
    fresh->setDefaultTextOption(old->defaultTextOption());
    fresh->setDocumentMargin(old->documentMargin());
    fresh->setUndoRedoEnabled(false);
    fresh->setMarkdown(markdown);
    if (prepare)
        prepare(fresh);
    setDocument(fresh);
    if (madeHere) {
        // Out of the view's children at once: it no longer belongs to what is shown.
        old->setParent(nullptr);
        old->deleteLater();
    }
    emit documentReplaced();
}

QVariant SafeTextBrowser::loadResource(int type, const QUrl &name)
{
    if (isAllowedResource(name)) {
        // The document itself decodes data: URLs when the view hands back nothing.
        if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0)
            return {};
        return QTextBrowser::loadResource(type, name);
    }
    // A refused resource still gets a value: given none, the document would read the name as
    // a local file itself, and an image given no picture would be loaded from the name. An
    // image shows Qt's own sign of a missing picture.
    if (type == QTextDocument::ImageResource)
        return QImage(QStringLiteral(":/qt-project.org/styles/commonstyle/images/file-16.png"));
    return QVariant::fromValue(QByteArray());
}
