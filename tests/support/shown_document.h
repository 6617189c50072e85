#pragma once

#include "core/widgets/safe_text_browser.h"

#include <QTest>
#include <QTextEdit>

// Waits until the view shows the last document it was given: a long text is read on a worker
// and reaches the view later. True at once for a view that reads nothing that way.
inline bool DocumentShown(const QTextEdit *view)
{
    const auto *safe = qobject_cast<const SafeTextBrowser *>(view);
    return !safe || QTest::qWaitFor([safe] { return !safe->hasPendingDocument(); });
}
