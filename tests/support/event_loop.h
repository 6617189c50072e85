#pragma once

#include <QCoreApplication>

// Lets queued work run to its end: calls queued across threads or posted
// from other queued calls need several passes of the event loop.
inline void ProcessAll()
{
    for (int pass = 0; pass < 100; ++pass)
        QCoreApplication::processEvents();
}
